#pragma once
// What the URL parser's two halves share: percent-encoding, and the host parser
// (domains through IDNA, IPv4 in all its forms, IPv6, opaque hosts). Private to url.cpp and
// url_host.cpp.

#include "platform/ascii.h"
#include "platform/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::url_detail {

// The state machine reads its input byte by byte. That is the same as reading code points: every
// decision it takes looks at ASCII only, and every byte of a non-ASCII code point lands in every
// percent-encode set, so encoding a code point's UTF-8 bytes one at a time gives the same text.
constexpr int k_eof = -1;

// The bytes as ints (k_eof included) go through platform/ascii.h's tests: -1 and every byte above
// 0x7F are none of its letters or digits.
inline bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(static_cast<char>(c)) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
    return is_ascii_digit(static_cast<char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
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
