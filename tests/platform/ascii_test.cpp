/*
 * Runs the byte-level text helpers through tables of input and expected output. What the tests
 * share is one rule: letter case, digits and control bytes are judged by ASCII values alone, so
 * UTF-8 sequences pass through unchanged and are compared as bytes. The tables lean on the edges,
 * such as empty strings, neighbours of the letter ranges, embedded NUL bytes and patterns that
 * overlap or contain themselves. The tests keep no shared state and can run in any order.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// Only A-Z fold: the bytes of a UTF-8 letter ("É", "İ", the Kelvin sign) stay as they are, so
// offsets in a lowered copy match the original's.
TEST(Ascii, LowerCaseFoldsOnlyAToZ) {
    // The row "@[`{" guards the range check. '@' (0x40) and '[' (0x5B) lie just outside A-Z, and
    // adding 0x20 to them gives '`' and '{', so a fold that sets that bit without checking the
    // range would change them.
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

// Equality needs equal lengths as well, so "src" does not match "srcset"; the prefix test below is
// the one that lets the first text be longer.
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
        // Repeated with the arguments swapped, since the answer must not depend on which side
        // holds the capitals or the longer text.
        EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(starts_with_ignoring_ascii_case("HTTPS://x", "https://"));
    EXPECT_TRUE(starts_with_ignoring_ascii_case("https://", "https://"));
    // The text is shorter than the prefix, so the answer has to be false without comparing past
    // its end.
    EXPECT_FALSE(starts_with_ignoring_ascii_case("http:", "https://"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("ftp://x", "https://"));
    EXPECT_TRUE(starts_with_ignoring_ascii_case("anything", ""));
}

// After a match the search goes on behind the replaced bytes. In "aaa" with "aa" the match at 0
// writes "b" and the search resumes at 2, where a single "a" is left: "ba".
TEST(Ascii, ReplaceAllGoesLeftToRightWithoutSearchingWhatItPutIn) {
    // The rows where `to` contains `from`, and where `from` is empty, also guard against a loop
    // without end: searching the inserted text, or matching nothing over and over, would never
    // reach the end of the input.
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
    // `allowed` lists the control bytes that the caller tolerates, so the same tab is refused with
    // "" and accepted with "\t\n\r". The literal "a\x01" is split before "b" because a hex escape
    // takes all hex digits that follow and would read \x01b. The s suffix keeps the NUL and what
    // comes after it in the string.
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
    // The first part takes two or three letters: "ast" passes, "n", "nlde" and "12" do not. Later
    // parts may be digits, as in "es-419", and eight characters long. The last two rows mark the
    // total limit: 2 + 3 * 9 + 6 = 35 bytes pass, and one letter more is refused although its last
    // part is short enough by itself.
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

// Goes through all 256 byte values, so the ranges are checked on both sides of their limits.
TEST(Ascii, ClassifiesOnlyAsciiBytes) {
    for (int b = 0; b < 256; ++b) {
        // Where char is signed, values from 128 up become negative here. The helpers must answer
        // false for those too, and not use them as an index.
        const char c = static_cast<char>(b);
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        const bool digit = b >= '0' && b <= '9';
        EXPECT_EQ(is_ascii_letter(c), letter) << b;
        EXPECT_EQ(is_ascii_digit(c), digit) << b;
        EXPECT_EQ(is_ascii_alphanumeric(c), letter || digit) << b;
        EXPECT_EQ(is_ascii_word_byte(c), letter || digit || b == '_') << b;
    }
    // The explicit length of 2 keeps the NUL, at which a plain literal would end. Control bytes
    // count as ASCII, and so does an empty text.
    const std::pair<std::string, bool> ascii[] = {
        {"", true},      {"plain text\t\n", true}, {std::string("\0\x7F", 2), true},
        {"café", false}, {"a\x80", false},         {"\xFF", false},
    };
    for (const auto& [text, expected] : ascii) EXPECT_EQ(is_ascii(text), expected) << text;
    // Here an empty text is refused, unlike in is_ascii: a caller can take "true" to mean that
    // there is at least one digit. Signs, spaces and points are refused as well.
    const std::pair<std::string, bool> digits[] = {
        {"", false},   {"0", true},    {"2024", true}, {"12a", false},
        {" 1", false}, {"1.5", false}, {"-1", false},  {"١٢", false}, // Arabic-Indic digits
    };
    for (const auto& [text, expected] : digits) EXPECT_EQ(is_ascii_digits(text), expected) << text;
}

TEST(Ascii, StripsEveryTrailingSlashAndEveryRepeatedPrefix) {
    // Slashes alone shrink to nothing, so a caller must expect an empty result. In "a/ " the last
    // byte is a space, and the slash before it stays.
    const std::pair<std::string, std::string> slashes[] = {
        {"", ""},         {"/", ""},      {"//", ""},
        {"a/", "a"},      {"a//", "a"},   {"https://example.nl///", "https://example.nl"},
        {"/a/b", "/a/b"}, {"a/ ", "a/ "},
    };
    for (const auto& [text, expected] : slashes)
        EXPECT_EQ(without_trailing_slashes(text), expected) << text;

    struct Case {
        std::string text;
        std::string prefix;
        std::string expected;
    };
    // The prefix is taken off as long as the text still begins with it, which may leave nothing at
    // all. An empty prefix begins any text without shortening it, so it has to be handled apart or
    // the loop would not end.
    const Case prefixes[] = {
        {"www.www.example.nl", "www.", "example.nl"},
        {"wwwexample.nl", "www.", "wwwexample.nl"},
        {"https://https://x", "https://", "x"},
        {"www.", "www.", ""},
        {"", "www.", ""},
        {"abc", "", "abc"},
        {"example.www.", "www.", "example.www."},
    };
    for (const Case& c : prefixes)
        EXPECT_EQ(without_leading_repeats(c.text, c.prefix), c.expected) << c.text;
}

TEST(Ascii, JoinsWithTheSeparatorBetweenEachTwoParts) {
    struct Case {
        std::vector<std::string> parts;
        std::string separator;
        std::string expected;
    };
    // Empty parts still count as parts: two empty strings with "-" give "-", one separator for two
    // parts. No parts at all give an empty text.
    const Case cases[] = {
        {{}, ", ", ""},
        {{"a"}, ", ", "a"},
        {{"a", "b", "c"}, ", ", "a, b, c"},
        {{"", ""}, "-", "-"},
        {{"a", "", "b"}, "; ", "a; ; b"},
        {{"é", "ü"}, "", "éü"},
        {{"a", "b"}, "\n- ", "a\n- b"},
    };
    for (const Case& c : cases) EXPECT_EQ(join(c.parts, c.separator), c.expected) << c.expected;
}

} // namespace
} // namespace qv
