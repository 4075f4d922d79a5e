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

TEST(Ascii, FindsControlBytesOutsideTheAllowedOnes) {
    using namespace std::string_literals;
    const struct {
        std::string text, allowed;
        bool control;
    } cases[] = {
        {"plain-slug", "", false},
        {"a\x01"
         "b",
         "", true},
        {"a\0b"s, "", true},
        {"tab\there", "", true},
        {"tab\there", "\t\n\r", false},
        {"two\nlines", "\t\n\r", false},
        {"del\x7f", "\t\n\r", true},
        {"caf\xC3\xA9 \xE2\x80\xAE", "", false}, // UTF-8 bytes, U+202E included, are no C0
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_ascii_control(c.text, c.allowed), c.control) << c.text;
}

TEST(Ascii, AcceptsOnlyWellFormedLanguageTags) {
    const struct {
        std::string text;
        bool tag;
    } cases[] = {
        {"nl", true},
        {"en-GB", true},
        {"zh-Hant-TW", true},
        {"ast", true},
        {"es-419", true},
        {"", false},
        {"n", false},
        {"nlde", false},
        {"12", false},
        {"en-", false},
        {"-en", false},
        {"en--GB", false},
        {"en_GB", false},
        {"../../etc", false},
        {"en-toolongsubtag", false},
        {"zz-Hant-\xE2\x80\xAE", false},
        {"nl\n", false},
        {"en-abcdefgh-abcdefgh-abcdefgh-abcde", true}, // 35 bytes
        {"en-abcdefgh-abcdefgh-abcdefgh-abcdef", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_language_tag(c.text), c.tag) << c.text;
}

} // namespace
} // namespace qv
