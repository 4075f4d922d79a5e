/*
 * Adds the rows that approve a brief and send an article out, all marked to run in the background.
 * Each handler takes the database and the core services from the call's state, reads a typed id
 * and passes them to the publishing code, whose outcome becomes the answer. The two rows that need
 * nothing beyond the article id share one builder.
 */
#include "commands/publish_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "publish/publishing.h"
#include "workflows/brief_tasks.h"
#include "workflows/core_services.h"

namespace qv {

namespace {

// A background row that sends the article `id` one way (`send`), as its command names it.
CommandRow article_send_row(const char* name,
                            Result<std::string> (*send)(App&, Db&, PublishParts&, ArticleId)) {
    // The function pointer is captured by value because the handler is kept in the table and runs
    // after this builder has returned.
    return {name, Runs::Background, [send](const CommandCall& call) -> Result<Answer> {
                App& app = call.app();
                QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                QV_ASSIGN_OR_RETURN(auto services, call.state<CoreServices>("services"));
                QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "id"));
                return respond_text(send(app, *db, *services, id));
            }};
}

} // namespace

void register_publish_commands(CommandTable& table) {
    table.add({"approve_brief", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, call.state<CoreServices>("services"));
                   QV_ASSIGN_OR_RETURN(BriefId id, read_id_arg<BriefId>(call, "id"));
                   // Required: an absent or null flag is an error here, unlike asDraft below,
                   // which has a default.
                   QV_ASSIGN_OR_RETURN(bool publish_now, read_bool_arg(call, "publishNow"));
                   return respond_unit(approve_brief(app, *db, *services, id, publish_now));
               }});
    table.add({"publish_article", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, call.state<CoreServices>("services"));
                   QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "id"));
                   QV_ASSIGN_OR_RETURN(auto as_draft, read_optional_bool_arg(call, "asDraft"));
                   // Absent and null both mean false, so an article goes out as a draft only when
                   // the caller asks for it.
                   return respond_text(
                       publish_article(app, *db, *services, id, as_draft.value_or(false)));
               }});
    // Only functions with exactly the signature of `send` fit here; one that needs a further
    // argument needs a row of its own.
    table.add(article_send_row("publish_as_new_post", publish_as_new_post));
    table.add(article_send_row("publish_restoring_post", publish_restoring_post));
}

} // namespace qv
