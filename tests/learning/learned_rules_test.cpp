/*
 * Checks how learned rules are put into a prompt, credited with article scores and switched off
 * when they do not help. record_lesson_usage ties rules to an article, and update_lesson_scores
 * then adds the article's score to those rules, so the usage must be recorded first. A rule is
 * judged against the baseline of its site, which prefers articles written without rules. Since the
 * program keeps the scores behind that baseline up to date as rows change, one fixture compares it
 * with a full query after each kind of change.
 */
#include "learning/learned_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "learning_fixture.h"
#include "store/startup.h"

namespace qv {
namespace {

using LearnedRules = testing::LearningTest;

TEST(LearnedRulesSection, ListsTheRulesUnderOneHeading) {
    // Without rules there is no heading either, so a prompt gets nothing added.
    EXPECT_EQ(learned_rules_section({}), "");
    // The rules are listed in the order given, even though the second has the larger number, and
    // the numbers do not appear in the text. Ranking is left to choose_learned_rules.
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
    // These two articles use no rule and fix the baseline at 80. The articles added in the loop
    // each get a rule, so they stay out of the baseline and every case is judged against the same
    // 80.
    add_article(site, 80);
    add_article(site, 80);
    for (const Case& c : cases) {
        const int64_t rule = add_rule(site, "A rule under test.", c.used_before, c.sum_before);
        const int64_t article = add_article(site, c.score);
        // The score update is given an article and no rules, so it needs these usage rows to know
        // which rules to credit.
        record_lesson_usage(*db, ArticleId(article), {rule});
        update_lesson_scores(*db, ArticleId(article), c.score);
        const Json row =
            rows("SELECT enabled, note, used_n, score_sum FROM lessons WHERE id=?1", {rule})[0];
        // The sums behind the cases: (384.5 + 76.9) / 6 = 76.9 and (385 + 77) / 6 = 77. In the
        // third, (200 + 50) / 5 = 50 is far below the edge, but five articles are too few to judge
        // by.
        EXPECT_EQ(row["used_n"], c.used_before + 1);
        EXPECT_DOUBLE_EQ(row["score_sum"].get<double>(), c.sum_before + c.score);
        EXPECT_EQ(row["enabled"], c.stays_on ? 1 : 0) << c.score;
        EXPECT_EQ(row["note"], c.stays_on ? ""
                                          : "auto-disabled: articles using this rule scored "
                                            "clearly below the site baseline");
    }
}

TEST_F(LearnedRules, WithoutAnyScoredArticleNoRuleIsSwitchedOff) {
    // After this article the average is (90 + 5) / 10 = 9.5 over ten uses. The rule stays on
    // because there is no scored article to compare it with.
    const int64_t rule = add_rule(site, "A rule under test.", 9, 90);
    const int64_t article = add_article(site, std::nullopt);
    // The rule is named twice but stored once, and its use count rises by one, from 9 to 10.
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
        // The site's one article used a rule, so its 40 serves as a fallback. Over all sites there
        // is an article without rules, the 10 of the other site, and it alone decides.
        auto held = db->lock();
        EXPECT_EQ(site_baseline(held, site), std::optional<double>(40));
        EXPECT_EQ(site_baseline(held, std::nullopt), std::optional<double>(10));
    }
    add_article(site, 90);
    auto held = db->lock();
    // As soon as the site has an article without rules, the 40 no longer counts: the baseline is
    // 90 and not the average of 65.
    EXPECT_EQ(site_baseline(held, site), std::optional<double>(90));
}

// The baseline as one query over every article and every usage row gives it: the newest 60
// scored articles of the scope without a rule, else the newest 60 scored ones.
constexpr std::string_view k_walked_baseline =
    "SELECT COALESCE((SELECT AVG(quality_score) FROM (SELECT quality_score FROM articles WHERE "
    "quality_score IS NOT NULL AND (?1 IS NULL OR site_id=?1) AND id NOT IN (SELECT article_id "
    "FROM lesson_usage) ORDER BY id DESC LIMIT 60)), (SELECT AVG(quality_score) FROM (SELECT "
    "quality_score FROM articles WHERE quality_score IS NOT NULL AND (?1 IS NULL OR site_id=?1) "
    "ORDER BY id DESC LIMIT 60))) AS baseline";

// Changes articles, usage and lessons in many ways and compares the program's baseline with the
// one the query above works out from scratch.
class LearnedRulesBaseline : public testing::LearningTest {
protected:
    void SetUp() override {
        LearningTest::SetUp();
        rule = add_rule(site, "Write short sentences.");
        other_rule = add_rule(std::nullopt, "Name your sources.");
    }
    // A scored article (scores differ, so another choice of articles gives another average),
    // with the given rules recorded as its writing did.
    int64_t write(int64_t site_id, const std::vector<int64_t>& rules) {
        ++written;
        // Since 37 and 59 share no factor, the middle term takes 59 different values before it
        // repeats, and the small fraction keeps later rounds apart. The first article gets 40 + 37
        // + 1/128 = 77.0078125.
        const double score = 40 + static_cast<double>((written * 37) % 59) + written / 128.0;
        // Every seventh article, starting with the third, has no score, so the baseline has to
        // skip such rows.
        const int64_t id =
            add_article(site_id, written % 7 == 3 ? std::nullopt : std::optional(score));
        if (!rules.empty()) record_lesson_usage(*db, ArticleId(id), rules);
        return id;
    }
    // AVG over no rows is NULL in SQLite, which makes COALESCE move on to the articles with rules.
    // If there are none either, the result is null. A missing site id is bound as NULL and covers
    // all sites.
    Json walked(std::optional<int64_t> site_id) {
        return rows(k_walked_baseline, {site_id})[0]["baseline"];
    }
    // The overview's baseline for each scope, and whether update_lesson_scores switches off a
    // rule whose average lands just under (and keeps one just over) the baseline less 3.
    void expect_the_walked_baseline(const std::string& step) {
        // The empty optional asks for all sites together. Site 999 does not exist, so both sides
        // must give null for it.
        for (std::optional<int64_t> scope :
             {std::optional(site), std::optional(other_site), std::optional<int64_t>(),
              std::optional<int64_t>(999)}) {
            const Json args = scope ? Json{{"siteId", *scope}} : Json::object();
            EXPECT_EQ(value("learning_overview", args)["baseline"], walked(scope))
                << step << ", site " << (scope ? std::to_string(*scope) : "all");
        }
        const Json expected = walked(site);
        ASSERT_TRUE(expected.is_number()) << step;
        // A rule is switched off when its average plus 3 is below the baseline, so this is the
        // average at which the answer changes.
        const double edge = expected.get<double>() - 3.0;
        // Never scored itself, so it is in neither average: update_lesson_scores is read on it.
        const int64_t probe = add_article(site, std::nullopt);
        // Five uses before; the sixth scores 10, so the average is the edge +- 0.01.
        const int64_t just_over = add_rule(site, "Just over.", 5, 6 * (edge + 0.01) - 10);
        // With a baseline of 70 the edge is 67. The sum before is 6 * 66.99 - 10 = 391.94, and the
        // tenth-point score of 10 brings it to 401.94, an average of 66.99.
        const int64_t just_under = add_rule(site, "Just under.", 5, 6 * (edge - 0.01) - 10);
        record_lesson_usage(*db, ArticleId(probe), {just_over, just_under});
        update_lesson_scores(*db, ArticleId(probe), 10);
        EXPECT_EQ(number("SELECT enabled FROM lessons WHERE id=?1", {just_over}), 1) << step;
        EXPECT_EQ(number("SELECT enabled FROM lessons WHERE id=?1", {just_under}), 0) << step;
        // Removes the trial rules and article, so that the next step starts from the rows its own
        // change left behind.
        sql("DELETE FROM lessons WHERE id IN (?1, ?2)", {just_over, just_under});
        sql("DELETE FROM articles WHERE id=?1", {probe});
    }
    int64_t rule = 0;
    int64_t other_rule = 0;
    int written = 0;
};

TEST_F(LearnedRulesBaseline, IsTheNewestArticlesWithoutRulesAfterEveryKindOfChange) {
    // 90 articles on the site (every third with a rule), 20 on the other (fewer than 60).
    for (int i = 0; i < 90; ++i)
        write(site, i % 3 == 0 ? std::vector<int64_t>{rule} : std::vector<int64_t>{});
    for (int i = 0; i < 20; ++i) write(other_site, {});
    // At this point 51 articles of the site and 17 of the other are scored and free of rules.
    // Neither site reaches 60, but together they are 68, so the limit cuts in for the scope of all
    // sites.
    expect_the_walked_baseline("written");

    // The steps run in this order on one database, and each builds on what the earlier ones left.
    // Together they reach the baseline by different routes: usage added or removed, a lesson or
    // site deleted with its dependent rows, and articles deleted, moved, unscored or scored.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"rules recorded later",
         [&] {
             for (const Json& row : rows("SELECT id FROM articles WHERE id % 5 = 0"))
                 record_lesson_usage(*db, ArticleId(row["id"].get<int64_t>()), {other_rule});
         }},
        {"usage deleted", [&] { sql("DELETE FROM lesson_usage WHERE article_id % 4 = 1"); }},
        {"a lesson deleted with its usage",
         [&] { sql("DELETE FROM lessons WHERE id=?1", {other_rule}); }},
        {"articles deleted", [&] { sql("DELETE FROM articles WHERE id % 11 = 2"); }},
        {"articles moved to the other site",
         [&] { sql("UPDATE articles SET site_id=?1 WHERE id % 6 = 1", {other_site}); }},
        {"articles unscored",
         [&] { sql("UPDATE articles SET quality_score=NULL WHERE id % 9 = 4"); }},
        {"articles scored",
         [&] { sql("UPDATE articles SET quality_score=20 + id / 3.0 WHERE id % 9 = 4"); }},
        {"new articles with and without rules",
         [&] {
             // The two conditions have different periods, so four rounds give each site one
             // article with a rule and one without.
             for (int i = 0; i < 30; ++i)
                 write(i % 2 ? site : other_site,
                       i % 4 < 2 ? std::vector<int64_t>{rule} : std::vector<int64_t>{});
         }},
        {"every article of the other site with a rule",
         [&] {
             // Leaves the other site without a rule-free article, so its baseline must switch to
             // all its scored articles.
             for (const Json& row : rows("SELECT id FROM articles WHERE site_id=?1", {other_site}))
                 record_lesson_usage(*db, ArticleId(row["id"].get<int64_t>()), {rule});
         }},
        {"every article with a rule",
         [&] {
             // Now every scope has to use that fallback; the next step takes usage away again and
             // must bring the rule-free articles back.
             for (const Json& row : rows("SELECT id FROM articles"))
                 record_lesson_usage(*db, ArticleId(row["id"].get<int64_t>()), {rule});
         }},
        {"the rules' usage gone again",
         [&] { sql("DELETE FROM lesson_usage WHERE article_id % 2 = 0"); }},
        {"the other site deleted with its articles",
         [&] { sql("DELETE FROM sites WHERE id=?1", {other_site}); }},
    };
    for (const auto& [step, change] : steps) {
        change();
        expect_the_walked_baseline(step);
    }
}

TEST_F(LearnedRulesBaseline, AFileFromBeforeTheKeptScoresGetsThemFromItsRows) {
    for (int i = 0; i < 70; ++i)
        write(i % 4 ? site : other_site,
              i % 3 ? std::vector<int64_t>{} : std::vector<int64_t>{rule});
    // A file written without the kept scores: their table, its triggers and its mark are gone,
    // and the rows changed since.
    const std::vector<Json> triggers =
        rows("SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE '%rule_free%'");
    // The triggers are found by name. One that was missed would still fire and write to the table
    // dropped below.
    ASSERT_EQ(triggers.size(), 6u);
    // A trigger name cannot be bound as a parameter, so it is joined into the statement.
    for (const Json& row : triggers) sql("DROP TRIGGER " + row["name"].get<std::string>());
    sql("DROP TABLE rule_free_scores");
    sql("DELETE FROM start_marks WHERE name='rule_free_scores'");
    // No trigger follows these changes, so the baseline can only be right afterwards if opening
    // the file works the scores out from the rows.
    for (int i = 0; i < 20; ++i) write(site, {});
    sql("DELETE FROM lesson_usage WHERE article_id % 5 = 0");
    auto reopened = open_store(dir.path(), clock);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    expect_the_walked_baseline("opened again");
    // Rebuilding once is not enough: the triggers must be back too, to follow articles written
    // after the opening.
    for (int i = 0; i < 10; ++i) write(site, {rule});
    expect_the_walked_baseline("written after");
}

TEST_F(LearnedRules, AutoLearnIsOffOnlyForZero) {
    // Nothing is stored yet, and a missing setting means on.
    EXPECT_TRUE(auto_learn_enabled(*db));
    // The text is compared exactly and not trimmed, so " 0" leaves learning on, as do the empty
    // text and "no".
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"0", false}, {"1", true}, {"", true}, {"no", true}, {" 0", true}}) {
        set("auto_learn", text);
        EXPECT_EQ(auto_learn_enabled(*db), on) << "'" << text << "'";
    }
}

TEST_F(LearnedRules, PromptRulesAreTheFittingActiveOnesRankedByUseOrSimilarity) {
    sql("UPDATE sites SET language='en'");
    // The two rules that fit have 9 and 3 uses. Each rule that must be left out has more than 3,
    // and the ones with 20, 30 and 40 would even lead the list, so a filter that failed would show
    // in the result.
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
    // The lambda refers to the request itself, so the key set further down takes effect in the
    // second call.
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
    // The stored vector equals the one for the query, so the global rule with 3 uses now goes
    // ahead of the site's rule with 9.
    sql("UPDATE lessons SET embedding=X'0000803F00000000' WHERE id=?1", {global}); // (1, 0)
    EXPECT_EQ(texts(), (std::vector<std::string>{"A global rule.", "Most used rule of the site."}));
}

} // namespace
} // namespace qv
