/*
 * Adds the rows that cancel a queued article, show the queue, sync it on demand and take a site
 * out of it. The status row only reads the database and runs at once, while the others run in the
 * background. Cancel and sync announce changed data whatever their outcome, and a successful sync
 * answers with the same status text as the status row.
 */
#include "commands/queue_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "publish/publishing.h"
#include "publish/queue_leave.h"
#include "publish/queue_sync.h"
#include "workflows/core_services.h"

namespace qv {

void register_queue_commands(CommandTable& table) {
    table.add({"queue_cancel", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, call.state<CoreServices>("services"));
                   QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "articleId"));
                   Result<void> cancelled = cancel_scheduled_article(*db, *services, id);
                   // The list shows the item's state after every attempt, refused ones too:
                   // a refusal may have brought the service's state home.
                   emit_data_changed(call.app());
                   return respond_unit(std::move(cancelled));
               }});
    table.add({"queue_status", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The status is JSON text already, so it is passed on as it stands rather than
                   // encoded again as a string.
                   return respond_json_text(queue_status_text(*db));
               }});
    table.add({"queue_sync_now", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, call.state<CoreServices>("services"));
                   Result<uint64_t> synced = sync_queue(*db, *services->translations);
                   // Sent before the result is looked at, so the views refresh after a failed sync
                   // too.
                   emit_data_changed(call.app());
                   if (!synced.ok()) return std::move(synced).take_error();
                   // The number that the sync returned is dropped; the status is read afresh so
                   // that the answer shows the queue after the sync.
                   return respond_json_text(queue_status_text(*db));
               }});
    table.add({"queue_unregister", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId id, read_id_arg<SiteId>(call, "siteId"));
                   return respond_unit(queue_unregister(*db, id));
               }});
}

} // namespace qv
