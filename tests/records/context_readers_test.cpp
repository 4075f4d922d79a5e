#include "records/context_readers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ContextReaders, ContentIntentDefaultsToInformational) {
    struct Case {
        Json intent; // null stands for a missing member when `present` is false
        bool present;
        std::string expected;
    };
    const Case cases[] = {
        {"", true, "informational"},        {nullptr, true, "informational"},
        {nullptr, false, "informational"},  {5, true, "informational"},
        {"commercial", true, "commercial"}, {" ", true, " "},
    };
    for (const auto& c : cases) {
        Json row = {{"title", "T"}};
        if (c.present) row["content_intent"] = c.intent;
        std::vector<Json> rows = {row};
        EXPECT_EQ(collect_cluster_link_targets(rows).at(0).content_intent, c.expected)
            << row.dump();
    }
}

TEST(ContextReaders, SecondaryKeywordsMustBeATextHoldingAListOfStrings) {
    struct Case {
        Json value;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"[\"bike\",\"e-bike\"]", {"bike", "e-bike"}},
        {"  [\"x\"]\n", {"x"}},
        {"[]", {}},
        {"bike, e-bike", {}},
        {"[1,2]", {}},
        {"[\"a\",2]", {}},
        {"", {}},
        {"[\"a\"] trailing", {}},
        {"{\"a\":1}", {}},
        {Json::array({"direct", "list"}), {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        std::vector<Json> rows = {{{"secondary_keywords", c.value}}};
        EXPECT_EQ(collect_cluster_link_targets(rows).at(0).secondary_keywords, c.expected)
            << c.value.dump();
    }
}

TEST(ContextReaders, TargetsCopyTextMembersUnchanged) {
    std::vector<Json> rows = {{{"title", " Spaced "},
                               {"focus_keyword", "kw"},
                               {"excerpt", 12},
                               {"slug", "the-slug"},
                               {"extra", "ignored"}},
                              Json("not a row")};
    auto targets = collect_cluster_link_targets(rows);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].title, " Spaced ");
    EXPECT_EQ(targets[0].focus_keyword, "kw");
    EXPECT_EQ(targets[0].slug, "the-slug");
    EXPECT_EQ(targets[1].title, "");
    EXPECT_EQ(targets[1].content_intent, "informational");
}

TEST(ContextReaders, RuleIdsAreIntegersOrZero) {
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
    EXPECT_TRUE(collect_cluster_link_targets(none).empty());
    EXPECT_TRUE(collect_rule_texts(none).empty());
    EXPECT_TRUE(collect_failed_checks(none).empty());
    EXPECT_TRUE(intent_angle_labels(std::vector<std::string>{}).empty());
    EXPECT_TRUE(collect_result_links(none).empty());
}

} // namespace
} // namespace qv
