/*
 * Connects the site audit to the command table. A call runs its row's function, which takes the
 * database from the shared state, reads what arguments it needs, calls the audit code and wraps
 * the outcome in an Answer; the first read that fails ends the call with its error. Names and
 * kinds must agree with the fixed list in command_table.cpp, or CommandTable::add aborts while
 * registering.
 */
#include "commands/audit_commands.h"

#include "audit/pdf_report.h"
#include "audit/scans.h"
#include "commands/readers.h"
#include "commands/responders.h"

namespace qv {

void register_audit_commands(CommandTable& table) {
    table.add({"roast_start", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_int_arg(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string url, read_text_arg(call, "url"));
                   QV_ASSIGN_OR_RETURN(Json options, read_json_arg(call, "options"));
                   // Hands over the shared pointer itself, where the other rows pass *db, so work
                   // that outlasts this call can share ownership of the database.
                   return respond_id(roast_start(call.app(), db, site_id, url, options));
               }});
    table.add({"roast_list", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   return respond_list(roast_list(*db));
               }});
    table.add({"roast_get", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_value(roast_get(*db, id));
               }});
    table.add({"roast_delete", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(roast_delete(call.app(), *db, id));
               }});
    table.add({"roast_pdf", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   // The target folder comes from the app and not from the call, so the page
                   // cannot choose where the file goes.
                   return respond_text(save_roast_pdf(*db, id, call.app().folders().downloads));
               }});
}

} // namespace qv
