#pragma once
// Protection of the credentials the store holds (API keys, receiver secrets, service-account
// keys), so that the database file alone does not reveal them. Values are sealed with
// libsodium's secretbox under a random key kept in its own owner-only file beside the database.
// A sealed value is text that begins with `k_sealed_marker`; plain values, written by an older
// version or by hand, are read unchanged.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace qv {

inline constexpr std::string_view k_sealed_marker = "qvsealed1:";
// The same marker inside a receiver address, whose sealed password has its ':' written as %3A.
inline constexpr std::string_view k_sealed_in_url_marker = "qvsealed1%3A";

// What a view is shown in place of a saved secret (a site's keys, a global API key, an
// affiliate password); a save or a test that gives it back means "the saved one".
inline constexpr std::string_view k_saved_secret =
    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// `k_saved_secret` for a saved (non-empty) secret, the empty text for none.
inline std::string shown_secret(std::string_view saved) {
    return saved.empty() ? std::string() : std::string(k_saved_secret);
}

class SecretBox {
public:
    static constexpr size_t k_key_bytes = 32;
    using Key = std::array<unsigned char, k_key_bytes>;

    explicit SecretBox(const Key& key) : key_(key) {}
    // A box under a fresh random key (tests).
    static SecretBox generate();

    // The sealed text of `plain`; the empty text stays empty and a sealed text stays as it is.
    std::string seal(std::string_view plain) const;
    // The plain text of a sealed value, the value itself when it is not sealed, or none when it
    // is sealed but cannot be opened (another key, damaged text).
    std::optional<std::string> open(std::string_view stored) const;

    // JSON members: a sealed member is a string holding the sealed JSON text of the value.
    Json seal_json(const Json& plain) const;
    std::optional<Json> open_json(const Json& stored) const;

private:
    Key key_;
};

inline bool is_sealed(std::string_view text) {
    return text.starts_with(k_sealed_marker);
}

// The key in `path`, or a new random key written there (owner-only, 0600) when the file does not
// exist. A file of the wrong size is refused rather than replaced: replacing it would make every
// sealed value unreadable without telling anyone.
Result<SecretBox> load_or_create_secret_box(const std::filesystem::path& path);

} // namespace qv
