/*
 * Exposes topics, clusters, categories and the agenda as commands that all run in immediate mode.
 * Every handler fetches the `Db` first, then reads its arguments and makes a single call into the
 * planning code, whose result becomes the answer. Topic changes and replanning also pass on the
 * `App`; category changes and the plain reads do with the database alone. The list commands treat
 * the site as an optional filter, while replanning insists on one.
 */
#include "commands/planning_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "planning/agenda.h"
#include "planning/categories.h"
#include "planning/topics.h"

namespace qv {

namespace {

// Rows for topics and the clusters. Clusters can only be listed and fetched here; no row saves or
// deletes them.
void add_topic_rows(CommandTable& table) {
    table.add({"save_topic", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The topic is handed over as raw JSON. This row checks only that the argument
                   // can be read, so rules about its fields belong in `save_topic`. The reply is
                   // the id, which a caller needs when the topic is new.
                   QV_ASSIGN_OR_RETURN(Json topic, read_json_arg(call, "topic"));
                   return respond_id(save_topic(call.app(), *db, topic));
               }});
    table.add({"get_topic", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_value(get_topic(*db, id));
               }});
    table.add({"list_topics", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   // Without `siteId` the function receives an empty optional instead of an error.
                   // The cluster and category lists work the same way.
                   return respond_list(list_topics(*db, site_id));
               }});
    table.add({"delete_topic", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(delete_topic(call.app(), *db, id));
               }});
    table.add({"list_clusters", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_list(list_clusters(*db, site_id));
               }});
    table.add({"get_cluster", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_value(get_cluster(*db, id));
               }});
}

// Rows for categories. Unlike the topic rows they never hand over the `App`, so the functions
// behind them can work only on the database they are given.
void add_category_rows(CommandTable& table) {
    table.add({"save_category", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(Json category, read_json_arg(call, "category"));
                   return respond_id(save_category(*db, category));
               }});
    table.add({"delete_category", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(delete_category(*db, id));
               }});
    table.add({"list_categories", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_list(list_categories(*db, site_id));
               }});
    table.add({"import_categories", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The rows arrive as a list of JSON values and are passed on together in one
                   // call, so handling of a bad or duplicate row is up to `import_categories`. The
                   // reply is a single text, not a count or a list.
                   QV_ASSIGN_OR_RETURN(auto rows, read_json_list_arg(call, "rows"));
                   return respond_text(import_categories(*db, rows));
               }});
}

// Rows that read the agenda and replan it.
void add_agenda_rows(CommandTable& table) {
    table.add({"list_agenda", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(auto cluster_id, read_optional_int_arg(call, "clusterId"));
                   // Site and cluster are independent filters. A call with only `clusterId` 7
                   // passes an empty site and cluster 7; whether a cluster belongs to the given
                   // site is not checked here.
                   return respond_list(list_agenda(*db, site_id, cluster_id));
               }});
    table.add({"replan_schedule", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   // Replanning is called as a plain statement and the row then answers with an
                   // empty success. The errors this handler itself can return come from the two
                   // reads above: the database and the required `siteId`.
                   replan_schedule(call.app(), *db, site_id);
                   return respond_unit(Ok());
               }});
}

} // namespace

// Adds the three groups; their order matters to no handler, since none refers to another row.
void register_planning_commands(CommandTable& table) {
    add_topic_rows(table);
    add_category_rows(table);
    add_agenda_rows(table);
}

} // namespace qv
