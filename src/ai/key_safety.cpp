#include "ai/key_safety.h"

namespace qv {

Result<void> check_header_key(std::string_view key) {
    if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Error("The API key contains a line break or control character. Paste it again in "
                     "Settings.");
    return Ok();
}

std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets) {
    constexpr std::string_view k_hidden = "***";
    constexpr size_t k_shortest_secret = 8;
    for (std::string_view secret : secrets) {
        // A text this short turns up in ordinary words: hiding it would garble the message
        // while protecting nothing that deserves the name of a key.
        if (secret.size() < k_shortest_secret) continue;
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + k_hidden.size()))
            text.replace(at, secret.size(), k_hidden);
    }
    return text;
}

} // namespace qv
