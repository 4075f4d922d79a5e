// The dashboard's counts.

#include <sqlite3.h>

#include "store/briefs.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

TEST_F(StoreTest, PipelineStats_EmptyDatabaseGivesFourEmptyLists) {
    auto r = pipeline_stats(*db, std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (Json{{"briefs", Json::array()},
                        {"daily", Json::array()},
                        {"articles", Json::array()},
                        {"sites", Json::array()},
                        {"waiting_on_site", 0}}));
}

// Scheduled articles past their date that no open hosted-queue item holds wait on the website.
TEST_F(StoreTest, PipelineStats_CountsTheScheduledArticlesThatWaitOnTheWebsite) {
    const SiteId site = add_site();
    const SiteId other = add_site("Other");
    struct Case {
        SiteId site;
        const char* status;
        const char* publish_at;
        const char* queue_status; // nullptr: none
        const char* note = "";    // a failed send's
    };
    const Case cases[] = {
        {site, "scheduled", "2026-03-01T09:00:00+00:00", nullptr},    // waits
        {site, "scheduled", "2026-03-01T09:00:00+00:00", "returned"}, // waits
        {other, "scheduled", "2026-03-02T09:00:00+00:00", nullptr},   // waits, other site
        {site, "scheduled", "2026-03-01T09:00:00+00:00", "queued"},   // the queue holds it
        {site, "scheduled", "2026-04-01T09:00:00+00:00", nullptr},    // not due
        {site, "published", "2026-03-01T09:00:00+00:00", nullptr},    // done
        // Dated later, but its send failed: it waits, once, also when past its date.
        {site, "scheduled", "2026-04-01T09:00:00+00:00", nullptr, "Publishing failed: 502"},
        {other, "scheduled", "2026-03-01T09:00:00+00:00", nullptr, "Publishing failed: 502"},
        {site, "scheduled", "2026-04-01T09:00:00+00:00", "leased", "Publishing failed: 502"},
    };
    for (const Case& c : cases) {
        const ArticleId id = add_article(c.site, c.status);
        sql("UPDATE articles SET publish_at=?1, publish_note=?2 WHERE id=?3",
            {std::string(c.publish_at), std::string(c.note), id});
        if (c.queue_status)
            sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES "
                "(?1,?2,'ref',?3)",
                {id, c.site, std::string(c.queue_status)});
    }
    EXPECT_EQ((*pipeline_stats(*db, std::nullopt))["waiting_on_site"], 5);
    EXPECT_EQ((*pipeline_stats(*db, site))["waiting_on_site"], 3);
}

// The dashboard asks every few seconds: its count of the articles that wait on the website
// reads the indexes, never the bodies of the scheduled articles (which stand before the failed
// send's note in the row).
TEST_F(StoreTest, PipelineStats_CountsTheWaitingArticlesWithoutReadingTheirBodies) {
    const SiteId site = add_site();
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO articles (site_id, title, status, content, publish_at, publish_note) "
        "SELECT ?1, 'Article ' || i, 'scheduled', printf('%.40000c', 'x'), "
        "'2026-04-01T09:00:00+00:00', CASE WHEN i = 7 THEN 'Publishing failed: 502' ELSE '' "
        "END FROM n",
        {site});
    int touched = 0;
    {
        auto held = db->lock();
        int now = 0, highest = 0;
        sqlite3_db_status(held.handle(), SQLITE_DBSTATUS_CACHE_HIT, &now, &highest, 1);
        sqlite3_db_status(held.handle(), SQLITE_DBSTATUS_CACHE_MISS, &now, &highest, 1);
    }
    auto stats = pipeline_stats(*db, std::nullopt);
    {
        auto held = db->lock();
        int hits = 0, misses = 0, highest = 0;
        sqlite3_db_status(held.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
        sqlite3_db_status(held.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
        touched = hits + misses;
    }
    ASSERT_TRUE(stats.ok()) << stats.error();
    EXPECT_EQ((*stats)["waiting_on_site"], 1);
    // Testing the note on each scheduled row reads a page or more for each of the 200 (more,
    // through the bodies' overflow pages); the indexes take a few dozen.
    EXPECT_LT(touched, 60) << touched;
}

TEST_F(StoreTest, PipelineStats_CountsByStatusDayAndSite) {
    SiteId a = add_site("A");
    SiteId b = add_site("B");
    // The clock stands at 2026-03-05 10:15:30 UTC: the window is 2026-02-27 to 2026-03-05.
    auto brief_on = [&](SiteId site, const char* status, const char* created) {
        sql("INSERT INTO briefs (site_id, title, focus_keyword, status, created_at) VALUES "
            "(?1,'t','k',?2,?3)",
            {site, status, created});
    };
    brief_on(a, "published", "2026-03-04 23:59:59"); // created yesterday, published now
    brief_on(a, "pending_approval", "2026-03-04 08:00:00");
    brief_on(a, "pending", "2026-03-05 01:00:00");
    brief_on(a, "pending", "2026-02-27 00:00:00"); // six days ago: in
    brief_on(a, "pending", "2026-02-26 23:59:59"); // seven days ago: out
    brief_on(b, "published", "2026-03-05 02:00:00");
    ArticleId scored = add_article(a, "draft");
    add_article(a, "draft");
    sql("UPDATE articles SET quality_score=80 WHERE id=?1", {scored});
    add_article(b, "published");

    auto all = pipeline_stats(*db, std::nullopt);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ((*all)["daily"],
              Json::parse(R"([{"day":"2026-02-27","total":1,"published":0,"pending_approval":0},
                             {"day":"2026-03-04","total":2,"published":1,"pending_approval":1},
                             {"day":"2026-03-05","total":2,"published":1,"pending_approval":0}])"));
    EXPECT_EQ((*all)["briefs"],
              Json::parse(R"([{"status":"pending","n":3},{"status":"pending_approval","n":1},
                             {"status":"published","n":2}])"));
    EXPECT_EQ((*all)["articles"], Json::parse(R"([{"status":"draft","n":2,"avg_quality":80.0},
                             {"status":"published","n":1,"avg_quality":null}])"));

    auto only_b = pipeline_stats(*db, b);
    ASSERT_TRUE(only_b.ok());
    EXPECT_EQ((*only_b)["briefs"], Json::parse(R"([{"status":"published","n":1}])"));
    EXPECT_EQ((*only_b)["daily"].size(), 1u);
    EXPECT_EQ((*only_b)["sites"].size(), 2u); // every site whatever the filter
    Json site_a = (*only_b)["sites"][0];
    EXPECT_EQ(
        site_a,
        (Json{{"id", a}, {"name", "A"}, {"total", 5}, {"published", 1}, {"pending_approval", 1}}));
}

} // namespace
} // namespace qv::testing
