#include "commands/ai_commands.h"

#include "ai/key_tests.h"
#include "ai/models.h"
#include "commands/readers.h"
#include "commands/responders.h"
#include "store/db.h"

namespace qv {

void register_ai_commands(CommandTable& table) {
    table.add({"list_models", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto provider, read_text_arg(call, "provider"));
                   QV_ASSIGN_OR_RETURN(auto api_key, read_optional_text_arg(call, "apiKey"));
                   return respond_value(list_models(*db, provider, std::move(api_key)));
               }});
    table.add({"test_api_key", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto provider, read_text_arg(call, "provider"));
                   QV_ASSIGN_OR_RETURN(auto api_key, read_text_arg(call, "apiKey"));
                   return respond_unit(test_api_key(provider, api_key));
               }});
}

} // namespace qv
