#include "platform/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Engine = Regex::Engine;
using Texts = std::vector<std::string>;

Texts texts_of(const std::vector<Match>& matches) {
    Texts out;
    for (const auto& m : matches) out.push_back(m.text());
    return out;
}

const char* engine_name(Engine engine) {
    switch (engine) {
    case Engine::Auto:
        return "auto";
    case Engine::Linear:
        return "linear";
    case Engine::Backtracking:
        return "backtracking";
    }
    return "?";
}

struct FindAllCase {
    std::string pattern, subject;
    Texts expected;
};

// Patterns without \b: RE2 runs them by default; PCRE2 must give the same answers.
TEST(Regex, BothEnginesAgreeOnUnicodeClassesFlagsAndMatchOrder) {
    const FindAllCase cases[] = {
        // \s is White_Space: no-break space, em space, ideographic space, NEL, line separator.
        {"\\s+",
         "a\u00A0b\u2003c\u3000d\t\ne\u0085f\u2028g",
         {"\u00A0", "\u2003", "\u3000", "\t\n", "\u0085", "\u2028"}},
        {"\\S+", "a\u00A0b\u200Bc", {"a", "b\u200Bc"}}, // U+200B is not white space
        // \w: letters with accents, connector punctuation (U+203F), combining marks, circled
        // letters (Other_Alphabetic); a superscript digit is not a word character.
        {"\\w+", "tú y él_2, naïve\u203Fx", {"tú", "y", "él_2", "naïve\u203Fx"}},
        {"\\w+", "cafe\u0301 \u24B6b \u00B2", {"cafe\u0301", "\u24B6b"}},
        {"\\W+", "tú, él", {", "}},
        {"\\d+", "\u0663\u0664 and 45 and \u00B2", {"\u0663\u0664", "45"}},
        {"\\D+", "a\u0661b", {"a", "b"}},
        // Shorthands inside brackets, negated ones included.
        {"[^\\s]+", "a\u00A0b", {"a", "b"}},
        {"[\\s\\S]+", "a\nb\u3000", {"a\nb\u3000"}},
        {"[\\S\\s]", "é", {"é"}},
        {"[^\\S\\n]+", "a \u00A0\nb\u3000", {" \u00A0", "\u3000"}},
        {"[\\w-]+", "ab-cé d", {"ab-cé", "d"}},
        {"[^\\W\\d]+", "ab1cé_2", {"ab", "cé_"}},
        {"[\\W\\d]+", "ab, 12c", {", 12"}},
        {"[\\d\\s]+", "a\u0663 4b", {"\u0663 4"}},
        {"\\p{Greek}+", "abc αβγ", {"αβγ"}},
        {"[[:alpha:]]+", "éab", {"ab"}},       // POSIX classes stay ASCII
        {"\\Q\\s+\\E", "a\\s+b  c", {"\\s+"}}, // quoted text stays literal
        // Lazy operators and "." (which does not match "\n" without (?s)).
        {"<b>(.*?)</b>", "<b>x</b><b>y</b>", {"<b>x</b>", "<b>y</b>"}},
        {"(?s)<p>.*?</p>", "<p>a\nb</p><p>c</p>", {"<p>a\nb</p>", "<p>c</p>"}},
        {".+", "a\nb", {"a", "b"}},
        // $ is the end of the text only; (?m) makes ^ and $ match at lines.
        {"a$", "a\n", {}},
        {"a$", "ba", {"a"}},
        {"(?m)^\\w+$", "ab\ncd\n", {"ab", "cd"}},
        {"(?m)^", "a\n", {"", ""}},
        // Unicode case folding; the flag u is accepted and means nothing more.
        {"(?i)école", "ÉCOLE École", {"ÉCOLE", "École"}},
        {"(?i)straße", "STRAẞE", {"STRAẞE"}},
        {"(?iu)tú", "TÚ", {"TÚ"}},
        {"(?u)\\w+", "é", {"é"}},
        {"(?iu:é)+", "ÉéÉ", {"ÉéÉ"}},
        {"(?i-u:a)", "A", {"A"}},
        // Leftmost-first, not longest.
        {"a|ab", "ab", {"a"}},
        {"(ab|a)(c|bcd)", "abcd", {"abc"}},
        // Empty matches advance by one code point; none right after a match.
        {"a*", "baaac", {"", "aaa", ""}},
        {"x*", "é", {"", ""}},
    };
    for (Engine engine : {Engine::Auto, Engine::Linear, Engine::Backtracking}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(engine_name(engine)) + " " + c.pattern + " on " + c.subject);
            auto re = Regex::compile(c.pattern, engine);
            ASSERT_TRUE(re.ok()) << re.error();
            EXPECT_EQ(re->is_linear(), engine != Engine::Backtracking);
            EXPECT_EQ(texts_of(re->find_all(c.subject)), c.expected);
            EXPECT_EQ(re->is_match(c.subject), !c.expected.empty());
        }
    }
}

// Patterns with \b or \B: PCRE2 runs them by default, with Unicode word boundaries.
TEST(Regex, WordBoundariesAreUnicode) {
    const FindAllCase cases[] = {
        {"\\bé2024\\b", "x é2024 y", {"é2024"}},
        {"\\b2024", "é2024", {}}, // "é2024" is one word
        {"\\btú\\b", "tú. tútú", {"tú"}},
        {"\\Bú", "tú ú", {"ú"}},
        {"\\bcafe\u0301\\b", "un cafe\u0301.", {"cafe\u0301"}}, // a mark is part of the word
        {"\\b\\w+\\b", "naïve_x, tú", {"naïve_x", "tú"}},
        {"(?i)\\bécole\\b", "L'ÉCOLE", {"ÉCOLE"}},
        {"\\b", "ab", {"", ""}},
        {"\\B", "ab", {""}},
    };
    for (Engine engine : {Engine::Auto, Engine::Backtracking}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(engine_name(engine)) + " " + c.pattern + " on " + c.subject);
            auto re = Regex::compile(c.pattern, engine);
            ASSERT_TRUE(re.ok()) << re.error();
            EXPECT_EQ(texts_of(re->find_all(c.subject)), c.expected);
        }
    }
    EXPECT_FALSE(Regex::built_in("\\bx").is_linear());
    // An escaped backslash before "b", and quoted text, hold no boundary.
    EXPECT_TRUE(Regex::built_in("\\\\b").is_linear());
    EXPECT_TRUE(Regex::built_in("\\Q\\b\\E").is_linear());
    EXPECT_EQ(Regex::built_in("\\Q\\b\\E").find("a\\bc")->text(), "\\b");
}

TEST(Regex, LinearEngineKeepsAsciiWordBoundaries) {
    auto re = Regex::built_in("\\b2024", Engine::Linear);
    EXPECT_TRUE(re.is_linear());
    EXPECT_EQ(texts_of(re.find_all("é2024")), Texts{"2024"});
    EXPECT_EQ(texts_of(Regex::built_in("<a\\b[^>]*>", Engine::Linear).find_all("<abbr><a href>")),
              Texts{"<a href>"});
}

TEST(Regex, CapturesCarryTextOffsetsAndNames) {
    for (Engine engine : {Engine::Linear, Engine::Backtracking}) {
        SCOPED_TRACE(engine_name(engine));
        auto re = Regex::built_in("(?P<year>\\d{4})-(\\d\\d)(x)?(?<tail>!)?", engine);
        auto m = re.find("on 2024-05!");
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->text(), "2024-05!");
        EXPECT_EQ(m->begin(), 3u);
        EXPECT_EQ(m->end(), 11u);
        EXPECT_EQ(m->group_count(), 5u);
        ASSERT_TRUE(m->group("year").has_value());
        EXPECT_EQ(m->group("year")->text, "2024");
        EXPECT_EQ(m->group(1)->begin, 3u);
        EXPECT_EQ(m->group(2)->text, "05");
        EXPECT_EQ(m->group(2)->begin, 8u);
        EXPECT_FALSE(m->group(3).has_value()); // took no part
        EXPECT_EQ(m->group("tail")->text, "!");
        EXPECT_FALSE(m->group(9).has_value());
        EXPECT_FALSE(m->group("nope").has_value());
        EXPECT_FALSE(re.find("no date").has_value());
    }
}

TEST(Regex, FindFromAnOffsetSeesTheTextBeforeIt) {
    for (Engine engine : {Engine::Linear, Engine::Backtracking}) {
        SCOPED_TRACE(engine_name(engine));
        EXPECT_EQ(Regex::built_in("\\d+", engine).find("12 34", 1)->text(), "2");
        EXPECT_FALSE(Regex::built_in("^b", engine).find("ab", 1).has_value());
        EXPECT_FALSE(Regex::built_in("\\bb", engine).find("ab", 1).has_value());
        EXPECT_EQ(Regex::built_in("\\bb", engine).find("a b", 2)->begin(), 2u);
        EXPECT_FALSE(Regex::built_in("a", engine).find("a", 2).has_value());
        // An offset inside "é" moves on to the next character.
        auto m = Regex::built_in(".", engine).find("éa", 1);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->text(), "a");
        EXPECT_EQ(m->begin(), 2u);
    }
}

TEST(Regex, InvalidUtf8SubjectIsCleanedNotUnmatched) {
    for (Engine engine : {Engine::Linear, Engine::Backtracking}) {
        SCOPED_TRACE(engine_name(engine));
        auto words = Regex::built_in("\\w+", engine).find_all("ab\377cd");
        ASSERT_EQ(texts_of(words), (Texts{"ab", "cd"}));
        EXPECT_EQ(words[1].begin(), 5u); // after "ab" and the three bytes of U+FFFD
        auto any = Regex::built_in("b.c", engine);
        EXPECT_TRUE(any.is_match("b\377c"));
        EXPECT_EQ(any.find("ab\377c")->text(), "b\uFFFDc");
        EXPECT_EQ(Regex::built_in("z", engine).replace_all("a\xFFz", "y"), "a\uFFFDy");
    }
}

TEST(Regex, ReplaceAllExpandsGroupReferences) {
    struct Case {
        std::string pattern, subject, replacement, expected;
    };
    const Case cases[] = {
        {",\\s*([}\\]])", "{\"a\":[1,2, ],\n}", "$1", "{\"a\":[1,2]}"},
        {"\\[INTERNAL_LINK:\\s*([^|\\]]+?)\\s*\\|[^\\]]*\\]",
         "See [INTERNAL_LINK: best shoes | shoes] and [INTERNAL_LINK: x]", "<strong>$1</strong>",
         "See <strong>best shoes</strong> and [INTERNAL_LINK: x]"},
        // ${2}, $1, $$, a lone $, a missing group, "$1a" naming group "1a", an unclosed brace.
        {"(\\w+)@(\\w+)", "me@host", "${2}_$1 $$ $ $9 $1a ${x", "host_me $ $   ${x"},
        {"(?P<w>\\w+)", "tú y", "[$w]", "[tú] [y]"},
        {"(a)|b", "ab", "<$1>", "<a><>"}, // a group that took no part gives ""
        {"x*", "abc", "-", "-a-b-c-"},
        {"é", "été", "", "t"},
        {"q", "none here", "$1", "none here"},
    };
    for (Engine engine : {Engine::Linear, Engine::Backtracking}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(engine_name(engine)) + " " + c.pattern + " on " + c.subject);
            EXPECT_EQ(Regex::built_in(c.pattern, engine).replace_all(c.subject, c.replacement),
                      c.expected);
        }
    }
}

TEST(Regex, SplitGivesThePiecesBetweenMatches) {
    struct Case {
        std::string pattern, subject;
        Texts expected;
    };
    const Case cases[] = {
        {",\\s*", "a, b,c", {"a", "b", "c"}}, {",", "", {""}},
        {",", ",a,", {"", "a", ""}},          {"\\s+", " a\u3000b ", {"", "a", "b", ""}},
        {"", "tú", {"", "t", "ú", ""}},
    };
    for (Engine engine : {Engine::Linear, Engine::Backtracking}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(engine_name(engine)) + " " + c.pattern + " on " + c.subject);
            EXPECT_EQ(Regex::built_in(c.pattern, engine).split(c.subject), c.expected);
        }
    }
}

TEST(Regex, CompileFailuresAreErrors) {
    const std::pair<std::string, Engine> bad[] = {
        {"(", Engine::Auto},
        {"[a", Engine::Auto},
        {"a(?=b)", Engine::Linear},
        {"\\bx(", Engine::Auto},
        {"x{2,1}", Engine::Backtracking},
        {"\\", Engine::Auto},
        {"\xFF", Engine::Auto},
        {"\xFF", Engine::Backtracking},
    };
    for (const auto& [pattern, engine] : bad) {
        auto re = Regex::compile(pattern, engine);
        ASSERT_FALSE(re.ok()) << pattern;
        EXPECT_FALSE(re.error().empty()) << pattern;
    }
}

TEST(RegexDeathTest, BuiltInPatternThatFailsToCompileStopsTheProgram) {
    EXPECT_DEATH(Regex::built_in("a(b"), "^bad regex a\\(b: .+");
}

TEST(Regex, BacktrackingLimitCountsAsNoMatchAndIsLogged) {
    // Nested repetition backtracks exponentially at the first position, long before the search
    // would reach the "ab" that does match.
    const std::string subject = std::string(40, 'a') + "!ab";
    auto re = Regex::built_in("(a+)+b", Engine::Backtracking);
    ::testing::internal::CaptureStderr();
    bool found = re.find(subject).has_value();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(found);
    EXPECT_NE(log.find("regex gave up"), std::string::npos) << log;
    EXPECT_NE(log.find("(a+)+b"), std::string::npos) << log;
    // The linear engine has no such limit to hit.
    EXPECT_EQ(Regex::built_in("(a+)+b", Engine::Linear).find(subject)->text(), "ab");
}

TEST(Regex, ConcurrentSearchesShareOneCompiledPattern) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "tú " + std::to_string(i) + " é2024, ";
    for (Engine engine : {Engine::Linear, Engine::Backtracking}) {
        SCOPED_TRACE(engine_name(engine));
        const Regex re = Regex::built_in("\\b(\\w)(\\w*)\\b", engine);
        const auto expected = texts_of(re.find_all(text));
        ASSERT_EQ(expected.size(), 600u);
        std::vector<int> mismatches(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round)
                    if (texts_of(re.find_all(text)) != expected) ++mismatches[t];
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(mismatches, std::vector<int>(8, 0));
    }
}

} // namespace
} // namespace qv
