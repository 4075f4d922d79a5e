#pragma once
// What the URL parser's two halves share: ASCII tests, percent-encoding, and the host parser
// (domains through IDNA, IPv4 in all its forms, IPv6, opaque hosts). Private to url.cpp and
// url_host.cpp.

#include "platform/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::url_detail {

// The state machine reads its input byte by byte. That is the same as reading code points: every
// decision it takes looks at ASCII only, and every byte of a non-ASCII code point lands in every
// percent-encode set, so encoding a code point's UTF-8 bytes one at a time gives the same text.
constexpr int k_eof = -1;

inline bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_alphanumeric(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
    return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
inline char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

inline bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

inline bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded
};

void append_encoded(std::string& out, int byte, EncodeSet set);
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

struct Host {
    HostKind kind;
    std::string text; // serialised
};

// The host parser; `input` is still percent-encoded as it came.
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII of the URL standard; `domain` is valid UTF-8.
std::optional<std::string> to_ascii(std::string_view domain);

} // namespace qv::url_detail
