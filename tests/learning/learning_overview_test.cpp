#include "learning/learning_overview.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "learning_fixture.h"

namespace qv {
namespace {

using LearningOverview = testing::LearningTest;

// The trend as grouping every scored article of the scope by week gives it.
constexpr std::string_view k_grouped_trend =
    "SELECT strftime('%Y-%W', created_at) AS week, ROUND(AVG(quality_score),1) AS avg, "
    "COUNT(*) AS n FROM articles WHERE quality_score IS NOT NULL AND (?1 IS NULL OR "
    "site_id=?1) GROUP BY week ORDER BY week DESC LIMIT 12";

TEST_F(LearningOverview, RulesCarryTheirAverageAndEffectAgainstTheBaseline) {
    const int64_t used = add_rule(site, "Used three times.", 3, 215.5);
    const int64_t unused = add_rule(std::nullopt, "Never used.");
    add_rule(other_site, "Another site's rule.");
    add_article(site, 75);
    const Json o = value("learning_overview", {{"siteId", site}});
    EXPECT_EQ(o["baseline"], 75.0);
    ASSERT_EQ(o["lessons"].size(), 2u);
    const Json& first = o["lessons"][0];
    EXPECT_EQ(first["id"], used);
    EXPECT_EQ(first["avg_score"], 71.8);
    EXPECT_EQ(first["effect"], -3.2);
    EXPECT_FALSE(first.contains("embedding"));
    EXPECT_EQ(first["score_sum"], 215.5);
    EXPECT_EQ(first["enabled"], 1);
    const Json& second = o["lessons"][1];
    EXPECT_EQ(second["id"], unused);
    EXPECT_TRUE(second["avg_score"].is_null());
    EXPECT_TRUE(second["effect"].is_null());
    EXPECT_EQ(o["auto_learn"], true);

    // Without any scored article there is neither baseline nor effect.
    sql("DELETE FROM articles");
    const Json empty = value("learning_overview", {{"siteId", site}});
    for (const char* key :
         {"baseline", "last30", "prev30", "before_prompt_change", "after_prompt_change"})
        EXPECT_TRUE(empty[key].is_null()) << key;
    EXPECT_EQ(empty["lessons"][0]["avg_score"], 71.8);
    EXPECT_TRUE(empty["lessons"][0]["effect"].is_null());
    EXPECT_EQ(empty["trend"], Json::array());
    // All sites: every rule.
    EXPECT_EQ(value("learning_overview", Json::object())["lessons"].size(), 3u);
}

TEST_F(LearningOverview, QualityFiguresOverTheLastArticlesAndTheWeeks) {
    // 45 scored articles, three a week over 15 weeks: the 15 oldest score 60, the rest 90.
    for (int i = 0; i < 45; ++i) {
        const int64_t id = add_article(site, i < 15 ? 60 : 90);
        sql("UPDATE articles SET created_at=datetime('2026-01-05', ?2) WHERE id=?1",
            {id, "+" + std::to_string((i / 3) * 7) + " days"});
    }
    add_article(site, std::nullopt);
    add_article(other_site, 10);
    const Json o = value("learning_overview", {{"siteId", site}});
    EXPECT_EQ(o["last30"], 90.0);
    EXPECT_EQ(o["prev30"], 60.0);
    ASSERT_EQ(o["trend"].size(), 12u);
    EXPECT_EQ(o["trend"][0]["week"], "2026-15");
    EXPECT_EQ(o["trend"][0]["avg"], 90.0);
    EXPECT_EQ(o["trend"][0]["n"], 3);
    EXPECT_EQ(o["trend"][11]["week"], "2026-04");
    EXPECT_EQ(o["trend"][11]["avg"], 60.0);

    // 30 or fewer scored articles leave prev30 empty.
    sql("DELETE FROM articles WHERE id IN (SELECT id FROM articles ORDER BY id LIMIT 15)");
    EXPECT_TRUE(value("learning_overview", {{"siteId", site}})["prev30"].is_null());
}

// The trend walks the newest articles only; on a drawn set it says what grouping every article
// by week says, for a site and for all sites, and so does a scope with a creation time in
// another form, or with fewer than 12 weeks.
TEST_F(LearningOverview, TheTrendOfTheNewestWeeksIsThatOfGroupingAll) {
    auto same = [&](const char* what) {
        SCOPED_TRACE(what);
        for (const Json& scope : {Json(site), Json(other_site), Json(nullptr)}) {
            const Json args = scope.is_null() ? Json::object() : Json{{"siteId", scope}};
            const SqlValue bound =
                scope.is_null() ? SqlValue(nullptr) : SqlValue(scope.get<int64_t>());
            EXPECT_EQ(value("learning_overview", args)["trend"],
                      Json(rows(k_grouped_trend, {bound})))
                << scope;
        }
    };
    // Three weeks only, at first.
    add_article(site, 71.25, "2026-03-02 00:00:00");
    add_article(site, 70.05, "2026-03-08 23:59:59");
    add_article(site, std::nullopt, "2026-03-09 08:00:00");
    add_article(other_site, 64.35, "2026-03-20 12:00:00");
    same("three weeks");
    uint32_t state = 12345;
    auto draw = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (int i = 0; i < 900; ++i) {
        const int64_t at_site = draw(3) == 0 ? other_site : site;
        // Scores with two decimals, whose sums depend on their order; times over 40 weeks, out
        // of id order.
        const std::optional<double> score =
            draw(10) == 0 ? std::nullopt
                          : std::optional<double>(40 + static_cast<double>(draw(6000)) / 100.0);
        sql("INSERT INTO articles (site_id, title, slug, content, quality_score, created_at) "
            "VALUES (?1, 'T', ?2, '', ?3, datetime('2025-11-03', ?4))",
            {at_site, "d" + std::to_string(i), score ? SqlValue(*score) : SqlValue(nullptr),
             "+" + std::to_string(draw(40 * 7 * 24 * 60)) + " minutes"});
    }
    same("900 drawn articles");
    // Times of the usual form that SQLite reads otherwise: half past midnight after Sunday the
    // 16th is Monday's (another week), 25 o'clock and minute 60 are no time, February 30th is
    // March 2nd.
    add_article(site, 81.5, "2026-08-16 24:30:00");
    add_article(site, 62.25, "2026-08-16 25:00:00");
    add_article(site, 77.75, "2026-08-16 23:59:59");
    add_article(site, 70.5, "2026-08-16 23:00:00");
    add_article(site, 55.5, "2026-08-16 12:60:00");
    add_article(site, 91.25, "2026-02-30 10:00:00");
    same("times out of range");
    // A time in another form: the whole scope is grouped.
    add_article(site, 99.95, "2026-08-10T10:00:00Z");
    same("an odd time");
}

TEST_F(LearningOverview, PromptChangeAveragesCountOnlyTheScopesOwnVersions) {
    add_article(site, 60, "2026-03-01 10:00:00");
    add_article(site, 80, "2026-05-01 10:00:00");
    add_article(site, 90, "2026-06-01 10:00:00");
    sql("INSERT INTO prompt_history (site_id, old_text, new_text, applied_at) VALUES (NULL, '', "
        "'g', '2026-02-01 00:00:00')");
    Json o = value("learning_overview", {{"siteId", site}});
    EXPECT_TRUE(o["before_prompt_change"].is_null());
    EXPECT_TRUE(o["after_prompt_change"].is_null());
    EXPECT_EQ(o["history"].size(), 0u);
    // All sites count the global version.
    EXPECT_EQ(value("learning_overview", Json::object())["before_prompt_change"], nullptr);
    EXPECT_EQ(value("learning_overview", Json::object())["after_prompt_change"],
              Json((60.0 + 80 + 90) / 3));

    sql("INSERT INTO prompt_history (site_id, old_text, new_text, applied_at, rolled_back) "
        "VALUES (?1, '', 's', '2026-05-01 10:00:00', 1)",
        {site});
    o = value("learning_overview", {{"siteId", site}});
    EXPECT_EQ(o["before_prompt_change"], 60.0);
    EXPECT_EQ(o["after_prompt_change"], 85.0);
    ASSERT_EQ(o["history"].size(), 1u);
    EXPECT_EQ(o["history"][0]["rolled_back"], 1);
}

// The averages around the first prompt change and the trend are kept between reads; through
// every kind of change, each read still says what AVG over the articles and grouping them say,
// for a site, another site and all sites.
TEST_F(LearningOverview, KeptFiguresFollowEveryChangeOfTheArticles) {
    const std::string averages =
        "SELECT (SELECT AVG(quality_score) FROM articles WHERE quality_score IS NOT NULL AND (?1 "
        "IS NULL OR site_id=?1) AND created_at < ?2) AS before_prompt_change, (SELECT "
        "AVG(quality_score) FROM articles WHERE quality_score IS NOT NULL AND (?1 IS NULL OR "
        "site_id=?1) AND created_at >= ?2) AS after_prompt_change";
    uint32_t state = 777;
    auto draw = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    // Scores with two decimals, whose sums depend on their order.
    auto score = [&] { return 40 + static_cast<double>(draw(6000)) / 100.0; };
    for (int i = 0; i < 300; ++i)
        sql("INSERT INTO articles (site_id, title, slug, content, quality_score, created_at) "
            "VALUES (?1, 'T', ?2, '', ?3, datetime('2026-01-05', ?4))",
            {draw(3) == 0 ? other_site : site, "k" + std::to_string(i), score(),
             "+" + std::to_string(draw(30 * 7 * 24)) + " hours"});
    sql("INSERT INTO prompt_history (site_id, old_text, new_text, applied_at) VALUES (NULL, '', "
        "'g', '2026-04-01 00:00:00')");
    sql("INSERT INTO prompt_history (site_id, old_text, new_text, applied_at) VALUES (?1, '', "
        "'s', '2026-05-10 12:00:00')",
        {site});
    auto same = [&](const std::string& what) {
        SCOPED_TRACE(what);
        for (const Json& scope : {Json(site), Json(other_site), Json(nullptr)}) {
            const Json args = scope.is_null() ? Json::object() : Json{{"siteId", scope}};
            const SqlValue bound =
                scope.is_null() ? SqlValue(nullptr) : SqlValue(scope.get<int64_t>());
            const Json first = rows("SELECT MIN(applied_at) AS at FROM prompt_history WHERE (?1 "
                                    "IS NULL OR site_id IS ?1)",
                                    {bound})[0]["at"];
            const Json o = value("learning_overview", args);
            EXPECT_EQ(o["trend"], Json(rows(k_grouped_trend, {bound}))) << scope;
            Json expected = {{"before_prompt_change", nullptr}, {"after_prompt_change", nullptr}};
            if (first.is_string()) expected = rows(averages, {bound, first.get<std::string>()})[0];
            EXPECT_EQ(o["before_prompt_change"], expected["before_prompt_change"]) << scope;
            EXPECT_EQ(o["after_prompt_change"], expected["after_prompt_change"]) << scope;
        }
    };
    same("at first");
    same("read again");
    int64_t newest = 0;
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"new articles after all others",
         [&] {
             for (int i = 0; i < 5; ++i)
                 newest = add_article(i % 2 ? other_site : site, score(),
                                      "2026-08-10 09:00:0" + std::to_string(i));
         }},
        {"one in the same second with a lower score",
         [&] { add_article(other_site, 40.01, "2026-08-10 09:00:04"); }},
        {"one in the same second with a higher score",
         [&] { add_article(other_site, 99.99, "2026-08-10 09:00:04"); }},
        {"a new one without a score",
         [&] { newest = add_article(site, std::nullopt, "2026-08-11 10:00:00"); }},
        {"which is scored then",
         [&] { sql("UPDATE articles SET quality_score=71.13 WHERE id=?1", {newest}); }},
        {"an old one scored again",
         [&] {
             sql("UPDATE articles SET quality_score=quality_score+0.01 WHERE id=(SELECT MIN(id) "
                 "FROM articles)");
         }},
        {"an old one removed",
         [&] {
             sql("DELETE FROM articles WHERE id=(SELECT MIN(id) FROM articles WHERE site_id=?1)",
                 {site});
         }},
        {"the newest removed", [&] { sql("DELETE FROM articles WHERE id=?1", {newest}); }},
        {"a new one dated before the change",
         [&] { add_article(site, score(), "2026-02-01 08:00:00"); }},
        {"another site's article",
         [&] { add_article(other_site, score(), "2026-09-01 08:00:00"); }},
        {"an article moved to another site",
         [&] {
             sql("UPDATE articles SET site_id=?1 WHERE id=(SELECT MAX(id) FROM articles)", {site});
         }},
        {"an earlier prompt change",
         [&] {
             sql("INSERT INTO prompt_history (site_id, old_text, new_text, applied_at) VALUES "
                 "(?1, '', 'e', '2026-03-01 00:00:00')",
                 {site});
         }},
        {"a rolled back change of the articles",
         [&] {
             auto held = db->lock();
             (void)in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
                 QV_TRY(execute(tx, "DELETE FROM articles WHERE site_id=?1", {site}));
                 return Error("undone");
             });
         }},
        {"a time of another form", [&] { add_article(site, 66.66, "2026-08-12T10:00:00Z"); }},
        {"a new article after it", [&] { add_article(site, 55.55, "2026-08-13 10:00:00"); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        same(what);
    }
    // Where an article joins a sum decides its last bits: (40 + 41.11 + 41.48) / 3 is
    // 40.86333333333334, (40 + 41.48 + 41.11) / 3 is 40.86333333333333. A third site holds only
    // these.
    const int64_t third = sql("INSERT INTO sites (name, domain) VALUES ('Site C', 'c.example')");
    const Json third_args = {{"siteId", third}};
    auto third_same = [&](const char* what) {
        SCOPED_TRACE(what);
        const Json o = value("learning_overview", third_args);
        const Json expected = rows(averages, {third, "2026-05-10 12:00:00"})[0];
        EXPECT_EQ(o["before_prompt_change"], expected["before_prompt_change"]);
        EXPECT_EQ(o["after_prompt_change"], expected["after_prompt_change"]);
        EXPECT_EQ(o["trend"], Json(rows(k_grouped_trend, {third})));
    };
    sql("INSERT INTO prompt_history (site_id, old_text, new_text, applied_at) VALUES (?1, '', "
        "'c', '2026-05-10 12:00:00')",
        {third});
    add_article(third, 40.0, "2026-01-01 08:00:00");
    add_article(third, 41.48, "2026-01-03 08:00:00");
    third_same("before the change");
    add_article(third, 41.11, "2026-01-02 08:00:00");
    third_same("dated before the change between the others");
    add_article(third, 40.0, "2026-06-01 08:00:00");
    add_article(third, 41.48, "2026-06-02 08:00:00");
    third_same("after the change");
    add_article(third, 41.11, "2026-06-02 08:00:00");
    third_same("in the same second with a lower score");
}

TEST_F(LearningOverview, SmallCommandsChangeOneRule) {
    const int64_t capped = add_rule(site, "Capped rule.");
    sql("UPDATE lessons SET enabled=0, note='auto-disabled: list is capped' WHERE id=?1", {capped});
    const int64_t candidate = add_rule(site, "Candidate rule.", 0, 0, "candidate");
    sql("UPDATE lessons SET enabled=0 WHERE id=?1", {candidate});

    EXPECT_TRUE(value("learning_set_enabled", {{"id", capped}, {"enabled", true}}).is_null());
    Json row = rows("SELECT enabled, note FROM lessons WHERE id=?1", {capped})[0];
    EXPECT_EQ(row["enabled"], 1);
    EXPECT_EQ(row["note"], "");
    EXPECT_TRUE(value("learning_promote", {{"id", candidate}}).is_null());
    row = rows("SELECT enabled, status FROM lessons WHERE id=?1", {candidate})[0];
    EXPECT_EQ(row["enabled"], 1);
    EXPECT_EQ(row["status"], "active");
    const int64_t article = add_article(site, 70);
    sql("INSERT INTO lesson_usage (article_id, lesson_id) VALUES (?1, ?2)", {article, capped});
    EXPECT_TRUE(value("learning_delete", {{"id", capped}}).is_null());
    EXPECT_EQ(number("SELECT COUNT(*) FROM lesson_usage"), 0);
    EXPECT_TRUE(value("learning_delete", {{"id", 999}}).is_null());
    EXPECT_EQ(data_changed(), 4);

    EXPECT_TRUE(value("learning_set_auto", {{"enabled", false}}).is_null());
    EXPECT_EQ(data_changed(), 4);
    EXPECT_EQ(value("learning_overview", Json::object())["auto_learn"], false);
    EXPECT_TRUE(value("learning_set_auto", {{"enabled", true}}).is_null());
    EXPECT_EQ(number("SELECT COUNT(*) FROM settings WHERE key='auto_learn' AND value='1'"), 1);
}

} // namespace
} // namespace qv
