#pragma once
// Unicode text on ICU, UTF-8 in and out. Every function first makes its input valid UTF-8
// (each ill-formed subpart becomes U+FFFD), so counts and cuts are of that cleaned text.
// "Characters" are code points throughout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace qv {

// Full Unicode lower case in the root locale ("İ" becomes "i̇", a final "Σ" becomes "ς").
std::string to_lower(std::string_view text);

// Full Unicode upper case in the root locale ("ß" becomes "SS").
std::string to_upper(std::string_view text);

// True for a code point with the Unicode White_Space property (U+00A0, U+3000, U+0085 among
// them; U+200B and U+FEFF are not).
bool is_white_space(char32_t c);

// Number of pieces left when the text is split at runs of Unicode white space; ill-formed bytes
// count as non-space.
size_t word_count(std::string_view text);

// The text without White_Space code points at both ends.
std::string trim(std::string_view text);
std::string trim(ValidUtf8 text); // without the check
// The text without White_Space code points at its start.
std::string trim_start(std::string_view text);
// The text without White_Space code points at its end.
std::string trim_end(std::string_view text);

// The number of code points.
size_t code_point_count(std::string_view text);

// The first `n` code points (the whole text when it has fewer).
std::string cut_code_points(std::string_view text, size_t n);

// A size in decimal units as an owner reads it, rounded up: "2.4 MB" (one decimal), "850 kB",
// "512 bytes".
std::string byte_size_text(uint64_t bytes);

// Which characters escape_html writes as entities besides "&", "<", ">" and '"'.
enum class Apostrophe { Kept, Escaped };
// The text with "&", "<", ">" and '"' (and "'" as "&#039;" when asked) as entities, safe in
// element text and in double-quoted attribute values.
std::string escape_html(std::string_view text, Apostrophe apostrophe = Apostrophe::Escaped);

// An amount of money as the locale ("nl_NL", "en_US", "es") writes it in that currency ("EUR"):
// "€ 1.299,00", "€1,299.00", "1299,00 €". None for a currency that is not three letters or that
// the locale data cannot write.
std::optional<std::string> format_money(double amount, std::string_view currency,
                                        std::string_view locale);

} // namespace qv
