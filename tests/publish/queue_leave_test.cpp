// Taking articles and sites out of the hosted queue, against the fake service and a fake site
// standing in for the receiver's queue-link route.

#include "publish/queue_leave.h"

#include "fakes/signatures.h"
#include "publish/queue_fixture.h"

namespace qv::testing {
namespace {

// Checks the ways out of the hosted queue: queue_cancel reports errors and turns the article back
// into a draft, cancel_queue_item returns nothing to check and leaves the article alone, and
// queue_unregister takes out a whole site. Tests use hand_over when service and local row should
// agree, and add_item when only the local row should exist. They then compare the fake's item, the
// queue_items row and the article. The service is asked before local rows change, so a refusal
// such as a 429 or 500 leaves them as they were.
class QueueLeaveTest : public QueueTest {
protected:
    // Runs after the QueueTest base is built, so the store this site is saved in already exists.
    SiteId site = make_site("wordpress", "blog.test");

    Json article_row(ArticleId id) {
        return one("SELECT status, publish_at FROM articles WHERE id=?1", {id});
    }
    const Json k_unscheduled = Json{{"status", "draft"}, {"publish_at", nullptr}};
    // The date is the default of scheduled_article; change both together.
    const Json k_scheduled = Json{{"status", "scheduled"}, {"publish_at", "2026-04-01T09:00:00Z"}};
};

TEST_F(QueueLeaveTest, CancellingAnOpenItemAsksTheServiceAndUnschedules) {
    ArticleId article = scheduled_article(site);
    const std::string ref = hand_over(site, article);
    queue.set_status(ref, "failed", "timeout");
    // No sync runs here, so the local row is brought to the service's state by hand. A failed item
    // is still open, which is why cancelling it has to reach the service.
    sql("UPDATE queue_items SET status='failed', last_error='timeout' WHERE article_id=?1",
        {article});

    ASSERT_TRUE(queue_cancel(*db, translations, article).ok());
    EXPECT_EQ(queue.item(ref)->status, "cancelled");
    EXPECT_EQ(Json::parse(queue.requests_to("/articles/cancel").at(0).body)["article_ref"], ref);
    // The old error is cleared, and last_synced is the fixture clock's now, written with a space
    // and without a zone.
    EXPECT_EQ(one("SELECT status, last_error, last_synced FROM queue_items WHERE article_id=?1",
                  {article}),
              (Json{{"status", "cancelled"},
                    {"last_error", nullptr},
                    {"last_synced", "2026-03-05 10:15:30"}}));
    EXPECT_EQ(article_row(article), k_unscheduled);
}

TEST_F(QueueLeaveTest, AnItemTheServiceNoLongerKnowsIsCancelledLocally) {
    ArticleId article = scheduled_article(site);
    // Only the local row exists, so the service does not know this reference.
    add_item(article, site, queue_article_ref(*db, article), "queued");
    ASSERT_TRUE(queue_cancel(*db, translations, article).ok());
    // The service was asked all the same; its 404 counts as done, because nothing is left there to
    // cancel.
    EXPECT_EQ(queue.requests_to("/articles/cancel").size(), 1u);
    EXPECT_EQ(item_status(article), "cancelled");
    EXPECT_EQ(article_row(article), k_unscheduled);
}

TEST_F(QueueLeaveTest, AnItemDeliveredMeanwhileIsSyncedAndReported) {
    ArticleId article = scheduled_article(site);
    // The delivery happens at the service only, so the local row still says queued when the cancel
    // starts.
    queue.deliver(hand_over(site, article), 55);

    auto r = queue_cancel(*db, translations, article);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "This article was already delivered to the website. Edit it there, or "
                         "publish it again from the article page.");
    // The refused cancel triggered a sync: the row becomes delivered, and the article is published
    // with post number 55 stored as text. The caller gets the error even so.
    EXPECT_EQ(item_status(article), "delivered");
    EXPECT_EQ(one("SELECT status, wordpress_post_id FROM articles WHERE id=?1", {article}),
              (Json{{"status", "published"}, {"wordpress_post_id", "55"}}));
}

TEST_F(QueueLeaveTest, EndedItemsAreCancelledWithoutAskingAndMissingOnesRefused) {
    ArticleId returned = scheduled_article(site);
    ArticleId cancelled = scheduled_article(site);
    ArticleId delivered = scheduled_article(site);
    ArticleId absent = scheduled_article(site);
    add_item(returned, site, "r1", "returned", "gave up");
    add_item(cancelled, site, "r2", "cancelled");
    add_item(delivered, site, "r3", "delivered");

    // Neither status is open any more, so the change is local. Cancelling an item twice is no
    // error, and the article goes back to draft in both cases.
    for (ArticleId id : {returned, cancelled}) {
        ASSERT_TRUE(queue_cancel(*db, translations, id).ok());
        EXPECT_EQ(item_status(id), "cancelled");
        EXPECT_EQ(article_row(id), k_unscheduled);
    }
    EXPECT_TRUE(
        one("SELECT last_error FROM queue_items WHERE article_id=?1", {returned})["last_error"]
            .is_null());

    auto on_delivered = queue_cancel(*db, translations, delivered);
    ASSERT_FALSE(on_delivered.ok());
    // This refusal comes from the local row and is shorter than the text used when the service
    // reports the delivery.
    EXPECT_EQ(on_delivered.error(), "This article was already delivered to the website.");
    EXPECT_EQ(item_status(delivered), "delivered");
    auto on_absent = queue_cancel(*db, translations, absent);
    ASSERT_FALSE(on_absent.ok());
    EXPECT_EQ(on_absent.error(), "This article is not in the hosted queue");
    // Without a queue item the call fails before it touches the article, so the date stays.
    EXPECT_EQ(article_row(absent), k_scheduled);

    // Covers every call above: for ended and missing items the local row is enough to decide.
    EXPECT_TRUE(queue.requests().empty());
}

TEST_F(QueueLeaveTest, OtherRefusalsAreAnsweredAndChangeNothing) {
    ArticleId article = scheduled_article(site);
    const std::string ref = hand_over(site, article);
    queue.refuse_next("/articles/cancel", 429, Json{{"error", "slow_down"}});
    auto refused = queue_cancel(*db, translations, article);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Too many requests to the queue. Try again in a minute.");

    // The second failure happens before anything is sent. Both kinds must leave row, article and
    // service item alone, which the last three checks cover together.
    set_global("queue_api_key", "");
    auto unconfigured = queue_cancel(*db, translations, article);
    ASSERT_FALSE(unconfigured.ok());
    EXPECT_EQ(unconfigured.error(), "No hosted delivery queue is configured (Settings).");

    EXPECT_EQ(item_status(article), "queued");
    EXPECT_EQ(article_row(article), k_scheduled);
    EXPECT_EQ(queue.item(ref)->status, "queued");
}

TEST_F(QueueLeaveTest, TheQuietWithdrawalCancelsOpenItemsAndLogsRefusals) {
    ArticleId failed = scheduled_article(site);
    ArticleId unknown = scheduled_article(site);
    ArticleId refused = scheduled_article(site);
    ArticleId delivered = scheduled_article(site);
    const std::string failed_ref = hand_over(site, failed);
    sql("UPDATE queue_items SET status='failed', last_error='timeout' WHERE article_id=?1",
        {failed});
    // A leased item counts as open too: it is one of the three requests counted below.
    add_item(unknown, site, queue_article_ref(*db, unknown), "leased");
    hand_over(site, refused);
    add_item(delivered, site, "r-delivered", "delivered");

    cancel_queue_item(*db, failed);
    cancel_queue_item(*db, unknown); // the service answers 404
    queue.refuse_next("/articles/cancel", 500, Json::object());
    cancel_queue_item(*db, refused);
    // A delivered item, and next an article without an item, are passed over without a request or
    // a log line.
    cancel_queue_item(*db, delivered);
    cancel_queue_item(*db, ArticleId(9999));

    EXPECT_EQ(queue.item(failed_ref)->status, "cancelled");
    // The old error stays here, whereas queue_cancel clears it.
    EXPECT_EQ(one("SELECT status, last_error FROM queue_items WHERE article_id=?1", {failed}),
              (Json{{"status", "cancelled"}, {"last_error", "timeout"}}));
    EXPECT_EQ(item_status(unknown), "cancelled");
    EXPECT_EQ(item_status(refused), "queued");
    EXPECT_EQ(item_status(delivered), "delivered");
    // Five calls make three requests: failed, unknown and refused.
    EXPECT_EQ(queue.requests_to("/articles/cancel").size(), 3u);
    // Comparing the whole list also shows that the 404 is not logged; only the 500 is, and that
    // item stays queued.
    EXPECT_EQ(log_lines_starting("article "),
              std::vector<std::string>{"article " + std::to_string(refused.value) +
                                       ": could not take it out of the hosted queue before "
                                       "sending"});
    // The withdrawal leaves the article's date to its caller.
    EXPECT_EQ(article_row(failed), k_scheduled);
}

class QueueUnregisterTest : public QueueTest {
protected:
    // Must stay above site: members are initialised in the order they are declared, and the site's
    // webhook address is built from this server's.
    FakeServer receiver;
    // The client derives this from the webhook address by exchanging the last part:
    // /wp-json/quorvane/v1/article becomes /wp-json/quorvane/v1/queue-link.
    const std::string link_path = "/wp-json/quorvane/v1/queue-link";
    SiteId site = make_site("wordpress", "blog.test",
                            receiver.base_url() + "/wp-json/quorvane/v1/article", "s3cret");
};

TEST_F(QueueUnregisterTest, ASiteWhosePluginIsGoneStillLeavesTheQueue) {
    // The site's refusal must not stop the unregistering, or a site without its plugin could never
    // leave the queue.
    receiver.on("DELETE", link_path, FakeAnswer{404, {}, "no route"});
    ArticleId open = scheduled_article(site);
    ArticleId delivered = scheduled_article(site);
    hand_over(site, open);
    add_item(delivered, site, "r-delivered", "delivered");
    // Read beforehand, because unregistering deletes the row.
    const std::string queue_site_id =
        one("SELECT queue_site_id FROM queue_sites WHERE site_id=?1", {site})["queue_site_id"];

    ASSERT_TRUE(queue_unregister(*db, site).ok());

    auto unregistered = queue.requests_to("/sites/unregister");
    ASSERT_EQ(unregistered.size(), 1u);
    EXPECT_EQ(Json::parse(unregistered[0].body)["site_id"], queue_site_id);
    EXPECT_TRUE(queue.sites().empty());

    auto unlinks = receiver.requests();
    ASSERT_EQ(unlinks.size(), 1u);
    EXPECT_EQ(unlinks[0].method, "DELETE");
    EXPECT_EQ(unlinks[0].path, link_path);
    // Signed only: the blog plugin never needs the secret itself.
    EXPECT_EQ(unlinks[0].header("Authorization"), std::nullopt);
    // An empty fault text means that the signature fits the site's own key, not the queue's.
    EXPECT_EQ(signature_fault(unlinks[0], "s3cret"), "");
    EXPECT_EQ(unlinks[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(unlinks[0].body, "");

    EXPECT_EQ(count("SELECT COUNT(*) FROM queue_sites"), 0);
    // Unregistering closes the open items in the local rows without stamping last_synced, unlike
    // queue_cancel.
    EXPECT_EQ(one("SELECT status, last_synced FROM queue_items WHERE article_id=?1", {open}),
              (Json{{"status", "cancelled"}, {"last_synced", nullptr}}));
    // Delivered items are a record of what happened and keep their status.
    EXPECT_EQ(item_status(delivered), "delivered");
}

TEST_F(QueueUnregisterTest, AKeylessSiteIsUnlinkedWithoutCredentials) {
    receiver.on("DELETE", link_path, FakeAnswer{200, {}, R"({"success":true,"linked":false})"});
    SiteId keyless =
        make_site("laravel", "app.test", receiver.base_url() + "/wp-json/quorvane/v1/article", "");
    // hand_over also registers the site. Without that registration queue_unregister would return
    // before it contacts the site.
    hand_over(keyless, scheduled_article(keyless));
    ASSERT_TRUE(queue_unregister(*db, keyless).ok());
    auto unlinks = receiver.requests();
    ASSERT_EQ(unlinks.size(), 1u);
    EXPECT_EQ(unlinks[0].header("Authorization"), std::nullopt);
    // With no key there is nothing to sign with, yet the request is still sent, just without
    // signature or authorization.
    EXPECT_EQ(unsigned_fault(unlinks[0]), "");
}

TEST_F(QueueUnregisterTest, ASiteThatNeverRegisteredNeedsNoRequest) {
    ArticleId article = scheduled_article(site);
    add_item(article, site, "r1", "queued"); // an item without a registration: left as it is
    // A site without a registration is a success, so a caller need not check first.
    ASSERT_TRUE(queue_unregister(*db, site).ok());
    EXPECT_TRUE(queue.requests().empty());
    EXPECT_TRUE(receiver.requests().empty());
    EXPECT_EQ(item_status(article), "queued");
}

TEST_F(QueueUnregisterTest, ARefusalOrAMissingSiteChangesNothing) {
    ArticleId article = scheduled_article(site);
    hand_over(site, article);
    queue.refuse_next("/sites/unregister", 500, Json{{"error", "oops"}});
    auto refused = queue_unregister(*db, site);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The Quorvane server refused the request (HTTP 500): oops");
    // The site is told only after the service has agreed. Had it been unlinked first, a refusal
    // would leave a registered site that no longer knows its queue.
    EXPECT_TRUE(receiver.requests().empty());
    // The registration is kept, so the same call can be tried again later.
    EXPECT_EQ(count("SELECT COUNT(*) FROM queue_sites"), 1);
    EXPECT_EQ(item_status(article), "queued");

    auto missing = queue_unregister(*db, SiteId(9999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Site not found");
}

} // namespace
} // namespace qv::testing
