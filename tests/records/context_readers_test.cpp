/*
 * Checks that four readers turn loosely typed JSON rows, or plain intent names, into C++ values
 * with one output entry per input entry. Each test builds its input in memory, makes one call and
 * compares the result by position. A member that is missing or of the wrong type gives a default
 * instead of dropping the row, so callers can still match results to rows by index.
 */
#include "records/context_readers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ContextReaders, RuleIdsAreIntegersOrZero) {
    // Only the first id is kept. The text "8", the real 9.0, the missing id and
    // 18446744073709551615, which is beyond the signed 64-bit range, must all become 0.
    std::vector<Json> rows = {{{"id", 7}, {"rule", "Use short sentences"}},
                              {{"id", "8"}},
                              {{"id", 9.0}},
                              {{"id", Json(18446744073709551615u)}},
                              {{"rule", 5}}};
    auto rules = collect_rule_texts(rows);
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0].id, 7);
    EXPECT_EQ(rules[0].rule, "Use short sentences");
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(rules[i].id, 0) << i;
    EXPECT_EQ(rules[4].rule, "");
    for (const auto& r : rules) EXPECT_EQ(r.similarity, 0.0f);
}

TEST(ContextReaders, FailedCheckLinesWriteTheScoreAsJson) {
    // A missing type or a non-text details value leaves its place empty, while the score is
    // written in its JSON form: null when absent, 40.0 with its fraction, "low" with its quotes.
    std::vector<Json> rows = {
        {{"check_type", "seo"}, {"score", 65.43}, {"details", "Add the keyword"}},
        {{"check_type", "tone"}, {"details", "d"}},
        {{"score", 40.0}},
        {{"check_type", "x"}, {"score", 70}, {"details", 3}},
        {{"check_type", "y"}, {"score", "low"}},
    };
    EXPECT_EQ(collect_failed_checks(rows),
              (std::vector<std::string>{
                  "- seo (score 65.43): Add the keyword", "- tone (score null): d",
                  "-  (score 40.0): ", "- x (score 70): ", "- y (score \"low\"): "}));
}

TEST(ContextReaders, IntentAngleLabelsReplaceOnlyExactValues) {
    // Matching is case-sensitive, so "Informational" passes through while "informational" gets its
    // label; unknown names and the empty text also pass through.
    std::vector<std::string> intents = {"Informational", "practical", "",          "informational",
                                        "comparison",    "checklist", "commercial"};
    EXPECT_EQ(intent_angle_labels(intents),
              (std::vector<std::string>{"Informational", R"(Practical ("Step-by-step", "Guide"))",
                                        "", R"(Informational ("What is X", "How does X work"))",
                                        R"(Comparison ("X vs Y", "Best X"))",
                                        R"(Checklist ("X checklist", "X tips"))", "commercial"}));
}

TEST(ContextReaders, ResultLinksKeepEmptyEntries) {
    std::vector<Json> results = {{{"link", "https://a"}}, {{"title", "no link"}}, {{"link", 4}}};
    EXPECT_EQ(collect_result_links(results), (std::vector<std::string>{"https://a", "", ""}));
}

TEST(ContextReaders, EmptyInputsGiveEmptyOutputs) {
    std::vector<Json> none;
    EXPECT_TRUE(collect_rule_texts(none).empty());
    EXPECT_TRUE(collect_failed_checks(none).empty());
    EXPECT_TRUE(intent_angle_labels(std::vector<std::string>{}).empty());
    EXPECT_TRUE(collect_result_links(none).empty());
}

} // namespace
} // namespace qv
