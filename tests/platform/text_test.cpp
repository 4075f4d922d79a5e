/*
 * Checks the Unicode text helpers and the wording of byte sizes. Two rules run through the text
 * tests: invalid UTF-8 is replaced by U+FFFD before the work starts, and lengths are counted in
 * code points, not bytes.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(Text, CaseMappingIsFullUnicodeInTheRootLocale) {
    struct Case {
        std::string in, lower, upper;
    };
    // Mapping can change the length, so offsets into the input do not carry over: ß becomes "SS",
    // and İ lowers to "i" plus the combining dot U+0307.
    const Case cases[] = {
        {"ÉCOLE école", "école école", "ÉCOLE ÉCOLE"},
        {"Straße", "straße", "STRASSE"},            // one letter becomes two
        {"İstanbul", "i\u0307stanbul", "İSTANBUL"}, // no Turkish rules in the root locale
        {"ıi", "ıi", "II"},
        {"ΟΔΟΣ ΣΑ", "οδος σα", "ΟΔΟΣ ΣΑ"}, // a final sigma lowers to ς
        {"ǅ", "ǆ", "Ǆ"},                   // title-case digraph
        {"\uFB01", "\uFB01", "FI"},        // ligature
        {"a\xFF", "a\uFFFD", "A\uFFFD"},   // invalid UTF-8 is cleaned first
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    }
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
    // U+200B, U+2060 and U+FEFF are invisible but lack the White_Space property, so trimming must
    // leave them in place.
    for (char32_t c : {U'a', U'\u001F', U'\u180E', U'\u200B', U'\u2060', U'\uFEFF', U'\0'})
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(Text, TrimRemovesWhiteSpaceAtTheEndsOnly) {
    struct Case {
        std::string in, both, start, end;
    };
    const Case cases[] = {
        {" \u00A0\u3000x y\u2003\n", "x y", "x y\u2003\n", " \u00A0\u3000x y"},
        {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"}, // not white space
        {"\u0085a\u2029", "a", "a\u2029", "\u0085a"},
        {" \t ", "", "", ""},
        {"", "", "", ""},
        {"\xFF ", "\uFFFD", "\uFFFD ", "\uFFFD"},
        {"\xC2 x", "\uFFFD x", "\uFFFD x", "\uFFFD x"}, // a truncated "\xC2\xA0" is no space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.both) << c.in;
        EXPECT_EQ(trim_start(c.in), c.start) << c.in;
        EXPECT_EQ(trim_end(c.in), c.end) << c.in;
    }
}

TEST(Text, CountsAndCutsAreInCodePoints) {
    // An accent written as a combining mark counts separately. Two stray bytes give two
    // replacements, but the cut-off sequence E2 82 gives only one.
    const std::pair<std::string, size_t> counts[] = {
        {"", 0}, {"tú", 2}, {"😀", 1}, {"e\u0301", 2}, {"a\xFF\xFE", 3}, {"\xE2\x82", 1},
    };
    for (const auto& [text, n] : counts) EXPECT_EQ(code_point_count(text), n) << text;

    struct Cut {
        std::string in;
        size_t n;
        std::string out;
    };
    // A limit beyond the end returns the whole text. The bad byte is written in octal because a
    // hex escape would take the following "b" as another digit.
    const Cut cuts[] = {
        {"tú😀x", 3, "tú😀"},   {"tú😀x", 0, ""},          {"tú😀x", 4, "tú😀x"},
        {"tú😀x", 99, "tú😀x"}, {"a\377b", 2, "a\uFFFD"}, {"", 5, ""},
    };
    for (const auto& c : cuts) EXPECT_EQ(cut_code_points(c.in, c.n), c.out) << c.in << " " << c.n;
}

TEST(ByteSizeText, RoundsUpInDecimalUnits) {
    // Kilobytes are whole and megabytes have one decimal, both rounded up: 1001 gives 2 kB and
    // 12,345,678 gives 12.4 MB. 999,999 would round up to 1000 kB, so it moves to the next unit as
    // 1.0 MB.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0 bytes"},        {999, "999 bytes"},    {1000, "1 kB"},
        {1001, "2 kB"},        {999'999, "1.0 MB"},   {1'000'000, "1.0 MB"},
        {2'400'000, "2.4 MB"}, {2'400'001, "2.5 MB"}, {12'345'678, "12.4 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

} // namespace
} // namespace qv
