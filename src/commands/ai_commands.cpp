#include "commands/ai_commands.h"

#include "ai/key_tests.h"
#include "ai/models.h"
#include "commands/readers.h"
#include "commands/responders.h"
#include "store/db.h"
#include "store/settings.h"

namespace qv {

namespace {

// The saved key a form's `k_saved_secret` stands for when models are listed: the provider's own
// key, or another key of the same provider that the form names (the picture keys). A key of
// another provider is never sent to this one.
std::string_view model_key_setting(std::string_view provider,
                                   const std::optional<std::string>& named) {
    const bool anthropic = provider == "anthropic";
    const std::string_view own = anthropic ? "anthropic_api_key" : "openai_api_key";
    const std::string_view picture = anthropic ? "image_text_api_key" : "image_api_key";
    return named && *named == picture ? picture : own;
}

} // namespace

void register_ai_commands(CommandTable& table) {
    table.add(
        {"list_models", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto provider, read_text_arg(call, "provider"));
             QV_ASSIGN_OR_RETURN(auto api_key, read_optional_text_arg(call, "apiKey"));
             QV_ASSIGN_OR_RETURN(auto key_setting, read_optional_text_arg(call, "keySetting"));
             if (api_key)
                 api_key =
                     saved_credential(*db, model_key_setting(provider, key_setting), *api_key);
             return respond_value(list_models(*db, provider, std::move(api_key)));
         }});
    table.add({"test_api_key", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto provider, read_text_arg(call, "provider"));
                   QV_ASSIGN_OR_RETURN(auto api_key, read_text_arg(call, "apiKey"));
                   // The wizard shows a saved key as `k_saved_secret`; testing it tests the saved
                   // key.
                   if (provider == "pixabay" || provider == "serper")
                       api_key = saved_credential(*db, provider + "_api_key", api_key).value_or("");
                   return respond_unit(test_api_key(provider, api_key));
               }});
}

} // namespace qv
