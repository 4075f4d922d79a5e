// The pure pieces: page features, prompt rows, id and type readers, and the scores.

#include <gtest/gtest.h>

#include "keywords/keyword_rows.h"

namespace qv {
namespace {

TEST(SerpFeatures, CountsListsAndReadsFlags) {
    struct Case {
        Json answer;
        Json expected; // the members that differ from all zeros / false
    };
    const std::vector<Case> cases = {
        {Json::array({1, 2}), Json::object()},
        {{{"organic", {1, 2, 3}}, {"peopleAlsoAsk", {1}}, {"ads", "x"}},
         {{"serp_result_count", 3}, {"paa_count", 1}}},
        {{{"shopping", Json::array()}}, Json::object()},
        {{{"shopping", {1}}}, {{"has_shopping", true}}},
        {{{"shopping", "0"}}, Json::object()},
        {{{"shopping", 2}}, {{"has_shopping", true}}},
        {{{"answerBox", nullptr}}, Json::object()},
        {{{"answerBox", nullptr}, {"featuredSnippet", {{"a", 1}}}},
         {{"has_featured_snippet", true}}},
        {{{"answerBox", ""}}, {{"has_featured_snippet", true}}},
        {{{"knowledgeGraph", {{"title", "K"}}}}, {{"has_knowledge_panel", true}}},
    };
    for (const Case& c : cases) {
        Json expected{{"serp_result_count", 0},
                      {"paa_count", 0},
                      {"ad_count", 0},
                      {"has_shopping", false},
                      {"has_featured_snippet", false},
                      {"has_knowledge_panel", false}};
        expected.update(c.expected);
        EXPECT_EQ(serp_features(c.answer), expected) << c.answer;
    }
}

TEST(KeywordRows, IntentDefaultsAndMembersInKeyOrder) {
    const std::vector<Json> rows = {
        {{"id", 1}, {"keyword", "a"}, {"intent_type", nullptr}, {"opportunity_score", 5.5}},
        {{"id", 2}, {"keyword", "b"}, {"intent_type", ""}},
    };
    const auto built = build_keyword_rows(rows);
    EXPECT_EQ(json_dump(Json(built)),
              R"([{"id":1,"intent_type":"informational","keyword":"a","opportunity_score":5.5},)"
              R"({"id":2,"intent_type":"","keyword":"b","opportunity_score":null}])");
}

TEST(SerpMetrics, FiveResultsAndCopiedFeatures) {
    Json organic = Json::array();
    for (int i = 0; i < 8; ++i) organic.push_back({{"title", "t"}, {"link", "l"}});
    SerpAnalysisEntry entry{"k", {{"organic", organic}}, 7, {{"ad_count", 2}}};
    const Json metric = build_serp_metrics(std::span(&entry, 1)).at(0);
    EXPECT_EQ(metric["top_results"].size(), 5u);
    EXPECT_EQ(metric["top_results"][0]["snippet"], "");
    EXPECT_EQ(metric["ad_count"], 2);
    EXPECT_TRUE(metric["paa_count"].is_null());
    EXPECT_EQ(metric["id"], 7);
    EXPECT_FALSE(metric.contains("serp_result_count"));
}

TEST(KeywordIds, IntegersAndDigitTexts) {
    EXPECT_EQ(read_keyword_id(Json(3)), 3);
    EXPECT_EQ(read_keyword_id(Json(" 17 ")), 17);
    EXPECT_EQ(read_keyword_id(Json("+5")), 5);
    EXPECT_EQ(read_keyword_id(Json("-5")), -5);
    EXPECT_EQ(read_keyword_id(Json("x")), std::nullopt);
    EXPECT_EQ(read_keyword_id(Json("1.5")), std::nullopt);
    EXPECT_EQ(read_keyword_id(Json(2.0)), std::nullopt);
    EXPECT_EQ(read_keyword_id(Json("99999999999999999999")), std::nullopt);
    EXPECT_EQ(read_keyword_id(Json("+")), std::nullopt);
}

TEST(ClusterTypes, KnownTypesOnly) {
    EXPECT_EQ(normalize_cluster_type(" Money "), "money");
    EXPECT_EQ(normalize_cluster_type("PILLAR"), "pillar");
    EXPECT_EQ(normalize_cluster_type("informational"), "supporting");
    EXPECT_EQ(normalize_cluster_type(""), "supporting");
}

TEST(Scores, OpportunityFromProxiesAndJudgements) {
    struct Case {
        ScoreInputs in;
        double volume, cpc, opportunity;
    };
    const std::vector<Case> cases = {
        {{1, 3, 2, true, 70, 60}, 65, 80, 68.5},     {{2, 0, 0, false, 50, 50}, 20, 0, 34},
        {{0, 0, 0, false, 50, 50}, 50, 0, 40},       {{3, 8, 4, true, 100, 100}, 55, 100, 91},
        {{9, 0, 9, false, 50, 50}, 0, 60, 42},       // depth penalty floors at 0, ads cap at 60
        {{0, 9, 0, false, 200, 200}, 100, 0, 100},   // unbounded judgements, capped result
        {{1, 0, 0, false, 33.333, 0}, 35, 0, 18.67}, // two decimals
    };
    for (const Case& c : cases) {
        const KeywordScores s = score_keyword(c.in);
        EXPECT_DOUBLE_EQ(s.volume, c.volume);
        EXPECT_DOUBLE_EQ(s.cpc, c.cpc);
        EXPECT_DOUBLE_EQ(s.opportunity, c.opportunity);
    }
    EXPECT_DOUBLE_EQ(round_two(18.335), 18.34);
    EXPECT_DOUBLE_EQ(round_two(-1.005 * 1), -1.0); // -100.49999 rounds to -100
}

TEST(Prompts, FixedTexts) {
    EXPECT_TRUE(k_serp_analysis_prompt.starts_with("You are an SEO analyst."));
    EXPECT_TRUE(k_serp_analysis_prompt.ends_with("  ]\n}"));
    EXPECT_EQ(std::count(k_serp_analysis_prompt.begin(), k_serp_analysis_prompt.end(), '\n'), 28);
    EXPECT_EQ(
        std::count(k_keyword_clustering_prompt.begin(), k_keyword_clustering_prompt.end(), '\n'),
        31);
}

} // namespace
} // namespace qv
