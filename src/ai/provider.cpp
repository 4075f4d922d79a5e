/*
 * Turns stored settings into the record a model call needs, then into the address it goes to. The
 * text-provider variant just picks the name and delegates, and base_url_of applies the default
 * address later, so the record still shows whether the owner stored one.
 */
#include "ai/provider.h"

#include "platform/http.h"
#include "store/store.h"

namespace qv {

Result<ProviderConfig> provider_config(Db::Locked& db, std::string_view provider,
                                       std::optional<std::string> model_override) {
    const bool anthropic = provider == "anthropic";
    ProviderConfig config;
    // The name is normalised here, so later comparisons see one of two spellings whatever the
    // caller passed.
    config.provider = anthropic ? "anthropic" : "openai";
    auto key = get_setting(db, anthropic ? "anthropic_api_key" : "openai_api_key");
    if (!key)
        return Error(anthropic ? "Anthropic API key missing (Settings)"
                               : "OpenAI API key missing (Settings)");
    config.api_key = std::move(*key);
    config.base_url = get_setting(db, anthropic ? "anthropic_base_url" : "openai_base_url");
    // An override skips the model setting altogether, and even an empty override counts as given.
    if (model_override) {
        config.model = std::move(*model_override);
    } else {
        auto model = get_setting(db, anthropic ? "anthropic_model" : "openai_model");
        config.model = model ? std::move(*model) : anthropic ? "claude-sonnet-5-5" : "gpt-4o";
    }
    return config;
}

Result<ProviderConfig> text_provider_config(Db::Locked& db) {
    auto provider = get_setting(db, "text_provider");
    return provider_config(db, provider ? *provider : "anthropic");
}

std::string default_base_url(std::string_view provider) {
    if (provider == "anthropic") return service_base("anthropic", "https://api.anthropic.com");
    return service_base("openai", "https://api.openai.com");
}

std::string base_url_of(const ProviderConfig& config) {
    return config.base_url ? *config.base_url : default_base_url(config.provider);
}

} // namespace qv
