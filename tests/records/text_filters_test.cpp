/*
 * Checks the length filters for sentences and paragraphs and the choice of the closest overlapping
 * article. The plain filters measure bytes after trimming, while the numbering variant measures
 * characters, so accented text is used to tell them apart. The picker receives the articles and a
 * callback that supplies each verdict, and returns the winner together with its verdict, or
 * nothing.
 */
#include "records/text_filters.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(TextFilters, SentenceAndParagraphBoundsCountBytes) {
    struct Case {
        std::string piece;
        bool sentence, paragraph;
    };
    // A sentence needs more than 5 bytes and a paragraph more than 20, both measured after
    // trimming. Hence 5 and 20 bytes fail while 6 and 21 pass. Changing the measure to characters
    // would flip the row with four characters in 6 bytes.
    const Case cases[] = {
        {"abcde", false, false},
        {"  abcde \t", false, false}, // 5 bytes after trimming
        {"abcdef", true, false},
        {"\u00E9\u00E9ab", true, false}, // 4 characters, 6 bytes
        {std::string(20, 'p'), true, false},
        {std::string(21, 'p'), true, true},
        {repeat("\u00E9", 20), true, true}, // 40 bytes
        {"\f abc \f", true, false},         // form feed is kept, so 7 bytes
        {"", false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> one = {c.piece};
        EXPECT_EQ(keep_long_sentences(one).size(), c.sentence ? 1u : 0u) << c.piece;
        EXPECT_EQ(keep_long_paragraphs(one).size(), c.paragraph ? 1u : 0u) << c.piece;
    }
    // The kept pieces are returned trimmed and in input order.
    std::vector<std::string> pieces = {" one sentence ", "", "two ok", "no"};
    EXPECT_EQ(keep_long_sentences(pieces), (std::vector<std::string>{"one sentence", "two ok"}));
}

TEST(TextFilters, NumberedParagraphsCountCharactersAndSkipOnlyEmptyPieces) {
    const std::string long_a = std::string(21, 'a');
    const std::string accented_21 = repeat("\u00E9", 21);
    const std::string accented_20 = repeat("\u00E9", 20);
    // The empty string takes no number, so "short" is 0 and long_a is 1. The three spaces take 2
    // because they are not empty before trimming, accented_20 takes 3 although it is too short,
    // and accented_21 gets 4.
    std::vector<std::string> pieces = {"",    "short",     "  " + long_a + "\n",
                                       "   ", accented_20, accented_21};
    auto kept = number_long_paragraphs(pieces);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].position, 1u);
    EXPECT_EQ(kept[0].text, long_a);
    EXPECT_EQ(kept[1].position, 4u);
    EXPECT_EQ(kept[1].text, accented_21);
    // 20 two-byte characters pass the byte bound but not the character bound.
    EXPECT_EQ(keep_long_paragraphs(std::vector<std::string>{accented_20}).size(), 1u);
}

TEST(TextFilters, ClosestArticlePrefersHigherVerdictsAndTheLaterOfEqualOnes) {
    struct Case {
        const char* name;
        std::vector<OverlapVerdict> verdicts;
        std::optional<size_t> picked;
    };
    using L = OverlapLevel;
    // Level is compared before score, so a duplicate at 0.3 beats a close match at 1.0. On a full
    // tie the later article wins, which is why index 2 is picked over 1. Level None is not picked
    // even at 0.99.
    const Case cases[] = {
        {"duplicate beats close, later equal wins",
         {{L::Close, 0.6}, {L::Duplicate, 0.5}, {L::Duplicate, 0.5}},
         2},
        {"a lone close", {{L::Close, 0.9}}, 0},
        {"no overlap at all", {{L::None, 0.99}, {L::None, 0}}, std::nullopt},
        {"higher score within a level", {{L::Close, 0.8}, {L::Close, 0.7}}, 0},
        {"a lower level never replaces", {{L::Duplicate, 0.3}, {L::Close, 1.0}}, 0},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<size_t> articles;
        // Each article is its own index, so the callback can look up its verdict and the picked
        // value can be compared directly with the expected position.
        for (size_t i = 0; i < c.verdicts.size(); ++i) articles.push_back(i);
        auto best = pick_closest_article(articles, [&](size_t i) { return c.verdicts[i]; });
        ASSERT_EQ(best.has_value(), c.picked.has_value()) << c.name;
        if (best) {
            EXPECT_EQ(*best->article, *c.picked) << c.name;
            EXPECT_EQ(best->verdict.score, c.verdicts[*c.picked].score) << c.name;
        }
    }
}

} // namespace
} // namespace qv
