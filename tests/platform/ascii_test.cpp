#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Only A-Z fold: the bytes of a UTF-8 letter ("É", "İ", the Kelvin sign) stay as they are, so
// offsets in a lowered copy match the original's.
TEST(Ascii, LowerCaseFoldsOnlyAToZ) {
    const struct {
        std::string in, lower;
    } cases[] = {
        {"HTTP://Example.COM/Path", "http://example.com/path"},
        {"École İSTANBUL", "École İstanbul"},
        {"\xE2\x84\xAA", "\xE2\x84\xAA"}, // KELVIN SIGN, which Unicode folds to "k"
        {"@[`{", "@[`{"},                 // the bytes around A-Z
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(ascii_lower(c.in).size(), c.in.size()) << c.in;
    }
}

TEST(Ascii, ComparesIgnoringOnlyAsciiCase) {
    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"Content-Encoding", "content-encoding", true},
        {"</HEAD>", "</head>", true},
        {"É", "é", false}, // non-ASCII letters are compared as bytes
        {"src", "srcset", false},
        {"@", "`", false}, // neighbours of 'A' and 'a' do not fold into each other
        {"[", "{", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(starts_with_ignoring_ascii_case("HTTPS://x", "https://"));
    EXPECT_TRUE(starts_with_ignoring_ascii_case("https://", "https://"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("http:", "https://"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("ftp://x", "https://"));
    EXPECT_TRUE(starts_with_ignoring_ascii_case("anything", ""));
}

TEST(Ascii, ReplaceAllGoesLeftToRightWithoutSearchingWhatItPutIn) {
    const struct {
        std::string text, from, to, out;
    } cases[] = {
        {"a&amp;b&amp;c", "&amp;", "&", "a&b&c"},
        {"&amp;quot;", "&amp;", "&", "&quot;"},   // one pass: the result is not replaced again
        {"aaa", "aa", "b", "ba"},                 // non-overlapping, from the left
        {"{id}", "{id}", "{id}{id}", "{id}{id}"}, // `to` may hold `from`
        {"2024/2024", "2024", "2026", "2026/2026"},
        {"nothing here", "x", "y", "nothing here"},
        {"keep", "", "x", "keep"}, // an empty pattern replaces nothing
        {"", "a", "b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replace_all(c.text, c.from, c.to), c.out) << c.text << " " << c.from;
}

} // namespace
} // namespace qv
