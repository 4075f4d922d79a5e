// The background loop's cycle and the daily jobs, on a manual clock: no test waits.

#include "store/store_fixture.h"
#include "workflows/background_loop.h"

namespace qv::testing {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Runs the background loop against a real store with fake services and a manual clock. A test sets
// up rows, settings and the fakes' answers, then drives the loop either through run_cycle(), which
// does one cycle's steps without the pause, or through cycles(), where every cycle moves the clock
// by its pause. It then reads back what the fakes recorded, the stored rows and the number of
// data-changed events. The daily jobs come due in the first cycle of a fresh store, so a test of
// another step marks them as done before it starts.
class LoopTest : public StoreTest {
protected:
    LoopTest() : loop(app, db, services) {}

    // The upsert lets a test set the same key again: the second call replaces the value instead of
    // breaking the unique key.
    void setting(const std::string& key, const std::string& value) {
        sql("INSERT INTO settings (key, value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET "
            "value=?2",
            {key, value});
    }
    // Marks today's daily jobs as done, so a test of another step sees only that step.
    void daily_jobs_done() { setting("daily_jobs_date", local_date(clock.utc_now(), 0)); }
    // Runs `n` cycles through the loop itself, pauses included.
    void cycles(int n) {
        // The condition counts down as it is asked: with n = 3 it sees 3, 2 and 1, then ends the
        // run at 0.
        int left = n;
        loop.run([&] { return left-- > 0; });
    }

    // Being a member of the derived class, the loop is built after the app, store and services of
    // the base and destroyed before them.
    BackgroundLoop loop;
};

TEST_F(LoopTest, AWriteAheadLogRemovedWhileRunningIsMendedAndLoggedOnTheNextCycle) {
    daily_jobs_done();
    const std::filesystem::path wal = dir.path() / "quorvane.db-wal";
    add_site();
    // remove() returns false when there is no such file, so this also proves that adding the site
    // had left a log to lose.
    ASSERT_TRUE(std::filesystem::remove(wal));
    loop.run_cycle();
    const auto mended = [&] {
        // The doubled quote is SQL's escape for the apostrophe, and the second % stands for the
        // folder path, which differs from run to run.
        return count("SELECT COUNT(*) FROM logs WHERE message LIKE 'The database''s write-ahead "
                     "log %quorvane.db-wal was removed or replaced while the program ran; its "
                     "writes were saved into the database and a new log was started.'");
    };
    EXPECT_EQ(mended(), 1);
    EXPECT_TRUE(std::filesystem::exists(wal));
    // The new log is the one in use: the next cycle finds nothing to mend.
    loop.run_cycle();
    EXPECT_EQ(mended(), 1);
}

TEST_F(LoopTest, EveryCycleBeginsWithA30SecondPause) {
    daily_jobs_done();
    // Without open items the loop would not sync at all, and there would be no time to measure.
    fakes.publishing->open_items = true;
    TimePoint start = clock.utc_now();
    cycles(1);
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(fakes.publishing->syncs.size(), 1u);
    // The sync is stamped 30 seconds after the start, so the pause comes before the cycle's work,
    // not after it.
    EXPECT_EQ(fakes.publishing->syncs[0] - start, seconds(30));
    EXPECT_EQ(clock.slept(), seconds(30));
    cycles(3);
    // slept() adds up over the whole test: 30 seconds from the first run and 3 x 30 from this one.
    EXPECT_EQ(clock.slept(), seconds(120));
}

TEST_F(LoopTest, FailingQueueSync_IsTriedAtMostEvery300Seconds) {
    daily_jobs_done();
    fakes.publishing->open_items = true;
    fakes.publishing->sync_result = Error("service down");
    TimePoint start = clock.utc_now();
    cycles(22); // 660 seconds
    std::vector<seconds> at;
    for (TimePoint t : fakes.publishing->syncs)
        at.push_back(std::chrono::duration_cast<seconds>(t - start));
    // Cycles fall at 30, 60, 90 seconds and so on. After the attempt at 30 the next one allowed is
    // at 330, in the 11th cycle, then at 630 in the 21st; the 22nd, at 660, is too early again.
    EXPECT_EQ(at, (std::vector<seconds>{seconds(30), seconds(330), seconds(630)}));
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(LoopTest, QueueSync_OnlyWithOpenItemsAndAnnouncedOnlyWhenSomethingChanged) {
    daily_jobs_done();
    cycles(20);
    EXPECT_TRUE(fakes.publishing->syncs.empty());
    fakes.publishing->open_items = true;
    // A sync that succeeds with a count of 0 changed nothing, so it must not raise an event.
    fakes.publishing->sync_result = uint64_t{0};
    cycles(1);
    EXPECT_EQ(fakes.publishing->syncs.size(), 1u); // no earlier attempt: at once
    EXPECT_EQ(app.data_changed(), 0);
    // run_cycle() does not pause, so the clock is moved by hand. Exactly 300 seconds since the
    // last attempt is already enough.
    clock.advance(seconds(300));
    fakes.publishing->sync_result = uint64_t{2};
    loop.run_cycle();
    EXPECT_EQ(fakes.publishing->syncs.size(), 2u);
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(LoopTest, StuckWritesOlderThan30MinutesGoBackToPendingUnlessTheirRunIsLive) {
    daily_jobs_done();
    SiteId site = add_site();
    auto stuck = [&](const char* status, int minutes_ago) {
        BriefId id = add_brief(site, status);
        // The error text and the retry count get recognizable values, to show that going back to
        // pending leaves both alone and does not use up an attempt.
        sql("UPDATE briefs SET started_at=?1, error='kept', retry_count=2 WHERE id=?2",
            {sqlite_datetime(clock.utc_now() - minutes(minutes_ago)), id});
        return id;
    };
    // The ages sit on both sides of the limit: 31 and 45 minutes are too old, 29 is not. The brief
    // at 90 minutes is held back only by its live run, and the failed one because its status is
    // not one of writing.
    BriefId old_check = stuck("quality_check", 31);
    BriefId old_writing = stuck("writing", 45);
    BriefId old_rewriting = stuck("rewriting", 31);
    BriefId young = stuck("writing", 29);
    BriefId live = stuck("writing", 90);
    BriefId failed = stuck("failed", 90);
    BriefId never_started = add_brief(site, "writing");
    // The claim is kept in a variable so that it is still held while the cycle runs.
    auto claim = db->live_runs().claim(live);
    loop.run_cycle();
    for (BriefId id : {old_check, old_writing, old_rewriting}) {
        Json row = one("SELECT status, error, retry_count FROM briefs WHERE id=?1", {id});
        EXPECT_EQ(row["status"], "pending") << id.value;
        EXPECT_EQ(row["error"], "kept");
        EXPECT_EQ(row["retry_count"], 2);
    }
    EXPECT_EQ(brief_status(young), "writing");
    EXPECT_EQ(brief_status(live), "writing");
    EXPECT_EQ(brief_status(failed), "failed");
    // The test gave this brief no start time, and with no age to measure it is left as it is.
    EXPECT_EQ(brief_status(never_started), "writing");
    // The reset is silent: neither an event nor a log line comes from it.
    EXPECT_EQ(app.data_changed(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 0);
}

TEST_F(LoopTest, AutomaticWritingIsOnOnlyForExactlyOne) {
    daily_jobs_done();
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    // The value is compared as exact text, so "1 " with its trailing space does not count as on.
    for (const char* value : {"true", "yes", "", "1 "}) {
        setting("auto_generate", value);
        loop.run_cycle();
        EXPECT_TRUE(fakes.generation->generated.empty()) << value;
    }
    setting("auto_generate", "1");
    loop.run_cycle();
    EXPECT_EQ(fakes.generation->generated, std::vector<BriefId>{brief});
}

TEST_F(LoopTest, FailedBriefsAreRetriedTenMinutesAfterTheirStartWhileAttemptsRemain) {
    daily_jobs_done();
    setting("auto_generate", "1");
    SiteId site = add_site();
    auto failed = [&](int retry_count, int minutes_ago) {
        BriefId id = add_brief(site, "failed");
        // The far-off scheduled_at keeps a brief that returns to pending from being due for
        // writing in the same cycle, which would hide the status checked below.
        sql("UPDATE briefs SET retry_count=?1, started_at=?2, error='boom', "
            "scheduled_at='2099-01-01T00:00:00+00:00' WHERE id=?3",
            {retry_count, sqlite_datetime(clock.utc_now() - minutes(minutes_ago)), id});
        return id;
    };
    // Each of the other two differs from this brief in one value: three attempts used instead of
    // one, or 9 minutes since the start instead of 11.
    BriefId retried = failed(1, 11);
    BriefId exhausted = failed(3, 11);
    BriefId too_soon = failed(1, 9);
    loop.run_cycle();
    Json row = one("SELECT status, retry_count, error FROM briefs WHERE id=?1", {retried});
    EXPECT_EQ(row["status"], "pending");
    // The retry is counted when the brief goes back to pending, from 1 to 2, and the old error
    // text stays.
    EXPECT_EQ(row["retry_count"], 2);
    EXPECT_EQ(row["error"], "boom");
    EXPECT_EQ(brief_status(exhausted), "failed");
    EXPECT_EQ(brief_status(too_soon), "failed");

    setting("auto_retry", "false"); // only "0" switches retrying off
    // Only the status is put back. The start time is still 11 minutes ago and the count of 2
    // leaves an attempt, so the brief qualifies again.
    sql("UPDATE briefs SET status='failed' WHERE id=?1", {retried});
    loop.run_cycle();
    EXPECT_EQ(brief_status(retried), "pending");
    setting("auto_retry", "0");
    sql("UPDATE briefs SET status='failed' WHERE id=?1", {retried});
    loop.run_cycle();
    EXPECT_EQ(brief_status(retried), "failed");
}

TEST_F(LoopTest, DueScheduledArticlesArePublishedUnlessTheBlogPluginOrTheQueueHasThem) {
    daily_jobs_done();
    // Most articles below are due at exactly the current time, which shows that a publish time
    // equal to now counts as reached.
    std::string now = rfc3339_utc(clock.utc_now());
    auto article_on = [&](const std::string& settings, int active, const std::string& publish_at) {
        SiteId site = add_site("S", settings, active);
        ArticleId id = add_article(site, "scheduled");
        sql("UPDATE articles SET publish_at=?1 WHERE id=?2", {publish_at, id});
        return id;
    };
    ArticleId laravel = article_on("{\"platform\":\"laravel\"}", 1, now);
    ArticleId shopify = article_on("{\"platform\":\"shopify\"}", 1, "2026-03-01T00:00:00+00:00");
    // An inactive site does not hold back an article that is already scheduled.
    ArticleId custom_inactive = article_on("{\"platform\":\"custom\"}", 0, now);
    ArticleId plugin = article_on("{\"platform\":\"wordpress\"}", 1, now);
    // Settings that name no platform are treated like the blog plugin's.
    ArticleId plugin_by_default = article_on("{}", 1, now);
    for (ArticleId held : {plugin, plugin_by_default})
        sql("UPDATE articles SET wordpress_post_id='7' WHERE id=?1", {held});
    // A blog-plugin article that no post holds yet (its first send failed) is sent again.
    ArticleId unsent = article_on("{\"platform\":\"wordpress\"}", 1, now);
    article_on("{\"platform\":\"laravel\"}", 1, "2026-03-05T10:15:30.001+00:00"); // not yet
    // A leased queue item means the queue has the article, so the loop keeps off it. The returned
    // item further down no longer holds its article, and the loop sends that one itself.
    ArticleId queued = article_on("{\"platform\":\"laravel\"}", 1, now);
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES (?1, 1, 'r', "
        "'leased')",
        {queued});
    ArticleId returned = article_on("{\"platform\":\"laravel\"}", 1, now);
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES (?1, 1, 'r', "
        "'returned')",
        {returned});
    loop.run_cycle();
    // The order is that of creation, not of publish time: the shopify article has been due since 1
    // March but comes second.
    EXPECT_EQ(fakes.publishing->published,
              (std::vector<ArticleId>{laravel, shopify, custom_inactive, unsent, returned}));
    // The blog plugin publishes its own; the loop only has them recorded.
    EXPECT_EQ(fakes.publishing->recorded, (std::vector<ArticleId>{plugin, plugin_by_default}));
    // One event covers the whole step, however many articles were sent.
    EXPECT_EQ(app.data_changed(), 1);

    fakes.publishing->published.clear();
    fakes.publishing->publish_ok = false; // failures are dropped and tried again next cycle
    loop.run_cycle();
    // The fake leaves the articles scheduled, so all five are due again, and a failure on one does
    // not keep the others from being tried.
    EXPECT_EQ(fakes.publishing->published.size(), 5u);
    // This list was not cleared: two from the first cycle and the same two again. Neither the
    // recording nor the failed sends raise another event.
    EXPECT_EQ(fakes.publishing->recorded.size(), 4u);
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(LoopTest, OneBriefPerCycle_AnnouncedBeforeAndAfterWriting) {
    daily_jobs_done();
    setting("auto_generate", "1");
    SiteId site = add_site();
    BriefId first = add_brief(site);
    BriefId second = add_brief(site);
    // A value no event count can have, so the check below also proves that the writer was called.
    int events_during = -1;
    fakes.generation->run = [&](Db& d, BriefId id) -> Result<ArticleId> {
        events_during = app.data_changed();
        // The writer itself moves the brief out of pending, so the next cycle goes on to the
        // second brief instead of taking this one again.
        EXPECT_TRUE(set_brief_status(d, id, BriefStatus::Failed, std::string("model down")).ok());
        return Error("model down");
    };
    loop.run_cycle();
    EXPECT_EQ(fakes.generation->generated, std::vector<BriefId>{first});
    EXPECT_EQ(events_during, 1);
    EXPECT_EQ(app.data_changed(), 2);
    // The publish decision is asked only for a finished article, and a failed run has none.
    EXPECT_TRUE(fakes.generation->decisions.empty());
    loop.run_cycle();
    EXPECT_EQ(fakes.generation->generated, (std::vector<BriefId>{first, second}));
}

TEST_F(LoopTest, FinishedArticleIsSentOnlyWhenThePublishDecisionSaysYes) {
    daily_jobs_done();
    setting("auto_generate", "1");
    SiteId site = add_site();
    add_brief(site);
    add_brief(site);
    fakes.generation->run = [](Db& d, BriefId id) -> Result<ArticleId> {
        EXPECT_TRUE(set_brief_status(d, id, BriefStatus::Approved).ok());
        // The article number is derived from the brief's, so the brief behind a sent article can
        // be told: brief 2 gives article 102.
        return ArticleId(100 + id.value);
    };
    fakes.generation->decision = false;
    loop.run_cycle();
    EXPECT_TRUE(fakes.publishing->published.empty());
    // The events before and after writing come even when the article is not sent.
    EXPECT_EQ(app.data_changed(), 2);
    fakes.generation->decision = true;
    loop.run_cycle();
    // Only the second brief's article goes out; the one refused in the first cycle is not offered
    // again here.
    EXPECT_EQ(fakes.publishing->published, std::vector<ArticleId>{ArticleId(102)});
}

TEST_F(LoopTest, NothingToPick_NoEventAndNoWriting) {
    daily_jobs_done();
    setting("auto_generate", "1");
    loop.run_cycle();
    EXPECT_TRUE(fakes.generation->generated.empty());
    EXPECT_EQ(app.event_count(), 0u);
}

TEST_F(LoopTest, ABriefWhoseRunIsLiveIsNotWrittenAgain) {
    daily_jobs_done();
    setting("auto_generate", "1");
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    auto claim = db->live_runs().claim(brief); // "Write now" took it a moment ago
    loop.run_cycle();
    EXPECT_TRUE(fakes.generation->generated.empty());
}

TEST_F(LoopTest, AStepThatThrowsDoesNotStopTheCycle) {
    daily_jobs_done();
    setting("auto_generate", "1");
    // Only this one call throws; the rest of the fake works as usual.
    struct ThrowingQueue : FakePublishing {
        bool count_queue_items(Db&) override { throw std::runtime_error("bug in the queue"); }
    };
    auto s = fakes.services();
    s->publishing = std::make_shared<ThrowingQueue>();
    // The fixture's loop already has its own services, so a second loop is built around the
    // changed bundle.
    BackgroundLoop faulty(app, db, s);
    SiteId site = add_site();
    BriefId brief = add_brief(site);
    faulty.run_cycle();
    // Writing still happens in the very cycle in which the queue step threw.
    EXPECT_EQ(fakes.generation->generated, std::vector<BriefId>{brief});
}

TEST_F(LoopTest, DailyJobs_RunOncePerLocalDate) {
    loop.run_cycle();
    EXPECT_EQ(fakes.overlap->sweeps, 1);
    EXPECT_EQ(fakes.prices->runs, std::vector<bool>{false});
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='daily_jobs_date'")["value"], "2026-03-05");
    EXPECT_EQ(app.data_changed(), 1); // once, although no job did anything
    loop.run_cycle();
    EXPECT_EQ(fakes.overlap->sweeps, 1);
    EXPECT_EQ(app.data_changed(), 1);

    // Ten seconds before midnight it is still the stored date, so nothing runs. The 15 seconds
    // added next lead to 00:00:05 on the 6th.
    clock.set_utc(*parse_rfc3339("2026-03-05T23:59:50Z"));
    loop.run_cycle();
    EXPECT_EQ(fakes.overlap->sweeps, 1);
    clock.advance(seconds(15)); // past UTC midnight
    loop.run_cycle();
    EXPECT_EQ(fakes.overlap->sweeps, 2);
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='daily_jobs_date'")["value"], "2026-03-06");
}

TEST_F(LoopTest, DailyJobs_FollowTheLocalDate) {
    clock.set_utc(*parse_rfc3339("2026-03-05T22:30:00Z"));
    clock.set_local_offset(2 * 3600); // already 00:30 on the 6th locally
    loop.run_cycle();
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='daily_jobs_date'")["value"], "2026-03-06");
    // The stored date is the 6th and the local date is now the 5th. The jobs run because the two
    // differ; the new date need not be later.
    clock.set_local_offset(0); // the date text changes back: the jobs are due again
    loop.run_cycle();
    EXPECT_EQ(fakes.overlap->sweeps, 2);
}

TEST_F(LoopTest, DailyJobs_AFailedDateWriteDoesNotRunThemEveryCycle) {
    // The trigger aborts the insert of this one key, so the date never reaches the table while
    // other settings can still be written.
    sql("CREATE TRIGGER no_date BEFORE INSERT ON settings WHEN NEW.key='daily_jobs_date' BEGIN "
        "SELECT RAISE(ABORT, 'disk full'); END");
    cycles(5);
    // With no stored date to go by, the loop must remember by itself that today's jobs have run.
    EXPECT_EQ(fakes.overlap->sweeps, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key='daily_jobs_date'"), 0);
}

TEST_F(LoopTest, DailyJobs_AnalyticsSyncOfConnectedActiveSitesOlderThan20Hours) {
    const TimePoint now = clock.utc_now();
    // The value is any JSON, so a number can stand where a time text belongs, and nullopt leaves
    // the field out altogether.
    auto site_synced = [&](std::optional<Json> last_synced_at, int active = 1) {
        Json ga4 = Json::object();
        if (last_synced_at) ga4["last_synced_at"] = *last_synced_at;
        SiteId id = add_site("S", json_dump(Json{{"ga4", ga4}}), active);
        fakes.analytics->connected.insert(id);
        return id;
    };
    SiteId h19 = site_synced(rfc3339_utc(now - hours(19)));
    // 72000 seconds are exactly 20 hours, which is not yet old enough; one millisecond more, as in
    // the next site, is.
    SiteId exactly = site_synced(rfc3339_utc(now - seconds(72000)));
    SiteId a_bit_more =
        site_synced(rfc3339_utc(now - seconds(72000) - std::chrono::milliseconds(1)));
    SiteId h20s1 = site_synced(rfc3339_utc(now - hours(20) - seconds(1)));
    // A time that is missing, unreadable or not text counts as due, while one in the future does
    // not.
    SiteId missing = site_synced(std::nullopt);
    SiteId unreadable = site_synced("yesterday");
    SiteId not_text = site_synced(12345);
    SiteId future = site_synced(rfc3339_utc(now + hours(2)));
    site_synced(std::nullopt, 0); // inactive
    SiteId unconnected = add_site("Not connected");
    fakes.analytics->failing.insert(missing);
    loop.run_cycle();
    // The failing site is listed because its sync was attempted, and the two after it show that
    // its failure does not end the pass.
    EXPECT_EQ(fakes.analytics->synced,
              (std::vector<SiteId>{a_bit_more, h20s1, missing, unreadable, not_text}));
    EXPECT_EQ(fakes.analytics->errors,
              (std::map<SiteId, std::string>{{missing, "quota exceeded"}}));
    (void)h19, (void)exactly, (void)future, (void)unconnected;
}

TEST_F(LoopTest, BareServices_LetTheLoopRunAndBackOffFromAFailingPublication) {
    // This is the bundle as it builds itself, with none of the fakes put in.
    auto standins = std::make_shared<CoreServices>();
    BackgroundLoop bare(app, db, standins);
    setting("auto_generate", "1");
    SiteId site = add_site("S", "{\"platform\":\"laravel\"}");
    BriefId brief = add_brief(site);
    ArticleId article = add_article(site, "scheduled");
    sql("UPDATE articles SET publish_at='2026-01-01T00:00:00+00:00' WHERE id=?1", {article});
    bare.run_cycle();
    // The second cycle is what shows the backing off: the article is still scheduled and due, yet
    // it must not be tried or logged again.
    bare.run_cycle();
    Json row = one("SELECT status, error FROM briefs WHERE id=?1", {brief});
    EXPECT_EQ(row["status"], "failed"); // not approved, not published
    EXPECT_EQ(one("SELECT status FROM articles WHERE id=?1", {article})["status"], "scheduled");
    // The bundle's own publisher tried the due article once and backs off from it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE message LIKE ?1",
                    {"article " + std::to_string(article.value) +
                     ": publishing failed, trying again later: %"}),
              1);
}

TEST(Startup, TheBackgroundLoopIsStartedAsOneTask) {
    // The folder is declared first and so destroyed last, after the store that has its files in
    // it.
    TempFolder dir;
    ManualClock clock;
    TestApp app(dir.path());
    auto db = open_store(dir.path(), clock);
    ASSERT_TRUE(db.ok()) << db.error();
    start_background_loop(app, *db, std::make_shared<CoreServices>());
    EXPECT_EQ(app.spawned(), 1);
    app.drop_tasks(); // it never returns
}

} // namespace
} // namespace qv::testing
