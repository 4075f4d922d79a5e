/*
 * Connects the keyword research commands to the session functions. Each row takes the `Db`, reads
 * its arguments in turn and makes one call, whose result a responder turns into the answer. Rows
 * with many arguments fill a request struct field by field, and the first unreadable one returns
 * before the session code runs. Required and optional readers decide what the front end may leave
 * out.
 */
#include "commands/keyword_research_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "keywords/research_sessions.h"

namespace qv {

void register_keyword_research_commands(CommandTable& table) {
    table.add({"kr_capabilities", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The site may be left out here and when listing sessions, whereas creating a
                   // session requires one.
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_value(kr_capabilities(*db, site_id));
               }});
    table.add({"kr_create_session", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // Filled in place, so an error halfway drops the partly filled request and no
                   // session is created.
                   NewResearch request;
                   QV_ASSIGN_OR_RETURN(request.site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(request.seeds, read_text_list_arg(call, "seeds"));
                   QV_ASSIGN_OR_RETURN(request.language, read_text_arg(call, "language"));
                   QV_ASSIGN_OR_RETURN(request.country, read_text_arg(call, "country"));
                   // The three limits stay optional up to the session code; this row neither fills
                   // in a default nor checks a range.
                   QV_ASSIGN_OR_RETURN(request.max_depth, read_optional_int_arg(call, "maxDepth"));
                   QV_ASSIGN_OR_RETURN(request.max_keywords,
                                       read_optional_int_arg(call, "maxKeywords"));
                   QV_ASSIGN_OR_RETURN(request.max_serp_analysis,
                                       read_optional_int_arg(call, "maxSerpAnalysis"));
                   // Gets the `db` handle rather than a reference, as promotion does, and takes
                   // over the request by move, so `request` must not be used afterwards.
                   return respond_id(kr_create_session(call.app(), db, std::move(request)));
               }});
    table.add({"kr_delete_session", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // Session ids are read as plain integers, while site ids go through the typed
                   // `read_id_arg` family.
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(kr_delete_session(call.app(), *db, id));
               }});
    table.add({"kr_get_session", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   // Holds the filters, sort order and page of one look at a session. All of them
                   // are optional, so a call with only `id` is valid.
                   SessionView view;
                   QV_ASSIGN_OR_RETURN(view.search, read_optional_text_arg(call, "search"));
                   QV_ASSIGN_OR_RETURN(view.intent_type,
                                       read_optional_text_arg(call, "intentType"));
                   QV_ASSIGN_OR_RETURN(view.cluster_id, read_optional_int_arg(call, "clusterId"));
                   QV_ASSIGN_OR_RETURN(view.min_score, read_optional_number_arg(call, "minScore"));
                   // Sort names are passed on as free text; this row doesn't check them against
                   // known columns or directions.
                   QV_ASSIGN_OR_RETURN(view.sort_by, read_optional_text_arg(call, "sortBy"));
                   QV_ASSIGN_OR_RETURN(view.sort_dir, read_optional_text_arg(call, "sortDir"));
                   QV_ASSIGN_OR_RETURN(view.page, read_optional_int_arg(call, "page"));
                   return respond_value(kr_get_session(*db, id, view));
               }});
    table.add({"kr_list_sessions", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(auto search, read_optional_text_arg(call, "search"));
                   return respond_list(kr_list_sessions(*db, site_id, std::move(search)));
               }});
    table.add(
        {"kr_promote_cluster", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             // Session and cluster are both required to name what is promoted. The category and
             // the two cluster bounds may be missing, and nothing here checks that the minimum
             // lies below the maximum.
             Promotion promotion;
             QV_ASSIGN_OR_RETURN(promotion.session_id, read_int_arg(call, "sessionId"));
             QV_ASSIGN_OR_RETURN(promotion.cluster_id, read_int_arg(call, "clusterId"));
             QV_ASSIGN_OR_RETURN(promotion.category_id, read_optional_int_arg(call, "categoryId"));
             QV_ASSIGN_OR_RETURN(promotion.cluster_min, read_optional_int_arg(call, "clusterMin"));
             QV_ASSIGN_OR_RETURN(promotion.cluster_max, read_optional_int_arg(call, "clusterMax"));
             // Answers through `respond_id`, as creating a session does, so the front end receives
             // the number or the error of the promotion.
             return respond_id(kr_promote_cluster(call.app(), db, promotion));
         }});
}

} // namespace qv
