// The cluster articles the writing prompt may link to: read from their rows, put in funnel
// order, and written as the block's numbered lines.

#include "links/link_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(LinkCandidates, ContentIntentDefaultsToInformational) {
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
        EXPECT_EQ(collect_link_candidates(rows).at(0).content_intent, c.expected) << row.dump();
    }
}

TEST(LinkCandidates, SecondaryKeywordsMustBeATextHoldingAListOfStrings) {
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
        EXPECT_EQ(collect_link_candidates(rows).at(0).secondary_keywords, c.expected)
            << c.value.dump();
    }
}

TEST(LinkCandidates, CandidatesCopyTextMembersUnchanged) {
    std::vector<Json> rows = {{{"title", " Spaced "},
                               {"focus_keyword", "kw"},
                               {"excerpt", 12},
                               {"slug", "the-slug"},
                               {"extra", "ignored"}},
                              {{"excerpt", "Kept as it is "}},
                              Json("not a row")};
    auto candidates = collect_link_candidates(rows);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].title, " Spaced ");
    EXPECT_EQ(candidates[0].focus_keyword, "kw");
    EXPECT_EQ(candidates[0].excerpt, "");
    EXPECT_EQ(candidates[0].slug, "the-slug");
    EXPECT_EQ(candidates[1].excerpt, "Kept as it is ");
    EXPECT_EQ(candidates[2].title, "");
    EXPECT_EQ(candidates[2].content_intent, "informational");
    EXPECT_TRUE(collect_link_candidates(std::vector<Json>{}).empty());
}

TEST(LinkCandidates, ClusterArticlesGoComparisonThenCommercialThenTheRestInTheirOrder) {
    std::vector<LinkCandidate> articles;
    for (const char* intent :
         {"informational", "commercial", "Comparison", "comparison", "commercial", "practical"})
        articles.push_back({intent, "", intent, {}, "", ""});
    articles[4].title = "second commercial";
    sort_cluster_articles_by_intent(articles);
    std::vector<std::string> titles;
    for (const auto& a : articles) titles.push_back(a.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"comparison", "commercial", "second commercial",
                                                "informational", "Comparison", "practical"}));
}

TEST(LinkCandidates, AboutLinesMarkTheIntentAndCutTopicsAndAbout) {
    std::vector<LinkCandidate> candidates = {
        {"Best bikes", "best bike", "commercial", {"a", "b", "c"}, "", ""},
        {"What is a bike", "bike", "informational", {}, "Short", ""},
        {"Six", "six", "comparison", {"1", "2", "3", "4", "5", "6"}, std::string(300, 'z'), ""},
        {"Blank", "blank", "", {}, "", ""},
    };
    auto lines = format_about_lines(candidates);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1. \"Best bikes\" \u2192 use keyword: \"best bike\" [commercial]\n"
                        "   Related topics: a, b, c");
    EXPECT_EQ(lines[1], "2. \"What is a bike\" \u2192 use keyword: \"bike\"\n   About: Short");
    EXPECT_EQ(lines[2], "3. \"Six\" \u2192 use keyword: \"six\" [comparison]\n"
                        "   Related topics: 1, 2, 3, 4\n   About: " +
                            std::string(120, 'z'));
    EXPECT_EQ(lines[3], "4. \"Blank\" \u2192 use keyword: \"blank\" []");
}

} // namespace
} // namespace qv
