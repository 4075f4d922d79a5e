// The queue sync against the fake service: each status change acts once, unknown answers leave
// rows alone, and the list the front end shows.

#include "publish/queue_sync.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include "fakes/fake_server.h"
#include "fakes/signatures.h"
#include "publish/queue_fixture.h"

namespace qv::testing {
namespace {

// Runs sync_queue against a fake queue service and checks what each status change does to the
// stored rows. A typical test schedules an article, hands it over to the fake, changes the item's
// status there, syncs, and then compares the article, brief and queue item rows with the log lines
// and the translations sent. The number a sync returns counts the items that changed, so a second
// sync without news must return 0. Some tests put a prepared answer in place of the fake's own
// list to feed in malformed or failing data. The database, the fake queue and the translations
// recorder come from the fixture and carry state from one sync to the next within a test.
class QueueSyncTest : public QueueTest {
protected:
    // On failure this returns 9999, which no test expects as a count, so the caller's comparison
    // fails too instead of mistaking an error for "nothing changed".
    uint64_t sync() {
        auto r = sync_queue(*db, translations);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : 9999;
    }
    // Initialised after the QueueTest base is constructed but before SetUp runs, so make_site may
    // only use what the base constructor has made ready.
    SiteId site = make_site("wordpress", "blog.test");
};

TEST_F(QueueSyncTest, ADeliveryPublishesArticleAndBriefOnce) {
    // Without this switch the recorder stands for a site with no language versions, and a delivery
    // sends nothing to it.
    translations.versions = true;
    ArticleId article = scheduled_article(site);
    BriefId brief = add_brief(site, "approved");
    // The brief is tied to the article only through article_id, so this link is what lets one
    // delivery publish both.
    sql("UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
    const std::string ref = hand_over(site, article);
    ASSERT_TRUE(queue.deliver(ref, 321));

    // The count is per queue item: the article, the brief and the item row all change here, yet
    // the answer is 1.
    EXPECT_EQ(sync(), 1u);
    // The fake is given the post id as the number 321, and the article and the item both store it
    // as the text "321".
    Json row =
        one("SELECT status, wordpress_post_id, published_at FROM articles WHERE id=?1", {article});
    EXPECT_EQ(row["status"], "published");
    EXPECT_EQ(row["wordpress_post_id"], "321");
    EXPECT_EQ(row["published_at"], "2026-03-05 10:15:30");
    EXPECT_EQ(one("SELECT status, published_at FROM briefs WHERE id=?1", {brief}),
              (Json{{"status", "published"}, {"published_at", "2026-03-05 10:15:30"}}));
    Json item = one("SELECT status, wp_post_id, attempts, delivered_at, last_synced FROM "
                    "queue_items WHERE article_id=?1",
                    {article});
    EXPECT_EQ(item["status"], "delivered");
    EXPECT_EQ(item["wp_post_id"], "321");
    EXPECT_EQ(item["attempts"], 1);
    EXPECT_TRUE(item["delivered_at"].is_string());
    // The same literal is expected for published_at and last_synced, which works only because the
    // tests' time does not follow the real clock.
    EXPECT_EQ(item["last_synced"], "2026-03-05 10:15:30");
    const std::string line =
        "published article " + std::to_string(article.value) + " (wordpress id 321)";
    EXPECT_EQ(log_lines_starting("published article"), std::vector<std::string>{line});
    EXPECT_EQ(translations.sent, std::vector<ArticleId>{article});

    // The same status again only refreshes the row.
    EXPECT_EQ(sync(), 0u);
    // The log and the recorder keep their single entry, which shows that the second sync saw the
    // stored status and skipped the side effects.
    EXPECT_EQ(log_lines_starting("published article").size(), 1u);
    EXPECT_EQ(translations.sent.size(), 1u);
}

// The queue names only the post's id; the blog plugin's signed post route names its address,
// which the article keeps. A site that cannot say leaves the address, with a log line.
TEST_F(QueueSyncTest, ADeliveryKeepsTheAddressThePluginNamesForThePost) {
    FakeServer receiver;
    // The site is configured with the article route only. The sync has to derive the post route
    // from it: ".../quorvane/v1/article" becomes ".../quorvane/v1/post/321" for post 321.
    const SiteId plugin =
        make_site("wordpress", "shop.test", receiver.base_url() + "/wp-json/quorvane/v1/article");
    receiver.on("GET", "/wp-json/quorvane/v1/post/321",
                FakeAnswer{200,
                           {{"Content-Type", "application/json"}},
                           R"({"success":true,"post_id":321,"post_status":"publish",)"
                           R"("url":"https://shop.test/grinders/"})"});
    receiver.on("GET", "/wp-json/quorvane/v1/post/322",
                FakeAnswer{404,
                           {{"Content-Type", "application/json"}},
                           R"({"success":false,"error":"Post not found"})"});
    const ArticleId kept = scheduled_article(plugin);
    const ArticleId unknown = scheduled_article(plugin);
    // One post id is handed over as a number and the other as text; both must lead to the same
    // kind of lookup.
    ASSERT_TRUE(queue.deliver(hand_over(plugin, kept), 321));
    ASSERT_TRUE(queue.deliver(hand_over(plugin, unknown), "322"));

    // Both deliveries count, although the address of the second cannot be read: a failed lookup
    // does not take the delivery back.
    EXPECT_EQ(sync(), 2u);
    EXPECT_EQ(one("SELECT wordpress_url FROM articles WHERE id=?1", {kept})["wordpress_url"],
              "https://shop.test/grinders/");
    EXPECT_EQ(one("SELECT wordpress_url FROM articles WHERE id=?1", {unknown})["wordpress_url"],
              "");
    EXPECT_EQ(log_lines_starting("article " + std::to_string(unknown.value) + ": the address"),
              std::vector<std::string>{"article " + std::to_string(unknown.value) +
                                       ": the address of post 322 could not be read from the "
                                       "website: Site answered 404 Not Found: "
                                       "Post not found"});
    // One read per delivered article, each signed with the secret of its own site.
    const auto reads = receiver.requests();
    ASSERT_EQ(reads.size(), 2u);
    for (const RecordedRequest& read : reads) EXPECT_EQ(signature_fault(read, "site-secret"), "");
}

// The blog plugin refused a queued article for its post in the trash: the article's note asks
// the owner, as a direct send's does; any other failure leaves the note alone.
TEST_F(QueueSyncTest, ARefusalForAPostInTheTrashAsksTheOwner) {
    // The note is derived from the wording of the error. "Post 12, which holds this article, is in
    // the trash" yields post number 12 for the note, while "Post 12x" holds no whole number and is
    // treated like any other failure. A change to the plugin's sentence would need the same change
    // here.
    const struct {
        const char* error;
        std::string note;
    } cases[] = {
        {"Post 12, which holds this article, is in the trash; it was not changed.",
         "The website's post 12 of this article is in the trash, so nothing was changed. Restore "
         "it and update it, or send the article as a new post."},
        {"Post 12x, which holds this article, is in the trash; it was not changed.", ""},
        {"Publishing failed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // A fresh article for each case, so that a note written by an earlier case cannot show up
        // in a later one.
        const ArticleId article = scheduled_article(site);
        ASSERT_TRUE(queue.set_status(hand_over(site, article), "failed", c.error));
        sync();
        EXPECT_EQ(one("SELECT publish_note FROM articles WHERE id=?1", {article})["publish_note"],
                  c.note);
    }
}

TEST_F(QueueSyncTest, ADeliveryWithoutPostIdKeepsTheEarlierOne) {
    ArticleId article = scheduled_article(site);
    // Stands for an article that already has a post from an earlier send.
    sql("UPDATE articles SET wordpress_post_id='77' WHERE id=?1", {article});
    const std::string ref = hand_over(site, article);
    // A null post id means the service reports the delivery without naming a post. The article
    // must then keep 77, or it would lose its link to the existing post.
    ASSERT_TRUE(queue.deliver(ref, nullptr));

    EXPECT_EQ(sync(), 1u);
    EXPECT_EQ(
        one("SELECT wordpress_post_id FROM articles WHERE id=?1", {article})["wordpress_post_id"],
        "77");
    // The log line shows the id of this delivery, not the one kept on the article, so nothing
    // follows "wordpress id".
    EXPECT_EQ(log_lines_starting("published article"),
              std::vector<std::string>{"published article " + std::to_string(article.value) +
                                       " (wordpress id )"});
    EXPECT_TRUE(translations.sent.empty()) << "the site has no language versions";
}

TEST_F(QueueSyncTest, AFailureIsCountedOnEveryNewErrorAndLoggedOnce) {
    ArticleId article = scheduled_article(site);
    const std::string ref = hand_over(site, article);
    const std::string prefix = "article " + std::to_string(article.value) + ": delivery failed: ";

    ASSERT_TRUE(queue.set_status(ref, "failed", "timeout"));
    EXPECT_EQ(sync(), 1u);
    // The status stays "failed" and only the error text differs. That is enough to count as a
    // change, while the third sync finds both status and error equal and returns 0.
    ASSERT_TRUE(queue.set_status(ref, "failed", "HTTP 500"));
    EXPECT_EQ(sync(), 1u);
    EXPECT_EQ(sync(), 0u);

    // Only the step into "failed" is logged. The second error replaces last_error on the row, but
    // the log keeps the single line with "timeout".
    EXPECT_EQ(log_lines_starting(prefix), std::vector<std::string>{prefix + "timeout"});
    Json item =
        one("SELECT status, last_error, attempts FROM queue_items WHERE article_id=?1", {article});
    EXPECT_EQ(item, (Json{{"status", "failed"}, {"last_error", "HTTP 500"}, {"attempts", 2}}));
    // A failed delivery does not touch the article's own status, as the item may still go back
    // into the queue, which the next step does.
    EXPECT_EQ(one("SELECT status FROM articles WHERE id=?1", {article})["status"], "scheduled");

    // Back in the queue with its error cleared: a change, without a log line.
    ASSERT_TRUE(queue.set_status(ref, "queued", ""));
    EXPECT_EQ(sync(), 1u);
    // The old error is replaced by null, so "HTTP 500" does not linger on an item that is waiting
    // again.
    EXPECT_TRUE(
        one("SELECT last_error FROM queue_items WHERE article_id=?1", {article})["last_error"]
            .is_null());
    EXPECT_EQ(log_lines_starting(prefix).size(), 1u);
}

TEST_F(QueueSyncTest, ReturnedOrCancelledItemsAreNoLongerScheduled) {
    // Each status is tried on two articles: one that is still scheduled, and one that was
    // published another way while its item sat in the queue.
    for (const std::string status : {"returned", "cancelled"}) {
        ArticleId waiting = scheduled_article(site);
        ArticleId sent_directly = scheduled_article(site);
        const std::string waiting_ref = hand_over(site, waiting);
        const std::string direct_ref = hand_over(site, sent_directly);
        // This comes after the hand-over, so the item exists and the article is already published
        // when the queue gives the item back.
        sql("UPDATE articles SET status='published' WHERE id=?1", {sent_directly});
        queue.set_status(waiting_ref, status);
        queue.set_status(direct_ref, status);

        EXPECT_EQ(sync(), 2u) << status;
        // The publish time is cleared together with the status; a draft that kept it would still
        // carry a schedule.
        EXPECT_EQ(one("SELECT status, publish_at FROM articles WHERE id=?1", {waiting}),
                  (Json{{"status", "draft"}, {"publish_at", nullptr}}));
        // Only a scheduled article goes back to draft. A published one must not be pulled back
        // because its queue item ended.
        EXPECT_EQ(one("SELECT status FROM articles WHERE id=?1", {sent_directly})["status"],
                  "published");
        // The item row and the log line follow the service for both articles; only the article row
        // depends on its earlier status.
        for (ArticleId id : {waiting, sent_directly}) {
            EXPECT_EQ(item_status(id), status);
            EXPECT_EQ(log_lines_starting("article " + std::to_string(id.value) + ":"),
                      std::vector<std::string>{"article " + std::to_string(id.value) +
                                               ": hosted queue status " + status +
                                               ", back to not scheduled"});
        }
    }
}

TEST_F(QueueSyncTest, AnAnswerWithoutItemsStillCopiesWhenSitesWereSeen) {
    ArticleId article = scheduled_article(site);
    hand_over(site, article);
    SiteId other = make_site("wordpress", "other.test");
    // The stored time 'earlier' is there to be overwritten, so that the null checked below can
    // only come from the sync.
    sql("INSERT INTO queue_sites (site_id, queue_site_id, domain, linked, last_seen_at) VALUES "
        "(?1,'abc','other.test',1,'earlier')",
        {other});

    // Despite its name, refuse_next with 200 simply replaces the next list answer. The service may
    // write a site id as a number (1) or as text ("abc"), and both must match the stored
    // queue_site_id. A last_seen_at of 17 is not text and is stored as null, and "items" is a
    // string instead of a list, so no item is read.
    queue.refuse_next("/articles/list", 200,
                      Json{{"sites",
                            {{{"site_id", 1}, {"last_seen_at", "2026-03-05T10:00:00Z"}},
                             {{"site_id", "abc"}, {"last_seen_at", 17}}}},
                           {"items", "none"}});
    EXPECT_EQ(sync(), 0u);
    EXPECT_EQ(one("SELECT last_seen_at FROM queue_sites WHERE site_id=?1", {site})["last_seen_at"],
              "2026-03-05T10:00:00Z");
    EXPECT_TRUE(
        one("SELECT last_seen_at FROM queue_sites WHERE site_id=?1", {other})["last_seen_at"]
            .is_null());
    // last_synced is still null: an answer without a usable item list does not count as having
    // checked the items.
    EXPECT_EQ(one("SELECT status, last_synced FROM queue_items WHERE article_id=?1", {article}),
              (Json{{"status", "queued"}, {"last_synced", nullptr}}));
}

TEST_F(QueueSyncTest, OnlyKnownStatusesOfMatchingItemsAreTaken) {
    ArticleId odd = scheduled_article(site);
    ArticleId twice = scheduled_article(site);
    ArticleId unlisted = scheduled_article(site);
    add_item(odd, site, "r-odd", "queued");
    add_item(twice, site, "r-twice", "queued");
    add_item(unlisted, site, "r-unlisted", "failed", "old error");

    // Traced per entry: "paused" is not a known status, so r-odd stays queued. The first r-twice
    // entry is taken and the second is ignored, so "leased" wins over "delivered". The reference
    // 42 is not text, and r-elsewhere matches no row. r-unlisted is missing from the answer and
    // keeps its failure. That leaves one change.
    queue.refuse_next(
        "/articles/list", 200,
        Json{{"items",
              {{{"article_ref", "r-odd"}, {"status", "paused"}},
               {{"article_ref", "r-twice"}, {"status", "leased"}, {"attempts", 2.5}, {"due_at", 5}},
               {{"article_ref", "r-twice"}, {"status", "delivered"}, {"wp_post_id", 9}},
               {{"article_ref", 42}, {"status", "delivered"}},
               {{"article_ref", "r-elsewhere"}, {"status", "delivered"}}}}});
    EXPECT_EQ(sync(), 1u);
    EXPECT_EQ(item_status(odd), "queued");
    // The status is taken even though its neighbours are malformed: 2.5 is no whole number of
    // attempts and 5 is no time text, so neither value reaches the row.
    EXPECT_EQ(one("SELECT status, attempts, due_at FROM queue_items WHERE article_id=?1", {twice}),
              (Json{{"status", "leased"}, {"attempts", 0}, {"due_at", "2026-04-01T09:00:00Z"}}));
    EXPECT_EQ(one("SELECT status, last_error FROM queue_items WHERE article_id=?1", {unlisted}),
              (Json{{"status", "failed"}, {"last_error", "old error"}}));
    // Three entries say "delivered", and none of them may publish an article.
    EXPECT_EQ(count("SELECT COUNT(*) FROM articles WHERE status='published'"), 0);
}

TEST_F(QueueSyncTest, WithoutAConfiguredQueueNothingIsAsked) {
    // The item is handed over while the queue is still configured, so there is something a sync
    // would normally ask about.
    hand_over(site, scheduled_article(site));
    const size_t before = queue.requests().size();
    set_global("queue_api_key", "");
    EXPECT_EQ(sync(), 0u);
    // The unchanged request count shows that the 0 above comes from not asking at all, not from an
    // answer without changes.
    EXPECT_EQ(queue.requests().size(), before);
}

TEST_F(QueueSyncTest, AServiceFailureIsTheSyncsErrorAndChangesNothing) {
    ArticleId article = scheduled_article(site);
    const std::string ref = hand_over(site, article);
    // A delivery is waiting at the service, so the test would notice if the sync applied anything
    // in spite of the failure.
    queue.deliver(ref, 5);
    queue.refuse_next("/articles/list", 503, Json{{"message", "Down for maintenance"}});
    // Called directly because the sync() helper treats an error as a test failure.
    auto r = sync_queue(*db, translations);
    ASSERT_FALSE(r.ok());
    // The error is the service's own message from the body, not the status code 503.
    EXPECT_EQ(r.error(), "Down for maintenance");
    EXPECT_EQ(item_status(article), "queued");
}

// A sync that is still inside a delivery's translations holds the next one back: both would
// read the same stored status and act on one change twice.
TEST_F(QueueSyncTest, SyncsTakeTurns) {
    // Needed for the delivery to reach the translations at all; without it the hook below would
    // never run.
    translations.versions = true;
    ArticleId article = scheduled_article(site);
    queue.deliver(hand_over(site, article), 1);

    // The mutex guards both flags: "inside" tells the test that the first sync is in the hook,
    // "release" lets it go on.
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    // Runs on the first sync's thread and parks it there. The wait gives up the mutex, so the test
    // thread can look at "inside" and later set "release". The hook must be set before the thread
    // starts.
    translations.while_sending = [&] {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::thread first([&] { (void)sync_queue(*db, translations); });
    {
        std::unique_lock lock(m);
        // The second sync may start only once the first is known to be inside its turn. The time
        // limit turns a sync that never gets there into a failed check instead of an endless wait.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    // Atomic because the second thread writes it while the test thread reads it without the mutex.
    std::atomic<bool> second_done{false};
    std::thread second([&] {
        (void)sync_queue(*db, translations);
        second_done = true;
    });
    // Already includes the first sync's own list request, which it made before it reached the
    // translations.
    const size_t lists = queue.requests_to("/articles/list").size();
    // Gives the second sync time to send its request, or to finish, if nothing held it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(queue.requests_to("/articles/list").size(), lists);
    EXPECT_FALSE(second_done);
    {
        std::lock_guard lock(m);
        // Set under the mutex, so the waiting hook cannot check the flag and miss the wake-up that
        // follows.
        release = true;
    }
    cv.notify_all();
    first.join();
    second.join();
    // The second sync asks for the list only after its turn has come. By then the delivered status
    // is stored, so it finds nothing new and sends no second translation.
    EXPECT_EQ(queue.requests_to("/articles/list").size(), lists + 1);
    EXPECT_EQ(translations.sent.size(), 1u);
}

TEST_F(QueueSyncTest, TheStatusListsOpenItemsFirstByDueTime) {
    SiteId other = make_site("laravel", "app.test");
    // Gives only this site a last-seen time, so the list can be checked with one and without one.
    sql("INSERT INTO queue_sites (site_id, queue_site_id, domain, linked, last_seen_at) VALUES "
        "(?1,'3','app.test',1,'2026-03-05T09:00:00Z')",
        {other});
    ArticleId done = scheduled_article(site);
    ArticleId late = scheduled_article(other);
    ArticleId early = scheduled_article(site);
    ArticleId undated = scheduled_article(site);
    ArticleId orphan = scheduled_article(site);
    add_item(done, site, "r1", "delivered");
    add_item(late, other, "r2", "failed", "HTTP 500");
    add_item(early, site, "r3", "queued");
    add_item(undated, site, "r4", "leased");
    add_item(orphan, site, "r5", "queued");
    // The dates are chosen against the expected order. "done" is due first of all yet must come
    // last because it is delivered; "undated" has no due time and comes before the dated open
    // items. "early" keeps the time add_item gave it, which lies before May.
    sql("UPDATE queue_items SET due_at='2026-05-01T09:00:00Z' WHERE article_id=?1", {late});
    sql("UPDATE queue_items SET due_at='2026-01-01T09:00:00Z' WHERE article_id=?1", {done});
    sql("UPDATE queue_items SET due_at=NULL WHERE article_id=?1", {undated});
    // An item whose article is gone must not appear in the list.
    sql("DELETE FROM articles WHERE id=?1", {orphan});

    auto listed = queue_status(*db);
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::vector<int64_t> order;
    for (const auto& row : *listed) order.push_back(row["article_id"].get<int64_t>());
    EXPECT_EQ(order, (std::vector<int64_t>{undated.value, early.value, late.value, done.value}));

    // Index 2 is "late": a failed item counts as open and is sorted by its due time like the
    // waiting ones.
    const Json& failed = (*listed)[2];
    EXPECT_EQ(failed["queue_status"], "failed");
    EXPECT_EQ(failed["article_status"], "scheduled");
    EXPECT_EQ(failed["last_error"], "HTTP 500");
    EXPECT_EQ(failed["site_name"], "app.test");
    EXPECT_EQ(failed["site_last_seen"], "2026-03-05T09:00:00Z");
    // Pins the number of members in a row, so a column added to or dropped from the list has to be
    // changed here as well.
    EXPECT_EQ(failed.size(), 13u);
    EXPECT_TRUE((*listed)[0]["site_last_seen"].is_null());

    // The bridge's answer is the same list written straight as text.
    auto text = queue_status_text(*db);
    ASSERT_TRUE(text.ok()) << text.error();
    // Compared as text, so the directly written answer must also match in key order, number format
    // and escaping.
    EXPECT_EQ(*text, json_dump(Json(*listed)));
}

} // namespace
} // namespace qv::testing
