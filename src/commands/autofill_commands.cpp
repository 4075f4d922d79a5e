/*
 * Lets the page ask for a topic's fields to be filled in from a site and a typed name, in one row
 * that reads both and passes them to autofill_topic.
 */
#include "commands/autofill_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "planning/topic_autofill.h"

namespace qv {

void register_autofill_commands(CommandTable& table) {
    table.add({"autofill_topic", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   // The name goes on as typed, spaces and all.
                   QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
                   // An error from autofill_topic passes through respond_value like any other
                   // outcome.
                   return respond_value(autofill_topic(*db, site_id, name));
               }});
}

} // namespace qv
