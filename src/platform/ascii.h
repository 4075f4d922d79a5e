#pragma once
// Byte-wise ASCII case and plain text replacement, for protocol words, tag and attribute names,
// header names and other texts whose case rules are ASCII's. Bytes outside A-Z (every byte of a
// multi-byte UTF-8 sequence among them) are left as they are; owner-written text that needs
// Unicode case goes through to_lower/to_upper of platform/text.h instead.

#include <string>
#include <string_view>

namespace qv {

// 'A'-'Z' to 'a'-'z'; every other byte unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with 'A'-'Z' lowered, byte by byte.
std::string ascii_lower(std::string_view text);

// Whether the texts are equal once 'A'-'Z' are lowered in both.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, 'A'-'Z' lowered in both.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// Every occurrence of `from` replaced by `to`, left to right; replaced text is not searched
// again, so `to` may contain `from`. An empty `from` leaves the text as it is.
std::string replace_all(std::string text, std::string_view from, std::string_view to);
// Whether the text holds a C0 control byte (0x00-0x1F) or DEL, other than those in `allowed`
// (for example "\t\n\r" for text that may span lines).
bool has_ascii_control(std::string_view text, std::string_view allowed = {});
// Whether the text is a language tag of the form "nl", "en-GB" or "zh-Hant-TW": a primary
// subtag of 2 or 3 ASCII letters, then subtags of 1 to 8 ASCII letters or digits, each after one
// "-", 35 bytes at most.
bool is_language_tag(std::string_view text);

} // namespace qv
