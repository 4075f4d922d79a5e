// Publishing as the front end reaches it: the program's own command table and services behind
// the real bridge, a fake hosted queue and a fake blog plugin. A future-dated article goes
// through the queue, the site's delivery comes back with a sync, and the article and its brief
// end published.

#include <gtest/gtest.h>
#include <httplib.h>

#include "fakes/db_rows.h"
#include "fakes/fake_queue.h"
#include "fakes/fake_server.h"
#include "fakes/program_fixture.h"
#include "fakes/scoped_env.h"
#include "fakes/signatures.h"
#include "fakes/temp_folder.h"
#include "platform/embedded.h"
#include "publish/queue_client.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"
#include "store/store.h"
#include "store/store_fixture.h"
#include "workflows/background_loop.h"

namespace qv::testing {
namespace {

const std::string k_article_route = "/wp-json/quorvane/v1/article";
const std::string k_link_route = "/wp-json/quorvane/v1/queue-link";
const std::string k_ingest_route = "/quorvane/ingest";
const std::string k_framework_link_route = "/quorvane/queue-link";

class PublishBridge : public ::testing::Test {
protected:
    void SetUp() override {
        db = set_up_program(app, states, table, clock);
        services = states.find<CoreServices>();
        ASSERT_TRUE(db && services);
        ASSERT_TRUE(bridge.start().ok());
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, "queue_api_key", queue.key()).ok());
    }
    void TearDown() override { app.drop_tasks(); }

    struct Reply {
        int status = 0;
        Json body;
    };
    Reply call(const std::string& command, const Json& args) {
        httplib::Client client("127.0.0.1", bridge.port());
        client.set_read_timeout(60, 0);
        httplib::Headers headers{{"Authorization", "Bearer " + bridge.token()}};
        auto res = client.Post("/api/invoke/" + command, headers, args.dump(), "application/json");
        if (!res) return {-1, Json(httplib::to_string(res.error()))};
        auto parsed = parse_json(res->body);
        return {res->status, parsed.ok() ? *parsed : Json(res->body)};
    }
    // A blog-plugin site saved through the site editor's command, its receiver the fake site.
    Json new_blog() {
        return value("save_site", {{"site",
                                    {{"name", "Blog"},
                                     {"domain", "blog.example"},
                                     {"webhook_url", site.base_url() + k_article_route},
                                     {"api_key", "s3cret"},
                                     {"settings", "{}"}}}});
    }
    // An article of the site dated tomorrow 09:00 UTC, with a brief of its own.
    int64_t future_article(int64_t site_id) {
        const int64_t brief = insert_row(*db,
                                         "INSERT INTO briefs (site_id, title, focus_keyword, "
                                         "status) VALUES (?1, 'Grinders', 'grinder', 'approved')",
                                         {site_id});
        const int64_t article = insert_row(
            *db,
            "INSERT INTO articles (site_id, brief_id, title, slug, content, publish_at, status) "
            "VALUES (?1, ?2, 'Grinders', 'grinders', '<p>Burrs.</p>', "
            "'2026-03-06T09:00:00+00:00', 'draft')",
            {site_id, brief});
        run_sql(*db, "UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
        return article;
    }
    Json value(const std::string& command, const Json& args) {
        Reply r = call(command, args);
        EXPECT_EQ(r.status, 200) << command << ": " << r.body;
        return r.body;
    }

    TempFolder dir;
    ManualClock clock{test_start()}; // 2026-03-05T10:15:30Z
    FakeQueueService queue;
    FakeServer site;
    ScopedEnv queue_address{"QUORVANE_API_URL", queue.base_url()};
    EventHub hub;
    TestApp app{dir.path()};
    WorkerPool pool{4};
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    std::shared_ptr<CoreServices> services;
    Bridge bridge{table, states, app, pool, hub, ui_files(), {.port = 0}};
};

TEST_F(PublishBridge, AFutureArticleGoesThroughTheQueueAndTheSyncPublishesIt) {
    const Json site_id = new_blog();
    ASSERT_TRUE(site_id.is_number_integer());
    const int64_t brief = insert_row(*db,
                                     "INSERT INTO briefs (site_id, title, focus_keyword, status) "
                                     "VALUES (?1, 'Grinders', 'grinder', 'approved')",
                                     {site_id.get<int64_t>()});
    const int64_t article = insert_row(
        *db,
        "INSERT INTO articles (site_id, brief_id, title, slug, content, publish_at, status) "
        "VALUES (?1, ?2, 'Grinders', 'grinders', '<p>Burrs.</p>', '2026-03-06T09:00:00+01:00', "
        "'draft')",
        {site_id.get<int64_t>(), brief});
    run_sql(*db, "UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
    site.on("POST", k_link_route, FakeAnswer{200, {}, R"({"success":true})"});

    EXPECT_EQ(value("publish_article", {{"id", article}}), "");

    // Registered, linked with a signed POST to the plugin, handed over with its UTC due time.
    ASSERT_EQ(queue.sites().size(), 1u);
    EXPECT_EQ(queue.sites()[0].domain, "blog.example");
    auto links = site.requests();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].path, k_link_route);
    EXPECT_EQ(signature_fault(links[0], "s3cret"), "");
    const Json link = Json::parse(links[0].body);
    EXPECT_EQ(link["site_token"], queue.sites()[0].site_token);
    EXPECT_EQ(link["queue_url"], queue.queue_url());
    ASSERT_EQ(queue.items().size(), 1u);
    const FakeQueueItem item = queue.items()[0];
    EXPECT_EQ(item.due_at, "2026-03-06T08:00:00Z");
    EXPECT_EQ(item.payload["status"], "future");
    EXPECT_EQ(item.payload["publish_date"], "2026-03-06T09:00:00+01:00");
    const Json stored = query_rows(*db, "SELECT status FROM articles WHERE id=?1", {article}).at(0);
    EXPECT_EQ(stored["status"], "scheduled");
    const Json listed = value("queue_status", Json::object());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["queue_status"], "queued");

    ASSERT_TRUE(queue.deliver(item.article_ref, 4242));
    const Json synced = value("queue_sync_now", Json::object());
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0]["queue_status"], "delivered");
    const Json published =
        query_rows(*db, "SELECT status, wordpress_post_id FROM articles WHERE id=?1", {article})
            .at(0);
    EXPECT_EQ(published["status"], "published");
    EXPECT_EQ(published["wordpress_post_id"], "4242");
    EXPECT_EQ(query_rows(*db, "SELECT status FROM briefs WHERE id=?1", {brief}).at(0)["status"],
              "published");
    auto again = services->publishing->sync_queue(*db);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, 0u);

    // The item was delivered: cancelling it now is refused with the service's word.
    const Reply cancel = call("queue_cancel", {{"articleId", article}});
    EXPECT_EQ(cancel.status, 400);
    EXPECT_EQ(cancel.body, "This article was already delivered to the website.");
}

// A framework site joins the queue the way the blog plugin does: its first future-dated article
// registers and links it (a signed POST to the package's queue-link route), later ones reuse
// the link, and the articles wait in the queue instead of going to the site at once.
TEST_F(PublishBridge, AFrameworkSiteIsLinkedOnItsFirstFutureArticle) {
    const Json site_id = value("save_site", {{"site",
                                              {{"name", "Shop"},
                                               {"domain", "shop.example"},
                                               {"webhook_url", site.base_url() + k_ingest_route},
                                               {"api_key", "s3cret"},
                                               {"settings", R"({"platform":"laravel"})"}}}});
    site.on("POST", k_framework_link_route, FakeAnswer{200, {}, R"({"ok":true,"linked":true})"});
    const int64_t first = future_article(site_id.get<int64_t>());
    const int64_t second = future_article(site_id.get<int64_t>());

    EXPECT_EQ(value("publish_article", {{"id", first}}), "");
    ASSERT_EQ(queue.sites().size(), 1u);
    // The route is asked first with an empty body, which changes nothing; then the link.
    ASSERT_EQ(site.requests().size(), 2u);
    EXPECT_EQ(site.requests()[0].path, k_framework_link_route);
    EXPECT_EQ(site.requests()[0].body, "{}");
    const RecordedRequest link = site.requests()[1];
    EXPECT_EQ(link.path, k_framework_link_route);
    EXPECT_EQ(signature_fault(link, "s3cret"), "");
    EXPECT_EQ(Json::parse(link.body)["site_token"], queue.sites()[0].site_token);
    EXPECT_EQ(query_number(*db, "SELECT linked FROM queue_sites WHERE site_id=?1",
                           {site_id.get<int64_t>()}),
              1);

    EXPECT_EQ(value("publish_article", {{"id", second}}), "");
    EXPECT_EQ(queue.sites().size(), 1u) << "the link is reused";
    EXPECT_EQ(site.requests().size(), 2u) << "the articles wait in the queue, not on the site";
    ASSERT_EQ(queue.items().size(), 2u);
    for (const FakeQueueItem& item : queue.items()) {
        EXPECT_EQ(item.due_at, "2026-03-06T09:00:00Z");
        EXPECT_EQ(item.payload["published"], false) << "the ingest payload";
    }
    for (int64_t article : {first, second})
        EXPECT_EQ(
            query_rows(*db, "SELECT status FROM articles WHERE id=?1", {article}).at(0)["status"],
            "scheduled");
}

// Testing the connection of a framework site links it when a queue is configured. A package
// without the link route passes the test and keeps taking its articles directly: the site gets
// a future one unpublished at once.
TEST_F(PublishBridge, TheConnectionTestLinksAFrameworkSite) {
    struct Case {
        const char* what;
        FakeAnswer link;
        int64_t linked_rows;
    };
    const Case cases[] = {
        {"a package with the link route", FakeAnswer{200, {}, R"({"ok":true,"linked":true})"}, 1},
        {"an older package", FakeAnswer{404, {}, "Not Found"}, 0},
        {"a package whose route takes no POST", FakeAnswer{405, {}, "Method Not Allowed"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer shop;
        shop.on("POST", k_ingest_route,
                FakeAnswer{422, {}, R"({"message":"invalid","errors":{"title":["required"]}})"});
        shop.on("POST", k_framework_link_route, c.link);
        const Json site_id =
            value("save_site", {{"site",
                                 {{"name", c.what},
                                  {"domain", std::string(c.what) + ".example"},
                                  {"webhook_url", shop.base_url() + k_ingest_route},
                                  {"api_key", "s3cret"},
                                  {"settings", R"({"platform":"laravel"})"}}}});
        const size_t registered = queue.sites().size();
        EXPECT_TRUE(value("test_site", {{"id", site_id}}).is_null());
        EXPECT_EQ(query_number(*db,
                               "SELECT COUNT(*) FROM queue_sites WHERE site_id=?1 AND linked=1",
                               {site_id.get<int64_t>()}),
                  c.linked_rows);
        if (c.linked_rows) continue;
        shop.on("POST", k_ingest_route, FakeAnswer{201, {}, R"({"ok":true,"post_id":5})"});
        const int64_t article = future_article(site_id.get<int64_t>());
        EXPECT_EQ(value("publish_article", {{"id", article}}), "");
        std::vector<RecordedRequest> ingests;
        for (auto& r : shop.requests())
            if (r.path == k_ingest_route) ingests.push_back(r);
        ASSERT_EQ(ingests.size(), 2u) << "the test's empty POST and the article";
        EXPECT_EQ(value("publish_article", {{"id", article}}), "");
        EXPECT_EQ(queue.sites().size(), registered)
            << "a package without the link route is never registered at the queue";
        EXPECT_EQ(Json::parse(ingests[1].body)["published"], false);
        EXPECT_EQ(
            query_rows(*db, "SELECT status, wordpress_post_id FROM articles WHERE id=?1", {article})
                .at(0),
            (Json{{"status", "scheduled"}, {"wordpress_post_id", "5"}}));
    }
}

// Only the route's status says the package is an older one; a failing route whose text happens
// to read "answered 404" is a failure of the test.
TEST_F(PublishBridge, AFailingLinkRouteFailsTheConnectionTest) {
    FakeServer shop;
    shop.on("POST", k_ingest_route,
            FakeAnswer{422, {}, R"({"message":"invalid","errors":{"title":["required"]}})"});
    shop.on("POST", k_framework_link_route, FakeAnswer{500, {}, "upstream answered 404"});
    const Json site_id = value("save_site", {{"site",
                                              {{"name", "Shop"},
                                               {"domain", "shop.example"},
                                               {"webhook_url", shop.base_url() + k_ingest_route},
                                               {"api_key", "s3cret"},
                                               {"settings", R"({"platform":"laravel"})"}}}});
    const Reply tested = call("test_site", {{"id", site_id}});
    EXPECT_EQ(tested.status, 400);
    EXPECT_EQ(tested.body, "Site answered 500 Internal Server Error: upstream answered 404");
}

TEST_F(PublishBridge, TheServicesRefusalsReachTheOwnerInWords) {
    const Json site_id = new_blog();
    site.on("POST", k_link_route, FakeAnswer{404, {}, "no route"});
    const int64_t article = insert_row(*db,
                                       "INSERT INTO articles (site_id, title, content, "
                                       "publish_at, status) VALUES (?1, 'A', '<p>x</p>', "
                                       "'2026-03-06T09:00:00Z', 'draft')",
                                       {site_id.get<int64_t>()});
    const Reply old_plugin = call("publish_article", {{"id", article}});
    EXPECT_EQ(old_plugin.status, 400);
    EXPECT_EQ(old_plugin.body,
              "The Quorvane plugin on this website does not support the hosted queue yet. Update "
              "the Quorvane plugin to 2.5 (Integrations → download the plugin zip), then try "
              "again.");
    EXPECT_EQ(query_number(*db, "SELECT COUNT(*) FROM logs WHERE message LIKE ?1",
                           {"article " + std::to_string(article) + " not queued: %"}),
              1);

    site.on("POST", k_link_route, FakeAnswer{200, {}, "{}"});
    queue.refuse_next("/articles", 409, Json{{"error", "queue_full"}});
    const Reply full = call("publish_article", {{"id", article}});
    EXPECT_EQ(full.body, "The queue is full (500 waiting articles). Wait for some to be "
                         "delivered or cancel a few.");
    queue.refuse_next("/articles", 413, Json{{"error", "too_large"}});
    EXPECT_EQ(call("publish_article", {{"id", article}}).body,
              "This article, with its pictures, is too large for the queue (2 MB). Use smaller "
              "pictures or send it without a publish date.");
    EXPECT_EQ(query_rows(*db, "SELECT status FROM articles WHERE id=?1", {article}).at(0)["status"],
              "draft");
    EXPECT_EQ(call("publish_article", {{"id", article}}).body, "");
    EXPECT_EQ(query_rows(*db, "SELECT status FROM articles WHERE id=?1", {article}).at(0)["status"],
              "scheduled");
}

// "Approve & publish" of a dated article whose hosted-queue step fails: the article carries the
// reason, as after any failed send, until a send succeeds.
TEST_F(PublishBridge, AnApprovalWhoseQueueStepFailsLeavesANoteOnTheArticle) {
    const Json site_id = new_blog();
    site.on("POST", k_link_route, FakeAnswer{200, {}, "{}"});
    const int64_t article = future_article(site_id.get<int64_t>());
    const auto brief_id = query_number(*db, "SELECT brief_id FROM articles WHERE id=?1", {article});
    const auto note = [&] {
        return query_rows(*db, "SELECT publish_note FROM articles WHERE id=?1", {article})
            .at(0)["publish_note"];
    };
    run_sql(*db, "UPDATE briefs SET status='pending_approval' WHERE id=?1", {brief_id});
    queue.refuse_next("/articles", 409, Json{{"error", "queue_full"}});
    const std::string full = "The queue is full (500 waiting articles). Wait for some to be "
                             "delivered or cancel a few.";
    const Reply approved = call("approve_brief", {{"id", brief_id}, {"publishNow", true}});
    EXPECT_EQ(approved.body, full);
    EXPECT_EQ(note(), full);

    // The next send goes through the queue: the note is gone.
    EXPECT_EQ(value("publish_article", {{"id", article}}), "");
    EXPECT_EQ(note(), "");
    EXPECT_EQ(query_rows(*db, "SELECT status FROM articles WHERE id=?1", {article}).at(0)["status"],
              "scheduled");
}

// "Save" with another date of an article that waits in the hosted queue, as the editor sends it.
// The site's side is played at the test clock's moments: every 10 minutes it takes from the fake
// queue what is due then, and the app's loop runs a cycle. The article must reach the site at the
// new date, through the queue or, when the queue never took the date, directly, and never before.
struct MovedDate {
    const char* name;
    std::chrono::minutes move;   // from the date the queue holds, tomorrow 09:00 UTC
    int refusals;                // of /articles after the first hand-over, each a 503
    bool through_queue;          // delivered by the queue, else sent to the site directly
    const char* note_after_save; // the article's note once "Save" has answered
    bool framework = false;      // a framework site linked to the queue, else a blog
};

class MovedQueueDate : public PublishBridge, public ::testing::WithParamInterface<MovedDate> {};

TEST_P(MovedQueueDate, TheArticleReachesTheSiteAtTheNewDateAndNeverBefore) {
    using namespace std::chrono_literals;
    const MovedDate& c = GetParam();
    const std::string receiver = c.framework ? k_ingest_route : k_article_route;
    const Json site_id =
        c.framework ? value("save_site", {{"site",
                                           {{"name", "Shop"},
                                            {"domain", "shop.example"},
                                            {"webhook_url", site.base_url() + k_ingest_route},
                                            {"api_key", "s3cret"},
                                            {"settings", R"({"platform":"laravel"})"}}}})
                    : new_blog();
    site.on("POST", k_link_route, FakeAnswer{200, {}, R"({"success":true})"});
    site.on("POST", k_framework_link_route, FakeAnswer{200, {}, R"({"ok":true,"linked":true})"});
    site.on("POST", k_article_route,
            FakeAnswer{200,
                       {{"Content-Type", "application/json"}},
                       R"({"success":true,"post_id":31,"post_status":"publish"})"});
    site.on("POST", k_ingest_route, FakeAnswer{201, {}, R"({"ok":true,"post_id":31})"});
    const int64_t article = future_article(site_id.get<int64_t>());
    EXPECT_EQ(value("publish_article", {{"id", article}}), "");
    ASSERT_EQ(queue.items().size(), 1u);
    const std::string ref = queue.items()[0].article_ref;
    ASSERT_EQ(queue.items()[0].due_at, "2026-03-06T09:00:00Z");

    const TimePoint moved = *parse_rfc3339("2026-03-06T09:00:00Z") + c.move;
    const std::string moved_text = rfc3339_utc(moved);
    const std::string moved_due = *format_utc_timestamp(moved_text);
    for (int i = 0; i < c.refusals; ++i)
        queue.refuse_next("/articles", 503, Json{{"message", "The queue is being updated."}});
    Json edited = value("get_article", {{"id", article}});
    edited["publish_at"] = moved_text;
    EXPECT_TRUE(value("update_article", {{"article", edited}}).is_null());

    const Json saved = value("get_article", {{"id", article}});
    EXPECT_EQ(saved["publish_at"], moved_text);
    EXPECT_EQ(saved["status"], "scheduled");
    EXPECT_EQ(saved["publish_note"], c.note_after_save);
    // A failed hand-over is tried again with the pauses of any failed send.
    EXPECT_EQ(saved.contains("next_publish_try"), c.refusals > 0);
    const auto queued = queue.item(ref);
    ASSERT_TRUE(queued);
    const bool ahead = moved > clock.utc_now();
    if (!ahead) {
        // Nothing to hand over: the queue still holds the earlier time until the loop's send.
        EXPECT_EQ(queue.requests_to("/articles").size(), 1u);
        EXPECT_EQ(queued->due_at, "2026-03-06T09:00:00Z");
    } else if (c.refusals == 0) {
        EXPECT_EQ(queued->due_at, moved_due);
        EXPECT_EQ(queued->status, "queued");
        const Json handed = Json::parse(queue.requests_to("/articles").back().body);
        EXPECT_EQ(handed["article_ref"], ref);
        if (c.framework)
            EXPECT_EQ(handed["payload"]["published"], false);
        else
            EXPECT_EQ(handed["payload"]["publish_date"], moved_text);
    }

    // A date that has passed is due at once.
    const TimePoint due = std::max(moved, clock.utc_now());
    BackgroundLoop loop(app, db, services);
    const auto status = [&] {
        return query_rows(*db, "SELECT status FROM articles WHERE id=?1", {article})
            .at(0)["status"]
            .get<std::string>();
    };
    const auto direct_sends = [&] {
        size_t n = 0;
        for (const RecordedRequest& r : site.requests())
            if (r.path == receiver) ++n;
        return n;
    };
    std::optional<TimePoint> reached;
    for (int step = 0; step < 6 * 30 && !reached; ++step) {
        clock.advance(10min);
        const TimePoint now = clock.utc_now();
        const auto delivered = queue.deliver_due(*format_utc_timestamp(rfc3339_utc(now)), 31);
        loop.run_cycle();
        if (!delivered.empty() || direct_sends() > 0) {
            EXPECT_GE(now, moved) << "the site had the article at " << rfc3339_utc(now);
            reached = now;
        }
    }
    ASSERT_TRUE(reached) << "never delivered";
    EXPECT_LE(*reached - due, 10min);
    EXPECT_EQ(status(), "published");
    EXPECT_EQ(direct_sends(), c.through_queue ? 0u : 1u);
    EXPECT_EQ(queue.item(ref)->status, c.through_queue ? "delivered" : "cancelled");
    EXPECT_EQ(query_rows(*db, "SELECT publish_note FROM articles WHERE id=?1", {article})
                  .at(0)["publish_note"],
              "");
}

// The queue's key was removed while an item waited: a moved date cannot replace the item, so
// nothing is sent on "Save" or by the loop before the new date, and at that date the loop sends
// the article to the site itself.
TEST_F(PublishBridge, WithoutTheQueueAMovedDateIsSentToTheSiteAtThatDate) {
    using namespace std::chrono_literals;
    const Json site_id = new_blog();
    site.on("POST", k_link_route, FakeAnswer{200, {}, R"({"success":true})"});
    site.on("POST", k_article_route,
            FakeAnswer{200,
                       {{"Content-Type", "application/json"}},
                       R"({"success":true,"post_id":31,"post_status":"publish"})"});
    const int64_t article = future_article(site_id.get<int64_t>());
    EXPECT_EQ(value("publish_article", {{"id", article}}), "");
    run_sql(*db, "DELETE FROM settings WHERE key='queue_api_key'");
    Json edited = value("get_article", {{"id", article}});
    edited["publish_at"] = "2026-03-05T14:00:00+00:00";
    EXPECT_TRUE(value("update_article", {{"article", edited}}).is_null());

    const auto sends = [&] {
        size_t n = 0;
        for (const RecordedRequest& r : site.requests())
            if (r.path == k_article_route) ++n;
        return n;
    };
    BackgroundLoop loop(app, db, services);
    // From 10:15:30 to 13:59:30: nothing goes out.
    for (int cycle = 0; cycle < 8 * 56; ++cycle) {
        loop.run_cycle();
        clock.advance(30s);
    }
    EXPECT_EQ(sends(), 0u);
    EXPECT_EQ(queue.requests_to("/articles").size(), 1u);
    clock.advance(1min);
    loop.run_cycle();
    ASSERT_EQ(sends(), 1u);
    EXPECT_EQ(Json::parse(site.requests().back().body)["status"], "publish");
    EXPECT_EQ(query_rows(*db, "SELECT status FROM articles WHERE id=?1", {article}).at(0)["status"],
              "published");
}

// A date moved back to the time the queue holds after a hand-over failed: nothing is handed
// over, and the note and the pause of the failed one are gone.
TEST_F(PublishBridge, ADateMovedBackToTheQueuesTimeEndsTheFailedHandOversNote) {
    const Json site_id = new_blog();
    site.on("POST", k_link_route, FakeAnswer{200, {}, R"({"success":true})"});
    const int64_t article = future_article(site_id.get<int64_t>());
    EXPECT_EQ(value("publish_article", {{"id", article}}), "");
    queue.refuse_next("/articles", 429, Json::object());
    const auto save_with = [&](const std::string& date) {
        Json edited = value("get_article", {{"id", article}});
        edited["publish_at"] = date;
        EXPECT_TRUE(value("update_article", {{"article", edited}}).is_null());
        return value("get_article", {{"id", article}});
    };
    const Json refused = save_with("2026-03-06T07:00:00+00:00");
    EXPECT_EQ(refused["publish_note"],
              "The hosted queue still has the earlier date: the new one could not be sent (Too "
              "many requests to the queue. Try again in a minute.). The app sends it again until "
              "the queue takes it.");
    EXPECT_TRUE(refused.contains("next_publish_try"));
    const Json back = save_with("2026-03-06T10:00:00+01:00");
    EXPECT_EQ(back["publish_note"], "");
    EXPECT_FALSE(back.contains("next_publish_try"));
    EXPECT_EQ(queue.requests_to("/articles").size(), 2u) << "the first and the refused one";
    EXPECT_EQ(queue.item(queue.items()[0].article_ref)->due_at, "2026-03-06T09:00:00Z");
}

constexpr const char* k_queue_kept_earlier =
    "The hosted queue still has the earlier date: the new one could not be sent (The queue is "
    "being updated.). The app sends it again until the queue takes it.";
constexpr const char* k_queue_withdrew_earlier =
    "The hosted queue did not take the new date (The queue is being updated.), so the article was "
    "taken out of the queue and does not go out on the earlier date. The app hands it to the "
    "queue again until the queue takes it.";

INSTANTIATE_TEST_SUITE_P(
    Save, MovedQueueDate,
    ::testing::Values(
        MovedDate{"Later", std::chrono::hours(6), 0, true, ""},
        MovedDate{"Earlier", -std::chrono::hours(3), 0, true, ""},
        // The earlier item would come early: it leaves the queue; the loop hands the article over
        // again after the pause.
        MovedDate{"LaterTheQueueRefusesOnce", std::chrono::hours(6), 1, true,
                  k_queue_withdrew_earlier},
        // The item due later stays while the queue keeps refusing; at the new date the loop sends
        // the article to the site and takes it out of the queue, instead of waiting for the
        // queue's later time.
        MovedDate{"EarlierTheQueueKeepsRefusing", -std::chrono::hours(3), 40, false,
                  k_queue_kept_earlier},
        // A date that has passed: nothing to hand over; the loop's next cycle sends it.
        MovedDate{"ToADateThatHasPassed", -std::chrono::hours(24), 0, false, ""},
        MovedDate{"LaterOnAFrameworkSite", std::chrono::hours(6), 0, true, "", true},
        MovedDate{"EarlierOnAFrameworkSiteTheQueueKeepsRefusing", -std::chrono::hours(3), 40, false,
                  k_queue_kept_earlier, true}),
    [](const ::testing::TestParamInfo<MovedDate>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qv::testing
