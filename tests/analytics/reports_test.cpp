// Return on investment and the reports, read from metric rows written straight into the table.
// Today is 2026-03-05 on the test clock.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "analytics/analytics_fixture.h"
#include "analytics/analytics_rows.h"

namespace qv::testing {
namespace {

using Reports = AnalyticsTest;

TEST_F(Reports, ClusterRoiCountsPillarsAndOrdersByRevenueThenPageviews) {
    const SiteId s = site();
    const int64_t tents = cluster(s, "Tents");
    const int64_t boots = cluster(s, "Boots");
    const int64_t empty = cluster(s, "Empty");
    const int64_t lamps = cluster(s, "Lamps");
    const int64_t pillar = article(s, "pillar", tents, "pillar");
    article(s, "t1", tents);
    article(s, "t2", tents);
    insert_row(
        *db, "INSERT INTO articles (site_id, title, status, cluster_id) VALUES (?1,'d','draft',?2)",
        {s, tents});
    metric(s, pillar, "/pillar", "2026-03-01", 40, 2);
    metric(s, pillar, "/pillar", "2026-01-01", 999, 50); // outside every window
    const int64_t boot = article(s, "b1", boots);
    metric(s, boot, "/b1", "2026-03-02", 10, 0);
    const int64_t lamp = article(s, "l1", lamps);
    metric(s, lamp, "/l1", "2026-03-02", 30, 0);

    const Json report = value("analytics_cluster_roi", {{"siteId", s.value}, {"days", 14}});
    EXPECT_EQ(report["days"], 30);
    EXPECT_EQ(report["currency"], "EUR");
    std::vector<std::string> order;
    for (const Json& c : report["clusters"]) order.push_back(c["name"]);
    EXPECT_EQ(order, (std::vector<std::string>{"Tents", "Lamps", "Boots", "Empty"}));

    const Json& first = report["clusters"][0];
    EXPECT_EQ(first["cluster_id"], tents);
    EXPECT_EQ(first["article_count"], 4);
    EXPECT_EQ(first["cost"], 0.35);
    EXPECT_EQ(first["revenue"], 50.0);
    EXPECT_EQ(first["roi_percentage"], 14185.7);
    EXPECT_EQ(first["conversions"], 2);
    EXPECT_EQ(first["has_data"], true);
    EXPECT_EQ(report["clusters"][1]["roi_percentage"], -100.0);
    const Json& none = report["clusters"][3];
    EXPECT_EQ(none["cluster_id"], empty);
    EXPECT_EQ(none["cost"], 0.0);
    EXPECT_EQ(none["roi_percentage"], 0.0);
    EXPECT_EQ(none["has_data"], false);

    // 90 days reach the January row.
    EXPECT_EQ(value("analytics_cluster_roi",
                    {{"siteId", s.value}, {"days", 90}})["clusters"][0]["conversions"],
              52);
    EXPECT_EQ(error("analytics_cluster_roi", {{"siteId", 999}}), "site not found");
}

// A cluster's type of each article (for its pillars) comes from the index: the type stands after
// the body in the row, so reading it from the rows would walk every body of the cluster.
TEST_F(Reports, ClusterRoiReadsNoArticleBodies) {
    const SiteId s = site();
    const int64_t tents = cluster(s, "Tents");
    run_sql(*db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
            "INSERT INTO articles (site_id, title, status, cluster_id, article_type, content) "
            "SELECT ?1, 'Tent ' || i, 'published', ?2, CASE WHEN i = 1 THEN 'pillar' ELSE "
            "'general' END, printf('%.40000c', 'x') FROM n",
            {s, tents});
    const auto pages_touched = [&] {
        auto held = db->lock();
        int hits = 0, misses = 0, highest = 0;
        sqlite3_db_status(held.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 1);
        sqlite3_db_status(held.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 1);
        return hits + misses;
    };
    pages_touched();
    const Json report = value("analytics_cluster_roi", {{"siteId", s.value}, {"days", 30}});
    const int touched = pages_touched();
    ASSERT_EQ(report["clusters"].size(), 1u);
    EXPECT_EQ(report["clusters"][0]["article_count"], 100);
    // 1 pillar and 99 articles at the default costs (0.20 and 0.05).
    EXPECT_EQ(report["clusters"][0]["cost"], 5.15);
    // A page or more for each of the 100 rows when read from them; the index takes a few.
    EXPECT_LT(touched, 60) << touched;
}

TEST_F(Reports, RoiSettingsAreStoredCleanAndReadForgivingly) {
    const SiteId s = site("d.test", R"({"roi_config":{"conversion_value":"40","currency":""}})");
    EXPECT_EQ(
        value("analytics_status", {{"siteId", s.value}})["roi_config"],
        Json::parse(
            R"({"conversion_value":40.0,"cost_per_article":0.05,"cost_per_pillar":0.2,"currency":"EUR"})"));

    EXPECT_EQ(value("analytics_set_roi_config", {{"siteId", s.value},
                                                 {"conversionValue", -3},
                                                 {"costPerArticle", 0.1},
                                                 {"costPerPillar", 2},
                                                 {"currency", "  usd "}}),
              Json());
    EXPECT_EQ(
        settings(s)["roi_config"],
        Json::parse(
            R"({"conversion_value":0.0,"cost_per_article":0.1,"cost_per_pillar":2.0,"currency":"USD"})"));
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_FALSE(call("analytics_set_roi_config", {{"siteId", s.value},
                                                   {"conversionValue", "12"},
                                                   {"costPerArticle", 0.1},
                                                   {"costPerPillar", 2},
                                                   {"currency", "x"}})
                     .ok);
    value("analytics_set_roi_config", {{"siteId", s.value},
                                       {"conversionValue", 12},
                                       {"costPerArticle", 0},
                                       {"costPerPillar", 0},
                                       {"currency", "   "}});
    EXPECT_EQ(settings(s)["roi_config"]["currency"], "EUR");
}

TEST_F(Reports, ClusterDetailBreaksDownByIntentAndArticle) {
    const SiteId s = site();
    const int64_t c = cluster(s, "Tents");
    const int64_t a = article(s, "a", c, "pillar");
    const int64_t b = article(s, "b", c);
    run_sql(*db, "UPDATE articles SET content_intent='commercial' WHERE id=?1", {a});
    metric(s, a, "/a", "2026-03-01", 10, 1, 0.0);
    metric(s, a, "/a2", "2026-03-02", 10, 1);
    metric(s, b, "/b", "2026-03-02", 50, 0, 7.25);
    const Json detail = value("analytics_cluster_detail", {{"clusterId", c}});
    EXPECT_EQ(detail["cluster"]["name"], "Tents");
    EXPECT_EQ(detail["roi"]["revenue"], 50.0);
    EXPECT_EQ(detail["intents"].size(), 2u);
    for (const Json& intent : detail["intents"])
        if (intent["intent"] == "commercial") {
            EXPECT_EQ(intent["revenue"], 50.0);
            EXPECT_EQ(intent["post_count"], 1);
        }
    ASSERT_EQ(detail["posts"].size(), 2u);
    EXPECT_EQ(detail["posts"][0]["article_id"], b);
    EXPECT_EQ(detail["posts"][0]["avg_position"], 7.3);
    EXPECT_TRUE(detail["posts"][1]["avg_position"].is_null());
    EXPECT_EQ(error("analytics_cluster_detail", {{"clusterId", 999}}), "cluster not found");
}

TEST_F(Reports, OverviewComparesWindowsAndRanksPositionChanges) {
    const SiteId s = site();
    const int64_t up = article(s, "up");
    const int64_t down = article(s, "down");
    const int64_t fresh = article(s, "fresh");
    run_sql(*db, "UPDATE articles SET quality_score=80 WHERE id=?1", {fresh});
    // Current window of 7 days: from 2026-02-26; previous: 2026-02-19 to 2026-02-25.
    metric(s, up, "/up", "2026-02-20", 10, 0, 12.0);
    metric(s, up, "/up", "2026-03-01", 10, 0, 8.4);
    metric(s, down, "/down", "2026-02-25", 10, 0, 5.0);
    metric(s, down, "/down", "2026-02-26", 10, 0, 9.25);
    metric(s, fresh, "/fresh", "2026-03-05", 5, 0, 3.0);
    metric(s, std::nullopt, "/", "2026-03-04", 100);
    run_sql(*db, "UPDATE analytics_metrics SET bounce_rate=42.456");

    const Json overview = value("analytics_overview", {{"siteId", s.value}, {"days", 7}});
    EXPECT_EQ(overview["days"], 7);
    EXPECT_EQ(overview["summary"]["total_pageviews"], 125);
    EXPECT_EQ(overview["summary"]["avg_bounce_rate"], 42.46);
    EXPECT_EQ(overview["prev_summary"]["total_pageviews"], 20);
    EXPECT_EQ(overview["prev_summary"]["avg_bounce_rate"], 42.456);
    EXPECT_EQ(overview["daily_trend"].size(), 4u);
    EXPECT_EQ(overview["daily_trend"][0]["date"], "2026-02-26");
    EXPECT_EQ(overview["top_pages"][0]["page_path"], "/");
    EXPECT_EQ(overview["top_articles"].size(), 3u);
    ASSERT_EQ(overview["underperforming"].size(), 1u);
    EXPECT_EQ(overview["underperforming"][0]["article_id"], fresh);

    const Json& changes = overview["position_changes"];
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0]["article_id"], up);
    EXPECT_EQ(changes[0]["change"], 3.6);
    EXPECT_EQ(changes[1]["article_id"], down);
    EXPECT_EQ(changes[1]["current_position"], 9.3);
    EXPECT_EQ(changes[1]["change"], -4.3);
    EXPECT_EQ(changes[2]["article_id"], fresh);
    EXPECT_TRUE(changes[2]["previous_position"].is_null());
    EXPECT_TRUE(changes[2]["change"].is_null());

    const Json blank = value("analytics_overview", {{"siteId", site().value}, {"days", 0}});
    EXPECT_EQ(blank["days"], 30);
    EXPECT_EQ(blank["summary"]["total_pageviews"], 0);
    EXPECT_EQ(blank["position_changes"], Json::array());
}

TEST_F(Reports, ArticleTotalsItsQueriesAcrossDays) {
    const SiteId s = site();
    const int64_t c = cluster(s, "Shoes");
    const int64_t a = article(s, "runners", c);
    metric(s, a, "/runners", "2026-03-04", 5);
    metric(s, a, "/runners", "2026-03-03", 7);
    metric(s, a, "/runners", "2026-03-02", 1);
    run_sql(*db, "UPDATE analytics_metrics SET search_queries=?1 WHERE date='2026-03-04'",
            {R"([{"query":"boots","clicks":3,"impressions":10,"position":2,"ctr":30},)"
             R"({"query":"shoes","clicks":3,"impressions":40,"position":4.0,"ctr":7.5}])"});
    run_sql(
        *db, "UPDATE analytics_metrics SET search_queries=?1 WHERE date='2026-03-03'",
        {R"([{"query":"shoes","clicks":2,"impressions":10,"position":6.0,"ctr":20.0},{"clicks":9}])"});
    run_sql(*db, "UPDATE analytics_metrics SET search_queries='not json' WHERE date='2026-03-02'");

    const Json report = value("analytics_article", {{"articleId", a}, {"days", 14}});
    EXPECT_EQ(report["days"], 90);
    EXPECT_EQ(report["article"]["cluster_name"], "Shoes");
    EXPECT_EQ(report["summary"]["total_pageviews"], 13);
    ASSERT_EQ(report["daily"].size(), 3u);
    EXPECT_EQ(report["daily"][0]["date"], "2026-03-04");
    EXPECT_FALSE(report["daily"][0].contains("search_queries"));
    EXPECT_EQ(
        report["queries"],
        Json::parse(R"([{"clicks":5,"ctr":13.75,"impressions":50,"position":5.0,"query":"shoes"},)"
                    R"({"clicks":3,"ctr":30.0,"impressions":10,"position":2.0,"query":"boots"}])"));
    EXPECT_EQ(error("analytics_article", {{"articleId", 999}}), "article not found");
}

TEST(AnalyticsRows, BuildersRoundHalvesAwayFromZero) {
    std::unordered_map<int64_t, double> previous;
    map_previous_positions(std::vector<Json>{Json{{"article_id", nullptr}, {"prev_position", 1.0}},
                                             Json{{"article_id", 3}, {"prev_position", "2"}},
                                             Json{{"article_id", 4}, {"prev_position", 9.0}},
                                             Json{{"article_id", 4}, {"prev_position", 6.0}}},
                           previous);
    EXPECT_EQ(previous, (std::unordered_map<int64_t, double>{{4, 6.0}}));
    const auto changes = build_position_changes(
        std::vector<Json>{Json{{"article_id", 4}, {"current_position", 4.25}, {"title", "T"}},
                          Json{{"current_position", 1}}},
        previous);
    EXPECT_EQ(
        json_dump(changes[0]),
        R"({"article_id":4,"change":1.8,"current_position":4.3,"previous_position":6.0,"slug":null,"title":"T"})");
    EXPECT_EQ(changes[1]["article_id"], 0);

    const auto sc =
        read_search_console_rows(std::vector<Json>{Json{{"keys", {"https://d.test/a/b/?q#f"}},
                                                        {"clicks", "3"},
                                                        {"impressions", 1e30},
                                                        {"position", 4.125},
                                                        {"ctr", 0.5}},
                                                   Json::object()});
    EXPECT_EQ(sc[0].page_path, "/a/b/");
    EXPECT_EQ(sc[0].clicks, 0);
    EXPECT_EQ(sc[0].impressions, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(sc[0].position, 4.13);
    EXPECT_EQ(sc[0].ctr, 50.0);
    EXPECT_EQ(sc[1].page_path, "/");

    for (const auto& [text, path] : std::vector<std::pair<std::string, std::string>>{
             {"https://d.test", "/"}, {"/a/b?x#y", "/a/b"}, {"a/b", "/"}, {"", "/"}})
        EXPECT_EQ(page_path_of_url(text), path) << text;
}

} // namespace
} // namespace qv::testing
