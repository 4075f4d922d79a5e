/*
 * Offers the overlap report and the overlap clean-up as commands. Both use the registered `Db`,
 * but only the clean-up also needs the `App`, as it does more than read.
 */
#include "commands/overlap_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "links/overlap_report.h"
#include "planning/sweep_replacement.h"

namespace qv {

void register_overlap_commands(CommandTable& table) {
    table.add({"overlap_report", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   return respond_list(overlap_report(*db, site_id));
               }});
    table.add({"overlap_cleanup", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // Optional here, though the report requires it: without `siteId` the clean-up
                   // is handed an empty optional, not an error.
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_value(overlap_cleanup(app, *db, site_id));
               }});
}

} // namespace qv
