// The metric sync against fakes of both reporting APIs: pairing, the row values, page matching,
// the sync state, the daily re-sync interval and the start-up repair of an interrupted sync.

#include "analytics/sync.h"

#include <gtest/gtest.h>

#include "analytics/analytics_fixture.h"
#include "analytics/metric_rows.h"
#include "workflows/daily_jobs.h"

namespace qv::testing {
namespace {

// Builds one row as the GA4 report returns it: the date first, then the page path, then the metric
// values as strings. Their order must follow the metrics asked for in the request: page views,
// sessions, users, average duration, bounce rate, conversions.
Json ga4_row(const std::string& date, const std::string& path, std::vector<std::string> values) {
    Json metrics = Json::array();
    for (auto& v : values) metrics.push_back(Json{{"value", v}});
    return Json{{"dimensionValues", {Json{{"value", date}}, Json{{"value", path}}}},
                {"metricValues", metrics}};
}

// The second key is a date in the page-by-day answer and a search phrase in the page-by-query
// answer. Position comes before click rate in the parameters, so swapped arguments would compile
// unnoticed.
Json sc_row(const std::string& page, const std::string& second, double clicks, double impressions,
            double position, double ctr) {
    return Json{{"keys", {page, second}},
                {"clicks", clicks},
                {"impressions", impressions},
                {"position", position},
                {"ctr", ctr}};
}

using Sync = AnalyticsTest;

TEST_F(Sync, BothSourcesOfOnePageAndDayBecomeOneRowAndSearchOnlyRowsGetZeroGa4Columns) {
    const SiteId s = connected_site("d.test");
    const int64_t post = article(s, "my-post");
    // Only the first and last rows survive. A date with dashes is not in the expected form, and 30
    // February does not exist, while 29 February 2024 is a real leap day.
    google.ga4_answers(
        "123",
        json_answer(Json{
            {"rows",
             {ga4_row("20240229", "/blog/my-post/", {"12.9", "7", "5", "63.456", "0.45678", "2"}),
              ga4_row("2024-02-29", "/dropped", {"1", "1", "1", "1", "0", "0"}),
              ga4_row("20240230", "/dropped-too", {"1", "1", "1", "1", "0", "0"}),
              ga4_row("20240301", "/", {"abc", "", "3", "x", "0.5", "1"})}}}));
    // The first answer holds rows per page and day, the second rows per page and query. The
    // addresses differ in query string and www on purpose: both must be reduced to the bare path
    // before rows can be paired.
    google.search_console_answers(
        "sc-domain%3Ad.test",
        json_answer(
            Json{{"rows",
                  {sc_row("https://d.test/blog/my-post/?utm=1", "2024-02-29", 4, 90, 7.456, 0.0523),
                   sc_row("https://www.d.test/only-search", "2024-02-28", 1, 10, 3, 0.1),
                   sc_row("https://d.test/only-search", "2024-02-28", 2, 20, 4, 0.1)}}}),
        json_answer(Json{{"rows",
                          {sc_row("https://d.test/blog/my-post/", "shoes", 3, 40, 4.0, 0.075),
                           Json{{"keys", {"https://d.test/blog/my-post/"}}, {"clicks", 1}}}}}));

    auto summary = sync_analytics_metrics(
        *db, new_google_client(default_data_api_base(), default_webmasters_base(), clock), s);
    ASSERT_TRUE(summary.ok()) << summary.error();
    // Four upserts give three stored rows: one merged, one for the home page, and two for
    // /only-search that land on the same path and day.
    EXPECT_EQ(
        json_dump(*summary),
        R"({"ga4_rows":2,"matched":1,"sc_error":null,"sc_rows":3,"sc_status":"ok",)"
        R"("sc_url_configured":"auto:d.test","sc_url_used":"sc-domain:d.test","upserted":4})");

    const auto stored = rows("SELECT * FROM analytics_metrics ORDER BY date, page_path");
    ASSERT_EQ(stored.size(), 3u);
    const Json& merged = stored[1]; // 2024-02-29 /blog/my-post/
    EXPECT_EQ(merged["page_path"], "/blog/my-post/");
    EXPECT_EQ(merged["article_id"], post);
    // The numbers are converted on the way in: 12.9 views are cut to 12, the rate 0.45678 becomes
    // the percentage 45.68, and the click rate 0.0523 becomes 5.23.
    EXPECT_EQ(merged["pageviews"], 12);
    EXPECT_EQ(merged["avg_session_duration"], 63.46);
    EXPECT_EQ(merged["bounce_rate"], 45.68);
    EXPECT_EQ(merged["conversions"], 2);
    EXPECT_EQ(merged["clicks"], 4);
    EXPECT_EQ(merged["impressions"], 90);
    EXPECT_EQ(merged["avg_position"], 7.46);
    EXPECT_EQ(merged["ctr"], 5.23);
    // The second query row had one key and no impressions, position or click rate. It is kept with
    // a null query and zeros rather than dropped.
    EXPECT_EQ(merged["search_queries"],
              R"([{"clicks":3,"ctr":7.5,"impressions":40,"position":4.0,"query":"shoes"},)"
              R"({"clicks":1,"ctr":0.0,"impressions":0,"position":0.0,"query":null}])");

    const Json& search_only = stored[0]; // the later of the two rows of one path and day wins
    EXPECT_EQ(search_only["page_path"], "/only-search");
    EXPECT_EQ(search_only["pageviews"], 0);
    EXPECT_EQ(search_only["bounce_rate"], 0.0);
    EXPECT_EQ(search_only["clicks"], 2);
    EXPECT_TRUE(search_only["article_id"].is_null());
    // No query row named this page, so the column is null and not an empty list.
    EXPECT_TRUE(search_only["search_queries"].is_null());

    const Json& home = stored[2]; // "/" never matches; unreadable numbers are 0
    EXPECT_EQ(home["page_path"], "/");
    EXPECT_TRUE(home["article_id"].is_null());
    EXPECT_EQ(home["pageviews"], 0);
    EXPECT_EQ(home["users"], 3);
    EXPECT_EQ(home["clicks"], 0);
    // Without a Search Console row the clicks are 0 but the position is null, because a position
    // of 0 would read as a real ranking.
    EXPECT_TRUE(home["avg_position"].is_null());

    const Json ga4 = settings(s)["ga4"];
    EXPECT_EQ(ga4["sync_status"], "ok");
    EXPECT_EQ(ga4["last_synced_at"], "2026-03-05T10:15:30+00:00");
    EXPECT_EQ(ga4["last_sync"], *summary);
    EXPECT_TRUE(ga4["last_error"].is_null());

    // The report asks for the seven full days before today.
    auto report = google.requests_to("/v1beta/properties/123:runReport").back();
    // From 26 February to 4 March 2026 is seven days, both ends included. The limit is sent as a
    // string, and the order of the metrics decides which value in a row is which.
    EXPECT_EQ(
        report.body,
        R"({"dateRanges":[{"endDate":"2026-03-04","startDate":"2026-02-26"}],)"
        R"("dimensions":[{"name":"date"},{"name":"pagePath"}],"limit":"10000","metrics":)"
        R"([{"name":"screenPageViews"},{"name":"sessions"},{"name":"totalUsers"},)"
        R"({"name":"averageSessionDuration"},{"name":"bounceRate"},{"name":"conversions"}]})");

    // A second run on the same day updates the same rows.
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(
        sync_analytics_metrics(
            *db, new_google_client(default_data_api_base(), default_webmasters_base(), clock), s)
            .ok());
    // The unchanged count rules out new inserts, and the later updated_at below proves that the
    // existing row was written again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM analytics_metrics"), 3);
    EXPECT_EQ(one("SELECT updated_at FROM analytics_metrics WHERE page_path='/'")["updated_at"],
              "2026-03-05 11:15:30");
}

TEST_F(Sync, PagesMatchBySlugThenLastSegmentThenStoredLink) {
    const SiteId s = site();
    const SiteId other = site("o.test");
    const int64_t whole = article(s, "guides/tents");
    // Two articles share this slug, and the lower id has to win so that the match does not depend
    // on row order.
    const int64_t last_low = article(s, "boots");
    article(s, "boots"); // same slug, higher id
    // This article has no slug, so only its stored link can match. The link ends in a slash and
    // the tested path does not, which must make no difference.
    const int64_t linked =
        article(s, "", std::nullopt, "informational", "https://d.test/archive/2023/stoves-review/");
    article(s, "", std::nullopt, "informational", ""); // empty link is never matched
    // The slug exists only on the other site, so /lamps/ has to stay unmatched here.
    article(other, "lamps");
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"/guides/tents/", whole},
        {"/shop/boots", last_low},
        {"/archive/2023/stoves-review", linked},
        {"/lamps/", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"/unknown", std::nullopt},
    };
    // The matcher works on a lock the caller already holds, so one lock covers the whole loop.
    auto held = db->lock();
    for (const auto& [path, id] : cases)
        EXPECT_EQ(match_page_to_article(held, s, path), id) << path;
}

TEST_F(Sync, TheTaskRecordsAFailureAndTheCommandRefusesUnconnectedSites) {
    const SiteId s = connected_site("");
    google.ga4_answers("123", json_answer(Json{{"error", {{"message", "quota"}}}}, 429));
    // The command returns null at once and only marks the sync as running. The request to Google
    // happens later, when the queued task is run.
    EXPECT_EQ(value("analytics_sync", {{"siteId", s.value}}), Json());
    EXPECT_EQ(settings(s)["ga4"]["sync_status"], "running");
    const int changed = app.data_changed();
    EXPECT_EQ(app.run_tasks(), 1);
    EXPECT_EQ(app.data_changed(), changed + 1);
    EXPECT_EQ(settings(s)["ga4"]["sync_status"], "failed");
    EXPECT_EQ(settings(s)["ga4"]["last_error"], "Google API error (429): quota");
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE message='Analytics sync failed (site " +
                    std::to_string(s.value) + "): Google API error (429): quota'"),
              1);
    // A failed report leaves no metric rows behind; the failure shows only in the settings and the
    // log.
    EXPECT_EQ(count("SELECT COUNT(*) FROM analytics_metrics"), 0);

    EXPECT_EQ(error("analytics_sync", {{"siteId", site().value}}),
              "GA4 is not connected for this site.");

    // Without a Search Console site and without a domain, Search Console is not asked.
    google.ga4_answers("123", json_answer(Json::object()));
    // The earlier failure does not block a new sync. An empty JSON object counts as a report
    // without rows, not as an error.
    value("analytics_sync", {{"siteId", s.value}});
    app.run_tasks();
    EXPECT_EQ(settings(s)["ga4"]["last_sync"]["sc_status"], "not_configured");
    EXPECT_EQ(settings(s)["ga4"]["last_sync"]["sc_url_configured"], "auto:none");
    EXPECT_EQ(google.requests_to("/webmasters/").size(), 0u);
}

TEST_F(Sync, DailyJobResyncsOnlyAfterMoreThan72000Seconds) {
    const SiteId s = connected_site("");
    google.ga4_answers("123", json_answer(Json::object()));
    auto services = program_setup().services;
    // The lock ends with the lambda, so it is free again before the daily jobs run. A failed
    // assertion in here leaves only the lambda, not the test.
    auto set_last_sync = [&](TimePoint at) {
        auto held = db->lock();
        auto stored = read_site_settings(held, s);
        (*stored)["ga4"]["last_synced_at"] = rfc3339_utc(at);
        ASSERT_TRUE(write_site_settings(held, s, *stored).ok());
    };
    // 72000 seconds are 20 hours. Exactly that age is not yet due; one second more is.
    const struct {
        int seconds;
        bool due;
    } cases[] = {{72000, false}, {72001, true}};
    for (const auto& c : cases) {
        set_last_sync(clock.utc_now() - std::chrono::seconds(c.seconds));
        // The fake keeps the requests of earlier rounds, so each round compares the count before
        // and after.
        const size_t reports = google.requests_to("/v1beta/").size();
        std::optional<std::string> ran_on;
        // Every round gets its own day name and an empty ran_on, so the previous round's day
        // marker cannot hold this one back.
        run_daily_jobs(app, *db, *services, "day-" + std::to_string(c.seconds), ran_on);
        EXPECT_EQ(google.requests_to("/v1beta/").size() - reports, c.due ? 1u : 0u) << c.seconds;
    }
    EXPECT_EQ(settings(s)["ga4"]["last_synced_at"], rfc3339_utc(clock.utc_now()));
}

TEST(SyncRepair, ARunningSyncLeftByAClosedAppBecomesFailedAtStart) {
    TempFolder dir;
    ManualClock clock;
    // The value is itself JSON text with quotes, so it also shows that rewriting the settings
    // keeps the escaping intact.
    const std::string key = "{\"client_email\":\"a@b.c\"}";
    {
        // The inner block destroys the store before it is opened again. The second opening is the
        // one that finds the running state.
        auto db = open_store(dir.path(), clock);
        ASSERT_TRUE(db.ok());
        // Site C holds settings that are not JSON. The next opening must still succeed despite
        // them.
        run_sql(**db, "INSERT INTO sites (name, settings) VALUES ('A', ?1), ('B', ?2), ('C', 'x')",
                {Json{{"ga4", {{"sync_status", "running"}, {"credentials", key}}}}.dump(),
                 Json{{"ga4", {{"sync_status", "ok"}}}}.dump()});
    }
    auto db = open_store(dir.path(), clock);
    ASSERT_TRUE(db.ok());
    auto held = (*db)->lock();
    auto a = read_site_settings(held, SiteId(1));
    EXPECT_EQ((*a)["ga4"]["sync_status"], "failed");
    EXPECT_EQ((*a)["ga4"]["last_error"], "Interrupted because the app was closed.");
    // The repair changes the status and the error text and must leave the other GA4 settings
    // alone.
    EXPECT_EQ((*a)["ga4"]["credentials"], key);
    EXPECT_EQ((*read_site_settings(held, SiteId(2)))["ga4"]["sync_status"], "ok");
}

} // namespace
} // namespace qv::testing
