#include "learning/learned_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learning_fixture.h"

namespace qv {
namespace {

using LearnedRules = testing::LearningTest;

TEST(LearnedRulesSection, ListsTheRulesUnderOneHeading) {
    EXPECT_EQ(learned_rules_section({}), "");
    EXPECT_EQ(learned_rules_section({{"Use short sentences.", 4}, {"Name your sources.", 9}}),
              "LEARNED RULES (from earlier articles that scored badly or were rejected — apply "
              "them, they are specific improvements for this site):\n- Use short sentences.\n- "
              "Name your sources.");
}

TEST_F(LearnedRules, ARuleBelowTheBaselineAfterItsSixthArticleIsSwitchedOff) {
    struct Case {
        int64_t used_before;
        double sum_before;
        double score;
        bool stays_on;
    };
    // Baseline 80: the edge is an average of 77.0.
    const std::vector<Case> cases = {
        {5, 384.5, 76.9, false}, // average 76.9 after the sixth article
        {5, 385.0, 77.0, true},  // 77.0: 80 is not more than 80
        {4, 200.0, 50.0, true},  // average 50 after only the fifth
    };
    add_article(site, 80);
    add_article(site, 80);
    for (const Case& c : cases) {
        const int64_t rule = add_rule(site, "A rule under test.", c.used_before, c.sum_before);
        const int64_t article = add_article(site, c.score);
        record_lesson_usage(*db, ArticleId(article), {rule});
        update_lesson_scores(*db, ArticleId(article), c.score);
        const Json row =
            rows("SELECT enabled, note, used_n, score_sum FROM lessons WHERE id=?1", {rule})[0];
        EXPECT_EQ(row["used_n"], c.used_before + 1);
        EXPECT_DOUBLE_EQ(row["score_sum"].get<double>(), c.sum_before + c.score);
        EXPECT_EQ(row["enabled"], c.stays_on ? 1 : 0) << c.score;
        EXPECT_EQ(row["note"], c.stays_on ? ""
                                          : "auto-disabled: articles using this rule scored "
                                            "clearly below the site baseline");
    }
}

TEST_F(LearnedRules, WithoutAnyScoredArticleNoRuleIsSwitchedOff) {
    const int64_t rule = add_rule(site, "A rule under test.", 9, 90);
    const int64_t article = add_article(site, std::nullopt);
    record_lesson_usage(*db, ArticleId(article), {rule, rule});
    EXPECT_EQ(number("SELECT COUNT(*) FROM lesson_usage"), 1);
    update_lesson_scores(*db, ArticleId(article), 5);
    EXPECT_EQ(number("SELECT enabled FROM lessons WHERE id=?1", {rule}), 1);
    EXPECT_EQ(number("SELECT used_n FROM lessons WHERE id=?1", {rule}), 10);
}

TEST_F(LearnedRules, BaselinePrefersArticlesWithoutRules) {
    const int64_t rule = add_rule(site, "A rule under test.");
    const int64_t with_rule = add_article(site, 40);
    record_lesson_usage(*db, ArticleId(with_rule), {rule});
    add_article(other_site, 10);
    {
        auto held = db->lock();
        EXPECT_EQ(site_baseline(held, site), std::optional<double>(40));
        EXPECT_EQ(site_baseline(held, std::nullopt), std::optional<double>(10));
    }
    add_article(site, 90);
    auto held = db->lock();
    EXPECT_EQ(site_baseline(held, site), std::optional<double>(90));
}

TEST_F(LearnedRules, AutoLearnIsOffOnlyForZero) {
    EXPECT_TRUE(auto_learn_enabled(*db));
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"0", false}, {"1", true}, {"", true}, {"no", true}, {" 0", true}}) {
        set("auto_learn", text);
        EXPECT_EQ(auto_learn_enabled(*db), on) << "'" << text << "'";
    }
}

TEST_F(LearnedRules, PromptRulesAreTheFittingActiveOnesRankedByUseOrSimilarity) {
    sql("UPDATE sites SET language='en'");
    add_rule(site, "Most used rule of the site.", 9, 0);
    const int64_t global = add_rule(std::nullopt, "A global rule.", 3, 0);
    add_rule(other_site, "Another site's rule.", 20, 0);
    add_rule(site, "A candidate rule.", 30, 0, "candidate");
    const int64_t dutch = add_rule(site, "A Dutch rule.", 5, 0);
    sql("UPDATE lessons SET language='nl' WHERE id=?1", {dutch});
    const int64_t typed = add_rule(site, "A rule for reviews.", 4, 0);
    sql("UPDATE lessons SET article_type='review' WHERE id=?1", {typed});
    const int64_t off = add_rule(site, "A switched-off rule.", 40, 0);
    sql("UPDATE lessons SET enabled=0 WHERE id=?1", {off});

    LearnedRulesRequest request{SiteId(site), "en", "cluster", "Coffee - grinder", std::nullopt};
    auto texts = [&] {
        std::vector<std::string> out;
        for (const LearnedRule& r : choose_learned_rules(*db, request)) out.push_back(r.rule);
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"Most used rule of the site.", "A global rule."}));

    // With a key the rule closest to the query comes first.
    use_embeddings();
    vectors["Coffee - grinder"] = {1, 0};
    request.openai_api_key = "sk-test";
    sql("UPDATE lessons SET embedding=X'0000803F00000000' WHERE id=?1", {global}); // (1, 0)
    EXPECT_EQ(texts(), (std::vector<std::string>{"A global rule.", "Most used rule of the site."}));
}

} // namespace
} // namespace qv
