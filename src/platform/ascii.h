#pragma once
// Byte-wise ASCII case and plain text replacement, for protocol words, tag and attribute names,
// header names and other texts whose case rules are ASCII's. Bytes outside A-Z (every byte of a
// multi-byte UTF-8 sequence among them) are left as they are; owner-written text that needs
// Unicode case goes through to_lower/to_upper of platform/text.h instead.

#include <span>
#include <string>
#include <string_view>

namespace qv {

// 'A'-'Z' to 'a'-'z'; every other byte unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c);
}
// A letter, a digit or '_': what a regular expression's \w matches in ASCII.
constexpr bool is_ascii_word_byte(char c) {
    return is_ascii_alphanumeric(c) || c == '_';
}

// Whether the text is one or more ASCII digits and nothing else (the empty text is not).
bool is_ascii_digits(std::string_view text);

// Whether every byte is below 0x80 (the empty text is).
bool is_ascii(std::string_view text);

// The text with 'A'-'Z' lowered, byte by byte.
std::string ascii_lower(std::string_view text);

// Whether the texts are equal once 'A'-'Z' are lowered in both.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, 'A'-'Z' lowered in both.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// Every occurrence of `from` replaced by `to`, left to right; replaced text is not searched
// again, so `to` may contain `from`. An empty `from` leaves the text as it is.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// The text without the "/" at its end, however many there are ("a//" becomes "a", "/" the empty
// text).
std::string without_trailing_slashes(std::string_view text);
// The text without `prefix` at its start, as often as it stands there ("www.www.a" without
// "www." is "a"). An empty prefix leaves the text as it is.
std::string without_leading_repeats(std::string_view text, std::string_view prefix);
// The parts with `separator` between each two of them; no parts give the empty text.
std::string join(std::span<const std::string> parts, std::string_view separator);

// Whether the text holds a C0 control byte (0x00-0x1F) or DEL, other than those in `allowed`
// (for example "\t\n\r" for text that may span lines).
bool has_ascii_control(std::string_view text, std::string_view allowed = {});
// Whether the text is a language tag of the form "nl", "en-GB" or "zh-Hant-TW": a primary
// subtag of 2 or 3 ASCII letters, then subtags of 1 to 8 ASCII letters or digits, each after one
// "-", 35 bytes at most.
bool is_language_tag(std::string_view text);

} // namespace qv
