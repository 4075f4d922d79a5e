// The hosted-queue command rows, called through the command table as the bridge calls them,
// against the fake queue service.

#include "commands/queue_commands.h"

#include "fakes/command_calls.h"
#include "publish/queue_fixture.h"

namespace qv::testing {
namespace {

// Calls the hosted-queue rows by name through a command table and checks the reply text against
// what the fake service, the local item status and the count of data-changed notices show
// afterwards. The fixture registers the rows and its state before a test body runs, so a test only
// has to hand over an article and call. The notice count adds up within one test, so a call put in
// between shifts the numbers expected after it.
class QueueCommandsTest : public QueueTest {
protected:
    QueueCommandsTest() {
        register_queue_commands(table);
        states.manage<Db>(db);
        states.manage<CoreServices>(services);
    }
    using Reply = RowReply;
    Reply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }

    CommandTable table;
    StateRegistry states;
    // Made before the constructor's body runs, so a site already exists when the rows are
    // registered.
    SiteId site = make_site("wordpress", "blog.test");
};

TEST_F(QueueCommandsTest, TheFourRowsWithTheirKinds) {
    const std::pair<std::string, Runs> rows[] = {
        {"queue_cancel", Runs::Background},
        {"queue_status", Runs::Immediate},
        {"queue_sync_now", Runs::Background},
        {"queue_unregister", Runs::Background},
    };
    // With four distinct names looked up below, a size of 4 means the table holds these rows and
    // no others.
    EXPECT_EQ(table.size(), std::size(rows));
    for (const auto& [name, runs] : rows) {
        const CommandRow* row = table.find(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->runs, runs) << name;
    }
}

TEST_F(QueueCommandsTest, CancelTellsThePagesAfterEveryOutcomeOnceItsArgumentWasRead) {
    ArticleId queued = scheduled_article(site);
    const std::string ref = hand_over(site, queued);

    // The id is a string instead of a number, so reading the argument fails and the notice count
    // stays at 0.
    Reply bad = call("queue_cancel", Json{{"articleId", "1"}});
    EXPECT_FALSE(bad.ok);
    // A match at position 0 tests for a prefix; the wording after it is left open.
    EXPECT_EQ(bad.text.rfind("invalid args `articleId` for command `queue_cancel`", 0), 0u)
        << bad.text;
    EXPECT_EQ(app.data_changed(), 0);

    // This call fails too, but its argument was readable, so the count goes from 0 to 1.
    Reply absent = call("queue_cancel", Json{{"articleId", 9999}});
    EXPECT_FALSE(absent.ok);
    EXPECT_EQ(absent.text, "This article is not in the hosted queue");
    EXPECT_EQ(app.data_changed(), 1);

    Reply done = call("queue_cancel", Json{{"articleId", queued.value}});
    EXPECT_TRUE(done.ok) << done.text;
    EXPECT_EQ(done.text, "null");
    EXPECT_EQ(app.data_changed(), 2);
    EXPECT_EQ(queue.item(ref)->status, "cancelled");
    EXPECT_EQ(item_status(queued), "cancelled");
}

TEST_F(QueueCommandsTest, CheckNowAnswersTheListOrTheErrorAndAlwaysTellsThePages) {
    ArticleId article = scheduled_article(site);
    queue.deliver(hand_over(site, article), 12);

    // Only the next list request is refused, which lets the second sync below go through.
    queue.refuse_next("/articles/list", 429, Json::object());
    Reply refused = call("queue_sync_now", Json::object());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Too many requests to the queue. Try again in a minute.");
    EXPECT_EQ(app.data_changed(), 1);
    // The service already has the item as delivered; a refused sync leaves the local status alone.
    EXPECT_EQ(item_status(article), "queued");

    Reply synced = call("queue_sync_now", Json::object());
    ASSERT_TRUE(synced.ok) << synced.text;
    EXPECT_EQ(app.data_changed(), 2);
    Json list = Json::parse(synced.text);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["article_id"], article.value);
    EXPECT_EQ(list[0]["queue_status"], "delivered");
    EXPECT_EQ(list[0]["article_status"], "published");
    EXPECT_EQ(list[0]["wp_post_id"], "12");

    // Reading the status gives the same list as the sync without a further notice, so the count
    // stays at 2.
    Reply status = call("queue_status", Json::object());
    ASSERT_TRUE(status.ok) << status.text;
    EXPECT_EQ(Json::parse(status.text), list);
    EXPECT_EQ(app.data_changed(), 2);
}

TEST_F(QueueCommandsTest, UnregisterAnswersNullWithoutTellingThePages) {
    std::string closed;
    {
        // The address is kept after the server's scope ends, which gives the site a receiver that
        // no longer answers.
        FakeServer gone;
        closed = gone.base_url();
    }
    SiteId unreachable =
        make_site("wordpress", "gone.test", closed + "/wp-json/quorvane/v1/article");
    hand_over(unreachable, scheduled_article(unreachable));
    Reply missing = call("queue_unregister", Json::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "command queue_unregister missing required key siteId");

    // The site's receiver is not reachable; leaving the queue goes on regardless.
    Reply done = call("queue_unregister", Json{{"siteId", unreachable.value}});
    EXPECT_TRUE(done.ok) << done.text;
    EXPECT_EQ(done.text, "null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM queue_sites"), 0);
    // Covers both calls above, the refused one and the one that succeeded.
    EXPECT_EQ(app.data_changed(), 0);
}

} // namespace
} // namespace qv::testing
