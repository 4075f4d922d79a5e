#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string in, out;
        bool valid;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain", true},
        {"t\xC3\xBA", "t\xC3\xBA", true},               // tú
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true}, // an emoji
        {"a\xFF"
         "b",
         "a" + r + "b", false}, // a byte that never starts UTF-8
        {"\xC3", r, false},     // truncated at the end
        {"\xE2\x82"
         "x",
         r + "x", false},                           // truncated three-byte sequence
        {"\xED\xA0\x80", r + r + r, false},         // an encoded surrogate
        {"\xC0\xAF", r + r, false},                 // an overlong form
        {"\xF4\x90\x80\x80", r + r + r + r, false}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
    }
}

// Long ASCII runs are checked eight bytes at a time: a bad byte or a split sequence at any
// place around those words is still found.
TEST(Utf8, FindsABadByteAnywhereInALongAsciiRun) {
    for (size_t at = 0; at < 20; ++at) {
        std::string text(20, 'a');
        EXPECT_TRUE(is_valid_utf8(text));
        text[at] = '\xFF';
        EXPECT_FALSE(is_valid_utf8(text)) << "bad byte at " << at;
        std::string split = std::string(at, 'a') + "\xC3" + std::string(20 - at, 'b');
        EXPECT_FALSE(is_valid_utf8(split)) << "split sequence at " << at;
        std::string fine = std::string(at, 'a') + "\xC3\xBA" + std::string(20 - at, 'b');
        EXPECT_TRUE(is_valid_utf8(fine)) << "two-byte character at " << at;
    }
}

// The byte-wise cut never splits a multi-byte letter and keeps ill-formed bytes as they came,
// where cut_code_points would repair them first.
TEST(Utf8, CutsAndCountsCodePointsOnTheBytesAsTheyAre) {
    struct Case {
        std::string text;
        size_t n;
        std::string first;
    };
    const Case cases[] = {
        {"", 3, ""},
        {"héllo", 0, ""},
        {"héllo", 1, "h"},
        {"héllo", 2, "hé"},
        {"héllo", 9, "héllo"},
        {"é", 1, "é"},
        {"€uro", 1, "€"},
        {"😀x", 1, "😀"},
        {"\xE2\x82", 1, "\xE2\x82"}, // a letter cut short stays one code point
        {"\x80\x80"
         "a",
         1, "\x80\x80"}, // stray continuation bytes go with the first byte
        {"a\xC3", 2, "a\xC3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_code_points(c.text, c.n), c.first) << c.text << " " << c.n;
        EXPECT_EQ(code_point_offset(c.text, c.n), c.first.size()) << c.text << " " << c.n;
    }
    const std::pair<std::string, size_t> counts[] = {
        {"", 0}, {"héllo", 5}, {"😀", 1}, {"€uro", 4}, {"\x80", 0}, {"a\xC3", 2},
    };
    for (const auto& [text, count] : counts) EXPECT_EQ(code_point_starts(text), count) << text;
}

} // namespace
} // namespace qv
