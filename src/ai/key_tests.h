#pragma once
// The set-up wizard's "Test" of the stock-photo (Pixabay) and search-results (Serper) keys: one
// cheap request with the typed key. Nothing is stored.

#include <chrono>
#include <string_view>

#include "platform/result.h"

namespace qv {

inline constexpr std::chrono::milliseconds k_key_probe_timeout = std::chrono::seconds(15);

// Success when the service answers 2xx to the trimmed key. Errors: "Enter a key first",
// "Unknown provider", the refusal of a key holding a line break, the HTTP client's text, or
// "Pixabay answered <status>: this key does not work" (Serper likewise). No error holds the key
// or the request URL.
Result<void> test_api_key(std::string_view provider, std::string_view api_key,
                          std::chrono::milliseconds timeout = k_key_probe_timeout);

} // namespace qv
