#pragma once
// Which provider, key, model and base address a model call uses, resolved from the global
// settings at the moment a feature is about to call. Nothing is cached: a change made in
// Settings applies to the next resolution.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "store/db.h"

namespace qv {

struct ProviderConfig {
    std::string provider; // "anthropic" or "openai"
    std::string api_key;  // never empty; as stored
    std::string model;
    std::optional<std::string> base_url; // as stored; none: the provider's default address
};

// Resolves the record for a named provider: "anthropic" exactly selects Anthropic, every other
// name OpenAI. A given model override is used unchanged. Fails with the provider's key-missing
// text. The caller holds the lock and lets it go before the model call.
Result<ProviderConfig> provider_config(Db::Locked& db, std::string_view provider,
                                       std::optional<std::string> model_override = std::nullopt);

// provider_config for the owner's chosen text provider (Anthropic unless chosen otherwise).
Result<ProviderConfig> text_provider_config(Db::Locked& db);

// The provider's public API host ("https://api.anthropic.com", "https://api.openai.com"), or
// the QUORVANE_ANTHROPIC_BASE / QUORVANE_OPENAI_BASE override; no trailing "/".
std::string default_base_url(std::string_view provider);

// The stored base address when there is one, else default_base_url.
std::string base_url_of(const ProviderConfig& config);

} // namespace qv
