// The similarity of two articles' keywords and titles, and the site's overlap mode.

#include "links/overlap.h"

#include "links/overlap_control.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

// Pins the similarity rules from the bottom up: how a text becomes a set of tokens, how a word
// loses its ending, how two sets give an index, and how the keyword and title indexes give a level
// and a score. Each step feeds the next, so a change in splitting or stemming also moves the
// verdicts further down. The last test works the rule out again from overlap_tokens() and
// jaccard_similarity() and holds the ways of comparing against it.
std::vector<std::string> tokens_of(std::string_view text) {
    return overlap_tokens(text).words();
}

// The cases list their tokens in reading order, while words() gives them sorted, so the expected
// side is sorted before comparing.
std::vector<std::string> sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

TEST(OverlapTokens, SplitLowerCaseDropAndStem) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens; // in any order
    };
    // Stemming starts at six characters: "koffie" becomes "koffi" and "choose" becomes "choos",
    // but "bonen" and "beste" have five and stay whole. A repeated word counts once, as in "beste
    // beste".
    const std::vector<Case> cases = {
        {"", {}},
        {"E-bike", {"bike"}},                          // "e" is one character
        {"5G internet", {"5g", "internet"}},           // two characters with a digit pass
        {"AI tools in la casa", {"tools", "casa"}},    // two letters without one do not
        {"Guides", {"guide"}},                         // stemmed after the stopword test
        {"guide tips tip", {}},                        // stopwords
        {"bonen koffiebonen", {"bonen", "koffiebon"}}, // fewer than 6 characters stay
        {"café's", {"café"}},                          // the apostrophe splits, "s" goes
        {"Koffie-Bonen, BESTE!", {"koffi", "bonen", "beste"}},
        {"snake_case", {"snake", "case"}},         // the underscore separates
        {"koffie\u2014bonen", {"koffi", "bonen"}}, // so does an em dash
        {"H\u2082O x\u00b2", {"h\u2082o"}},        // subscripts and superscripts are numbers
        {"ÉCOLE Überraschung", {"école", "überraschung"}},
        {"\u0130stanbul", {"i\u0307stanbul"}}, // full lower-case mapping: two code points
        {"ΟΔΟΣ", {"οδος"}},                    // a final sigma in its final form
        {"东京 塔", {}},                       // one character each
        {"東京タワー", {"東京タワー"}},        // the long vowel mark is a letter
        {"bad\xff"
         "byte",
         {"bad", "byte"}}, // an ill-formed byte separates
        {"2024 123456 beste beste", {"2024", "123456", "beste"}},
        {"How to choose a coffee grinder", {"choos", "coffe", "grinder"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), sorted(c.tokens)) << c.text;
}

TEST(OverlapTokens, StemRemovesOneEnding) {
    // One ending goes and the result is not stemmed again: "coffees" gives "coffee", while
    // "coffee" itself gives "coffe". The two forms therefore do not meet, and a later verdict
    // relies on that. "keuken" shows that a word of exactly six characters is already shortened.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"koffiebonen", "koffiebon"},
        {"artikelen", "artikel"},
        {"keuken", "keuk"},
        {"guides", "guide"},
        {"coffees", "coffee"},
        {"coffee", "coffe"},
        {"bonen", "bonen"},
        {"tents", "tents"},
        {"grinder", "grinder"},
        {"één", "één"},
        {"ščasés", "ščasé"},
        {"éééééen", "ééééé"},
        {"", ""},
    };
    for (const auto& [word, stem] : cases) EXPECT_EQ(stem_token(word), stem) << word;
}

TEST(OverlapTokens, StopwordTableHasItsSixtyEightWordsInOrder) {
    auto words = overlap_stopwords();
    // Asserted, not just expected, because the fixed positions read below need a table of at least
    // this length.
    ASSERT_EQ(words.size(), 68u);
    EXPECT_EQ(words.front(), "de");
    EXPECT_EQ(words[34], "the");
    EXPECT_EQ(words[48], "los");
    EXPECT_EQ(words.back(), "over");
    // A set drops repeated words, so an equal count proves that the table has no duplicates.
    EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), 68u);
    for (std::string_view word : words) {
        // Two-letter words are dropped for their length in any case, so an empty result would say
        // nothing about the table.
        if (word.size() > 2) {
            EXPECT_TRUE(overlap_tokens(word).empty()) << word;
        }
    }
}

TEST(OverlapSimilarity, JaccardIndex) {
    const OverlapTokens none;
    const OverlapTokens ab({"a", "b"});
    // The second "b" is dropped, so this set has two words. With "a b" it shares 1 of 3 different
    // words.
    const OverlapTokens bc({"c", "b", "b"});
    // Two empty sets give 0 and not 1. Otherwise items whose keywords hold only stopwords would
    // all count as duplicates of each other.
    EXPECT_EQ(jaccard_similarity(none, none), 0.0);
    EXPECT_EQ(jaccard_similarity(none, ab), 0.0);
    EXPECT_EQ(jaccard_similarity(ab, ab), 1.0);
    EXPECT_DOUBLE_EQ(jaccard_similarity(ab, bc), 1.0 / 3.0);
    EXPECT_EQ(bc.size(), 2u);
}

TEST(OverlapSimilarity, VerdictsAndScores) {
    struct Case {
        const char* name;
        std::string keyword, title, other_keyword, other_title;
        OverlapLevel level;
        double score;
    };
    // The score is the larger of the keyword index and 0.9 times the title index. Titles that
    // share 7 of 10 words give 0.63 and are close; 5 of 9 give 0.5 and no verdict. A keyword index
    // must be above 0.5 for close, so 2 of 4 is not enough, but 0.8 itself is a duplicate.
    const std::vector<Case> cases = {
        {"word order", "beste koffiebonen", "", "koffiebonen beste", "", OverlapLevel::Duplicate,
         1.0},
        {"stopwords, short words and endings", "How to choose a coffee grinder", "",
         "choose coffee grinder", "", OverlapLevel::Duplicate, 1.0},
        {"one ending only", "coffee", "", "coffees", "", OverlapLevel::None, 0.0},
        {"guides is not guide", "guides", "", "guide", "", OverlapLevel::None, 0.0},
        {"empty keyword set, same title", "how to", "Coffee grinder reviews", "coffee grinder",
         "Coffee grinder reviews", OverlapLevel::Close, 0.9},
        {"keyword index exactly 0.5", "apple banana", "Red", "apple banana cherry grape", "Blue",
         OverlapLevel::None, 0.5},
        {"keyword index above 0.5", "apple banana", "", "apple banana cherry", "",
         OverlapLevel::Close, 2.0 / 3.0},
        {"keyword index exactly 0.8", "apple banana cherry grape", "",
         "apple banana cherry grape lemon", "", OverlapLevel::Duplicate, 0.8},
        {"title index exactly 0.7", "apple", "alpha bravo charlie delta foxtrot golf hotel",
         "lemon", "alpha bravo charlie delta foxtrot golf hotel india juliet kilo",
         OverlapLevel::Close, 0.63},
        {"title index 5/9: a score of 0.5 without a verdict", "apple",
         "alpha bravo charlie delta foxtrot golf hotel", "lemon",
         "alpha bravo charlie delta foxtrot india juliet", OverlapLevel::None, 0.5},
        {"nothing shared", "trail shoes", "Trail shoes", "kitchen knives", "Knives",
         OverlapLevel::None, 0.0},
        {"both empty", "", "", "", "", OverlapLevel::None, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverlapVerdict there =
            compare_overlap(c.keyword, c.title, c.other_keyword, c.other_title);
        // The sides are swapped: the verdict must not depend on which item comes first, and the
        // two scores must be exactly equal.
        const OverlapVerdict back =
            compare_overlap(c.other_keyword, c.other_title, c.keyword, c.title);
        EXPECT_EQ(there.level, c.level);
        EXPECT_DOUBLE_EQ(there.score, c.score);
        EXPECT_EQ(back.level, there.level);
        EXPECT_EQ(back.score, there.score);

        // The same texts wrapped in a candidate must give the same verdict.
        OverlapCandidate candidate;
        candidate.focus_keyword = c.other_keyword;
        candidate.title = c.other_title;
        candidate.secondary_keywords = {c.keyword}; // never read
        const OverlapVerdict with_candidate = compare_overlap(c.keyword, c.title, candidate);
        EXPECT_EQ(with_candidate.level, there.level);
        EXPECT_EQ(with_candidate.score, there.score);
        // The prepared form is the one used to compare one item with many, so it may not differ
        // from comparing the texts.
        const OverlapVerdict prepared =
            compare_overlap(overlap_subject(c.keyword, c.title), c.other_keyword, c.other_title);
        EXPECT_EQ(prepared.level, there.level);
        EXPECT_EQ(prepared.score, there.score);
    }
}

TEST(OverlapSimilarity, EveryWayOfComparingAgreesWithTheTokenSets) {
    // Repeated words, long titles, letters outside ASCII and ill-formed bytes, each compared
    // with each: the verdict of every entry point equals the one computed from the token sets.
    std::string long_title;
    // The number starts again after 29, so the 80 words hold only 31 different ones. This tests
    // that repeats in a long text count once.
    for (int i = 0; i < 40; ++i) long_title += "word" + std::to_string(i % 30) + " Beste ";
    const std::vector<std::string> texts = {
        "",
        "beste koffiebonen",
        "Beste beste KOFFIEBONEN koffiebonen!",
        "koffiebonen beste kopen",
        "Café crème: één kopje",
        "cafe creme een kopje",
        "ÉÉN café-crème",
        "bad\xff"
        "bytes koffiebonen",
        long_title,
        long_title + " koffiebonen",
        "How to choose a coffee grinder",
        "choose coffee grinders",
    };
    OverlapControl service;
    // Twelve texts in three roles give 1728 combinations, among them empty keywords with long
    // titles and the reverse.
    for (const std::string& keyword : texts) {
        for (const std::string& title : texts) {
            for (const std::string& other : texts) {
                const double k = jaccard_similarity(overlap_tokens(keyword), overlap_tokens(other));
                // The other title is the first one with more text stuck on, which gives title
                // indexes between none and full. With an empty addition the two titles are equal.
                const double t =
                    jaccard_similarity(overlap_tokens(title), overlap_tokens(title + other));
                // The keyword is tested for a duplicate first, so a title can raise a pair to
                // close but not beyond.
                const OverlapLevel level = k >= 0.8                ? OverlapLevel::Duplicate
                                           : (t >= 0.7 || k > 0.5) ? OverlapLevel::Close
                                                                   : OverlapLevel::None;
                const double score = std::max(k, 0.9 * t);
                OverlapCandidate candidate;
                candidate.focus_keyword = other;
                candidate.title = title + other;
                // The texts, the candidate and the service each take their own way in, and each
                // must give the level worked out above.
                for (const OverlapVerdict& verdict :
                     {compare_overlap(keyword, title, other, title + other),
                      compare_overlap(keyword, title, candidate),
                      service.compare_overlap(keyword, title, candidate)}) {
                    EXPECT_EQ(verdict.level, level) << keyword << " / " << title << " / " << other;
                    // Compared without tolerance: the score has to be the same double, since
                    // sorting by score depends on exact ties.
                    EXPECT_EQ(verdict.score, score) << keyword << " / " << title << " / " << other;
                }
            }
        }
    }
}

} // namespace
} // namespace qv
