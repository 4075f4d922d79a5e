// Briefs: listing, editing and resending, with the live-run registry.

#include "store/briefs.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// The briefs are created as undated, late, undated, early, so neither ascending nor descending ids
// give the expected order.
TEST_F(StoreTest, ListBriefs_DatedFirstThenNewestUndatedWithJoinedFields) {
    SiteId site = add_site("Site");
    BriefId undated_old = add_brief(site);
    BriefId late = add_brief(site);
    BriefId undated_new = add_brief(site);
    BriefId early = add_brief(site);
    sql("UPDATE briefs SET scheduled_at='2026-03-09T09:00:00+00:00' WHERE id=?1", {late});
    sql("UPDATE briefs SET scheduled_at='2026-03-06T09:00:00+00:00' WHERE id=?1", {early});
    ArticleId article = add_article(site);
    sql("UPDATE articles SET quality_score=81.5 WHERE id=?1", {article});
    sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {article, late});
    // Two of the three checks have passed=0, so failed_checks must be 2. The order check below
    // also requires each brief once, so joining several checks must not repeat its row.
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES (?1,'a',10,0),"
        "(?1,'b',10,0),(?1,'c',90,1)",
        {article});
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status, last_error) VALUES "
        "(?1, ?2, 'r', 'failed', 'timeout')",
        {article, site});

    auto list = list_briefs(*db, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(list.ok());
    std::vector<BriefId> order;
    for (const auto& b : *list) order.emplace_back(b["id"].get<int64_t>());
    // The 6 March brief precedes the 9 March one although it was created later, so dates run
    // ascending. Undated briefs follow, the newer first.
    EXPECT_EQ(order, (std::vector<BriefId>{early, late, undated_new, undated_old}));
    const Json& with_article = (*list)[1];
    EXPECT_EQ(with_article["site_name"], "Site");
    EXPECT_EQ(with_article["quality_score"], 81.5);
    EXPECT_EQ(with_article["failed_checks"], 2);
    EXPECT_EQ(with_article["queue_status"], "failed");
    EXPECT_EQ(with_article["queue_error"], "timeout");
    EXPECT_TRUE(with_article["cluster_name"].is_null());
    // A brief without an article counts 0 failed checks, while its queue status is null.
    EXPECT_EQ((*list)[0]["failed_checks"], 0);
    EXPECT_TRUE((*list)[0]["queue_status"].is_null());
}

// Each case runs against the same three briefs. Filters combine, so a brief must pass every one
// that is given: "shoes" matches a brief of site A, and asking for it within site B finds none.
TEST_F(StoreTest, ListBriefs_Filters) {
    SiteId a = add_site("A");
    SiteId b = add_site("B");
    add_brief(a, "pending", "Best running shoes", "running shoes");
    add_brief(a, "failed", "Trail guide", "trail 100%");
    add_brief(b, "pending", "Other", "RUNNING tips");
    struct Case {
        std::optional<std::string> status;
        std::optional<SiteId> site;
        std::optional<std::string> search;
        size_t expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, 3},
        {std::nullopt, std::nullopt, std::string(""), 3}, // empty search: no filter
        {std::string(""), std::nullopt, std::nullopt, 0}, // empty status matches no brief
        {std::string("pending"), std::nullopt, std::nullopt, 2},
        {std::nullopt, a, std::nullopt, 2},
        {std::string("pending"), a, std::nullopt, 1},
        {std::nullopt, std::nullopt, std::string("running"), 2}, // ASCII case-insensitive
        {std::nullopt, std::nullopt, std::string("100%"), 1},
        {std::nullopt, std::nullopt, std::string("_rail"), 1}, // the owner's "_" is a wildcard
        {std::nullopt, b, std::string("shoes"), 0},
    };
    for (const auto& c : cases) {
        auto r = list_briefs(*db, c.status, c.site, c.search);
        ASSERT_TRUE(r.ok());
        // In the failure message "-" stands for an absent status or search, and -1 for an absent
        // site.
        EXPECT_EQ(r->size(), c.expected)
            << c.status.value_or("-") << " " << c.site.value_or(SiteId(-1)).value << " "
            << c.search.value_or("-");
    }
}

TEST_F(StoreTest, ListBriefs_AtMost500AndNotOfAMissingSite) {
    SiteId site = add_site();
    // The recursive query makes 520 briefs, 20 more than the list may return.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<520) INSERT INTO "
        "briefs (site_id, title, focus_keyword) SELECT ?1, 't', 'k' FROM n",
        {site});
    // With enforcement on, SQLite would reject a brief whose site 999 does not exist. Switching it
    // back on does not recheck rows already stored, so the orphan stays in place for the search.
    sql("PRAGMA foreign_keys=OFF");
    sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (999, 'orphan', 'k')");
    sql("PRAGMA foreign_keys=ON");
    // Searching for the orphan's own title keeps the 500-row cap out of the result. In the
    // unfiltered list, a missing orphan could simply have been cut off by the cap.
    auto all = list_briefs(*db, std::nullopt, std::nullopt, std::string("orphan"));
    ASSERT_TRUE(all.ok());
    EXPECT_TRUE(all->empty());
    auto list = list_briefs(*db, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 500u);
}

TEST_F(StoreTest, GetBrief_WithSiteNameAndThe50NewestLines) {
    SiteId site = add_site("Named");
    BriefId brief = add_brief(site);
    {
        // The braces end the life of the held lock before get_brief is called on the database
        // itself.
        auto held = db->lock();
        for (int i = 1; i <= 60; ++i) write_log(held, brief, "line " + std::to_string(i));
        write_log(held, BriefId(brief.value + 1), "another brief");
    }
    auto r = get_brief(*db, brief);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["brief"]["site_name"], "Named");
    EXPECT_EQ((*r)["brief"]["secondary_keywords"], "[]"); // JSON text stays text
    ASSERT_EQ((*r)["logs"].size(), 50u);
    EXPECT_EQ((*r)["logs"][0]["message"], "line 60");
    EXPECT_EQ((*r)["logs"][49]["message"], "line 11");
    EXPECT_EQ((*r)["logs"][0].size(), 2u);
    auto missing = get_brief(*db, BriefId(999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Brief not found");
}

// update_brief stores the edit twice: in the brief's own columns and as four keys inside the
// brief_content JSON. Both copies must agree after an edit, and content keys outside those four
// must survive it.
TEST_F(StoreTest, UpdateBrief_MirrorsFourKeysIntoTheContentAndKeepsTheRest) {
    SiteId site = add_site();
    BriefId fresh = add_brief(site);
    ASSERT_TRUE(update_brief(app, *db, fresh, "New title", "new kw", {"a", "b"}, "").ok());
    Json row = one("SELECT title, focus_keyword, secondary_keywords, brief_content FROM briefs "
                   "WHERE id=?1",
                   {fresh});
    EXPECT_EQ(row["title"], "New title");
    EXPECT_EQ(row["secondary_keywords"], "[\"a\",\"b\"]");
    // The whole object is compared, so an extra key would fail as well as a missing one. Empty
    // instructions are stored as an empty string, not left out.
    EXPECT_EQ(parse_json_member(row, "brief_content"), (Json{{"title", "New title"},
                                                             {"focus_keyword", "new kw"},
                                                             {"secondary_keywords", {"a", "b"}},
                                                             {"instructions", ""}}));
    EXPECT_EQ(app.data_changed(), 1);

    BriefId planned = add_brief(site);
    // The outline is not among the four mirrored keys and must be kept, while the old title must
    // be replaced. Writing a fresh object instead of merging would lose the outline.
    sql("UPDATE briefs SET brief_content='{\"outline\":[1,2],\"title\":\"old\"}' WHERE id=?1",
        {planned});
    ASSERT_TRUE(update_brief(app, *db, planned, "T", "K", {}, "Be brief.").ok());
    Json content = parse_json_member(one("SELECT brief_content FROM briefs WHERE id=?1", {planned}),
                                     "brief_content");
    EXPECT_EQ(content["outline"], Json::array({1, 2}));
    EXPECT_EQ(content["title"], "T");
    EXPECT_EQ(content["instructions"], "Be brief.");
    // An empty keyword list is written as an empty array, not as null or a missing key.
    EXPECT_EQ(content["secondary_keywords"], Json::array());

    EXPECT_TRUE(
        update_brief(app, *db, BriefId(999), "T", "K", {}, "").ok()); // unknown id: no error
}

TEST_F(StoreTest, DeleteBrief_LeavesItsLogLines) {
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    {
        auto held = db->lock();
        write_log(held, brief, "kept");
    }
    ASSERT_TRUE(delete_brief(app, *db, brief).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0);
    // The log line outlives its brief, so log rows may carry the id of a brief that no longer
    // exists.
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE brief_id=?1", {brief}), 1);
    // Deleting a brief that is already gone succeeds, and the count of 2 below shows that this
    // call reports a data change too.
    EXPECT_TRUE(delete_brief(app, *db, brief).ok());
    EXPECT_EQ(app.data_changed(), 2);
}

// Only what was written (or failed) goes back: a pending brief and an unknown id count for
// nothing and get no log line.
TEST_F(StoreTest, ResendBriefs_ResetsAttemptsAndAnswersTheNumberPutBack) {
    SiteId site = add_site();
    BriefId failed = add_brief(site, "failed");
    BriefId rejected = add_brief(site, "rejected");
    BriefId published = add_brief(site, "published");
    BriefId waiting = add_brief(site, "pending");
    sql("UPDATE briefs SET retry_count=3, error='boom' WHERE id IN (?1, ?2)", {failed, rejected});
    // A non-zero retry count on the pending brief would reveal an unwanted reset, since its status
    // alone would look the same either way.
    sql("UPDATE briefs SET retry_count=1 WHERE id=?1", {waiting});
    auto r = resend_briefs(app, *db, {failed, rejected, published, waiting, BriefId(999)});
    ASSERT_TRUE(r.ok());
    // Five ids go in. The pending brief and the unknown id are not counted, which leaves 3.
    EXPECT_EQ(*r, 3u);
    for (BriefId id : {failed, rejected, published}) {
        Json row = one("SELECT status, retry_count, error FROM briefs WHERE id=?1", {id});
        EXPECT_EQ(row["status"], "pending");
        EXPECT_EQ(row["retry_count"], 0);
        EXPECT_TRUE(row["error"].is_null());
    }
    EXPECT_EQ(one("SELECT retry_count FROM briefs WHERE id=?1", {waiting})["retry_count"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE message='status -> pending'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE brief_id IN (?1, 999)", {waiting}), 0);
    // The call reports one data change as a whole, not one for each brief.
    EXPECT_EQ(app.data_changed(), 1);
}

// Long lists go in chunks of one transaction each; past the stated size nothing is touched.
TEST_F(StoreTest, ResendBriefs_TakesLongListsInChunksAndRefusesOversizedOnes) {
    SiteId site = add_site();
    // 1201 is prime, so no chunk size from 2 to 1200 divides it evenly and a partly filled last
    // chunk is covered as well.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1201) "
        "INSERT INTO briefs (site_id, title, focus_keyword, status, retry_count) "
        "SELECT ?1, 'T', 'k', 'failed', 2 FROM n",
        {site});
    std::vector<BriefId> ids;
    for (const Json& row : rows("SELECT id FROM briefs ORDER BY id"))
        ids.push_back(BriefId(row["id"].get<int64_t>()));
    auto r = resend_briefs(app, *db, ids);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 1201u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE status='pending' AND retry_count=0"), 1201);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE message='status -> pending'"), 1201);

    // Setting all briefs back to failed makes them eligible again, so a refusal that still wrote
    // something would show up as a pending brief.
    sql("UPDATE briefs SET status='failed'");
    // The list repeats a single valid id, so the limit applies to the number of entries, not to
    // distinct briefs.
    std::vector<BriefId> too_many(k_max_resend_briefs + 1, ids.front());
    auto refused = resend_briefs(app, *db, too_many);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Resend at most 20000 briefs at a time.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE status='pending'"), 0);
    // The count is still 1 from the first resend: its chunks together report one change, and the
    // refused call adds none.
    EXPECT_EQ(app.data_changed(), 1);
}

// Only the stored text '0' switches resending off. Another value, even 'no', leaves it on.
TEST_F(StoreTest, ResendBriefs_DisabledOnlyByZero) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "failed");
    sql("INSERT INTO settings (key, value) VALUES ('allow_brief_resend', '0')");
    auto refused = resend_briefs(app, *db, {brief});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Resending is disabled in Settings");
    EXPECT_EQ(brief_status(brief), "failed");
    sql("UPDATE settings SET value='no' WHERE key='allow_brief_resend'");
    ASSERT_TRUE(resend_briefs(app, *db, {brief}).ok());
    EXPECT_EQ(brief_status(brief), "pending");
}

// A brief whose run is claimed in live_runs is skipped, so a resend cannot put it back to pending
// while it is being worked on. The skip is not an error: the call succeeds and answers 0.
TEST_F(StoreTest, ResendBriefs_LeavesABriefWhoseRunIsLive) {
    SiteId site = add_site();
    BriefId brief = add_brief(site, "writing");
    sql("UPDATE briefs SET retry_count=2 WHERE id=?1", {brief});
    // The claim is held in a named variable so that it is still in scope when resend_briefs runs.
    auto claim = db->live_runs().claim(brief);
    ASSERT_TRUE(claim);
    auto r = resend_briefs(app, *db, {brief});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 0u);
    Json row = one("SELECT status, retry_count FROM briefs WHERE id=?1", {brief});
    EXPECT_EQ(row["status"], "writing");
    EXPECT_EQ(row["retry_count"], 2);
}

} // namespace
} // namespace qv::testing
