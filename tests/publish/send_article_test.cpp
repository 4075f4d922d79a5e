// One article to its site through the whole publish flow: the receiver is a local fake, the
// store real, the clock manual.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "fakes/signatures.h"
#include "generation/article_run.h"
#include "generation/run_fixture.h"
#include "links/links_pass.h"
#include "pipeline/pipelines.h"
#include "publish/connection_tests.h"
#include "publish/publish_fixture.h"
#include "publish/publishing.h"
#include "publish/send_article.h"
#include "store/articles.h"
#include "store/briefs.h"
#include "workflows/article_tasks.h"
#include "workflows/background_loop.h"
#include "workflows/brief_tasks.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;
const std::string k_plugin_route = "/wp-json/quorvane/v1/article";

FakeAnswer plugin_answer(int post_id, Json warnings = Json::array()) {
    return {201,
            {{"Content-Type", "application/json"}},
            Json{{"success", true}, {"post_id", post_id}, {"image_warnings", warnings}}.dump()};
}

// The plugin's answer naming the status WordPress gave the post.
FakeAnswer plugin_answer_with_status(int post_id, const std::string& post_status) {
    return {200,
            {{"Content-Type", "application/json"}},
            Json{{"success", true}, {"post_id", post_id}, {"post_status", post_status}}.dump()};
}

class SendArticle : public PublishFixture {
protected:
    // An article dated tomorrow that the blog plugin holds with that date, as post 12.
    ArticleId plugin_scheduled_article() {
        const SiteId site = add_site("", k_plugin_route);
        receiver.on("POST", k_plugin_route, plugin_answer(12));
        const ArticleId article = add_article(site, k_tomorrow);
        EXPECT_TRUE(publish_article(app, *db, *services, article, false).ok());
        EXPECT_EQ(article_row(article)["status"], "scheduled");
        return article;
    }
    // The real generation run with a one-step pipeline whose model is `model`, every article
    // passing the quality check.
    void write_with(FakeServer& model) {
        run_sql(*db, "INSERT INTO settings (key, value) VALUES ('anthropic_base_url', ?1)",
                {model.base_url()});
        {
            auto held = db->lock();
            ASSERT_TRUE(set_setting(held, "anthropic_api_key", "sk-ant-test").ok());
            ASSERT_TRUE(set_setting(held, "quality_threshold", "0").ok());
        }
        ASSERT_TRUE(save_pipeline(*db, "article", std::nullopt,
                                  read_steps(Json::array({{{"id", "w"}, {"type", "write"}}})))
                        .ok());
        services->generation = std::make_shared<PipelineGeneration>();
    }

    // Starts a send of `article` that the plugin answers after 1.5 s, and returns once the
    // plugin has the request, so the article is being published while the caller goes on.
    // `outcome` holds the send's result once the thread is joined.
    std::thread send_slowly(ArticleId article, Result<std::string>& outcome) {
        FakeAnswer slow = plugin_answer(8);
        slow.delay = 1500ms;
        receiver.on("POST", k_plugin_route, slow);
        std::thread running(
            [&, article] { outcome = send_article_to_site(*db, *services, article, {}); });
        EXPECT_TRUE(receiver.wait_for_requests(1, 10s));
        return running;
    }
};

TEST_F(SendArticle, ThePluginGetsASignedPayloadAndALivePublicationIsRecorded) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    receiver.on("POST", k_plugin_route, plugin_answer(77, {"a", 3, "b"}));

    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(*sent, "a\nb");
    EXPECT_EQ(app.data_changed(), 1);

    auto posts = requests_to(k_plugin_route);
    ASSERT_EQ(posts.size(), 1u);
    const RecordedRequest& post = posts[0];
    // The signature covers the raw bytes, which are the payload's compact JSON with its keys in
    // ascending order.
    EXPECT_EQ(signature_fault(post, "s3cret"), "");
    EXPECT_EQ(post.header("Authorization"), std::nullopt);
    const Json payload = Json::parse(post.body);
    EXPECT_EQ(json_dump(payload), post.body);
    EXPECT_EQ(payload.size(), 20u);
    EXPECT_EQ(payload["status"], "publish");
    EXPECT_TRUE(payload["publish_date"].is_null());
    EXPECT_EQ(payload["post_id"], std::to_string(article.value));

    const Json stored = article_row(article);
    EXPECT_EQ(stored["status"], "published");
    EXPECT_EQ(stored["wordpress_post_id"], "77");
    EXPECT_FALSE(stored["published_at"].is_null());
    EXPECT_EQ(brief_of(article)["status"], "published");
    const std::string id = std::to_string(article.value);
    EXPECT_TRUE(logged("article " + id + ": picture problems: a; b"));
    EXPECT_TRUE(logged("published article " + id + " (wordpress id 77)"));
}

TEST_F(SendArticle, TheStatusComesFromTheRequestTheSiteOrTheSettings) {
    struct Case {
        const char* name;
        bool as_draft;
        Json site_settings;
        const char* global; // the global wordpress_status, "" for none
        Json publish_at;
        const char* sent;     // the payload's status
        const char* recorded; // the article's status afterwards
        const char* brief;    // the brief's status afterwards
    };
    const Case cases[] = {
        {"send as draft, even with a date ahead", true, Json::object(), "", k_tomorrow, "draft",
         "wp_draft", "approved"},
        {"the site holds for review", false, Json{{"wordpress_status", "pending"}}, "publish",
         nullptr, "pending", "wp_draft", "approved"},
        {"the global setting when the site has none", false, Json{{"wordpress_status", "x"}},
         "draft", nullptr, "draft", "wp_draft", "approved"},
        {"a global word outside the three is neither held nor publish", false, Json::object(),
         "private", nullptr, "publish", "published", "published"},
        {"a date that does not parse is no later date", false, Json::object(), "",
         "2026-03-06 09:00:00", "publish", "published", "published"},
        {"a date equal to now is no later date", false, Json::object(), "", "2026-03-05T10:15:30Z",
         "publish", "published", "published"},
    };
    receiver.on("POST", k_plugin_route, plugin_answer(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_sql(*db, "DELETE FROM settings WHERE key='wordpress_status'");
        if (*c.global)
            run_sql(*db,
                    "INSERT INTO settings (key, value) VALUES "
                    "('wordpress_status', ?1)",
                    {c.global});
        const SiteId site = add_site("", k_plugin_route, "s3cret", c.site_settings);
        const ArticleId article = add_article(site, c.publish_at);
        const size_t before = receiver.requests().size();
        auto sent = publish_article(app, *db, *services, article, c.as_draft);
        ASSERT_TRUE(sent.ok()) << sent.error();
        ASSERT_EQ(receiver.requests().size(), before + 1);
        const Json payload = Json::parse(receiver.requests().back().body);
        EXPECT_EQ(payload["status"], c.sent);
        EXPECT_EQ(article_row(article)["status"], c.recorded);
        EXPECT_EQ(brief_of(article)["status"], c.brief);
        if (std::string(c.recorded) == "wp_draft") {
            EXPECT_TRUE(logged("sent article " + std::to_string(article.value) +
                               " to WordPress as " + std::string(c.sent) + " (wordpress id 5)"));
        }
    }
}

TEST_F(SendArticle, AnOpenMarkerRefusesAPublicationAndChangesNothing) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article =
        add_article(site, nullptr, "<p>Price: [[PLACEHOLDER: price]] and [[b]].</p>");
    // An open queue item would be withdrawn by a send; a refused publish must leave it.
    run_sql(*db,
            "INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES "
            "(?1, ?2, 'ref', 'queued')",
            {article, site});
    receiver.on("POST", k_plugin_route, plugin_answer(5));

    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(),
              "The article still contains 2 open marker(s) in [[ ]] that need real input or an "
              "edit first, for example [[PLACEHOLDER: price]]");
    EXPECT_TRUE(receiver.requests().empty());
    EXPECT_EQ(article_row(article)["status"], "draft");
    EXPECT_EQ(query_number(*db, "SELECT COUNT(*) FROM queue_items WHERE status='queued'"), 1);
    EXPECT_EQ(app.data_changed(), 1);

    // A draft goes to the site with its markers: the owner fills them in there.
    auto draft = publish_article(app, *db, *services, article, true);
    ASSERT_TRUE(draft.ok()) << draft.error();
    EXPECT_EQ(requests_to(k_plugin_route).size(), 1u);
}

TEST_F(SendArticle, WithoutAQueueTheBlogPluginGetsTheDateAndSchedulesItItself) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site, k_tomorrow);
    receiver.on("POST", k_plugin_route, plugin_answer(12));
    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    const Json payload = Json::parse(requests_to(k_plugin_route).at(0).body);
    EXPECT_EQ(payload["status"], "future");
    EXPECT_EQ(payload["publish_date"], k_tomorrow);
    const Json stored = article_row(article);
    EXPECT_EQ(stored["status"], "scheduled");
    EXPECT_EQ(stored["wordpress_post_id"], "12");
    EXPECT_EQ(brief_of(article)["status"], "approved");
    EXPECT_TRUE(logged("article " + std::to_string(article.value) +
                       ": no hosted queue is configured, so it goes to the blog plugin now with "
                       "its date and the plugin schedules it"));
}

TEST_F(SendArticle, ALaterDateOnAnIngestSiteIsSentAtOnceUnpublished) {
    const SiteId site = add_site("laravel", "/quorvane/ingest");
    const ArticleId article = add_article(site, k_tomorrow);
    receiver.on("POST", "/quorvane/ingest",
                FakeAnswer{201, {}, R"({"ok":true,"post_id":17.5,"image_warnings":[]})"});
    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    const RecordedRequest post = requests_to("/quorvane/ingest").at(0);
    EXPECT_EQ(post.header("X-Quorvane-Secret"), "s3cret");
    EXPECT_EQ(signature_fault(post, "s3cret"), "");
    EXPECT_EQ(Json::parse(post.body)["published"], false);
    const Json stored = article_row(article);
    EXPECT_EQ(stored["status"], "scheduled");
    EXPECT_EQ(stored["wordpress_post_id"], ""); // 17.5 is no post id
    EXPECT_EQ(brief_of(article)["status"], "approved");
}

// The package answers the post's public address: kept with the article for the editor, and a
// later answer that names none (or no web address) leaves it.
TEST_F(SendArticle, TheIngestAnswersAddressIsKept) {
    const SiteId site = add_site("laravel", "/quorvane/ingest");
    const ArticleId article = add_article(site);
    struct Case {
        const char* answer;
        std::string kept;
    };
    const Case cases[] = {
        {R"({"ok":true,"post_id":7,"permalink":"https://shop.test/news/grinders"})",
         "https://shop.test/news/grinders"},
        {R"({"ok":true,"post_id":7})", "https://shop.test/news/grinders"},
        {R"j({"ok":true,"post_id":7,"permalink":"javascript:alert(1)"})j",
         "https://shop.test/news/grinders"},
        {R"({"ok":true,"post_id":7,"permalink":"https://shop.test/blog/grinders"})",
         "https://shop.test/blog/grinders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        receiver.on("POST", "/quorvane/ingest", FakeAnswer{201, {}, c.answer});
        auto sent = publish_article(app, *db, *services, article, false);
        ASSERT_TRUE(sent.ok()) << sent.error();
        EXPECT_EQ(article_row(article)["wordpress_url"], c.kept);
        EXPECT_EQ(article_row(article)["status"], "published");
    }
}

// After a live framework publication the post's address is read once: a page that does not show
// the post is said (and logged), an address on another host is said and never opened.
TEST_F(SendArticle, AFrameworkPostTheSiteDoesNotShowIsSaid) {
    const SiteId site = add_site("laravel", "/quorvane/ingest");
    const std::string base = receiver.base_url();
    const auto answer = [&](const std::string& app_url) {
        return FakeAnswer{201,
                          {},
                          json_dump(Json{{"ok", true},
                                         {"post_id", 7},
                                         {"app_url", app_url},
                                         {"permalink", app_url + "/blog/grinders"}})};
    };
    const std::string unshown = "The post is stored on the website, but its address " + base +
                                "/blog/grinders answered 404 Not Found: the application shows "
                                "nothing there yet.";

    const ArticleId missing = add_article(site);
    receiver.on("POST", "/quorvane/ingest", answer(base));
    auto sent = publish_article(app, *db, *services, missing, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_TRUE(sent->find(unshown) != std::string::npos) << *sent;
    EXPECT_EQ(article_row(missing)["status"], "published");
    EXPECT_EQ(requests_to("/blog/grinders").size(), 1u);
    EXPECT_EQ(query_number(*db, "SELECT COUNT(*) FROM logs WHERE message LIKE ?1",
                           {"article " + std::to_string(missing.value) + ": " + unshown + "%"}),
              1);

    const ArticleId shown = add_article(site);
    receiver.on("GET", "/blog/grinders", FakeAnswer{200, {}, "<h1>Grinders</h1>"});
    sent = publish_article(app, *db, *services, shown, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(*sent, "");

    // Held back as a draft, the post is not public: its address is not asked.
    const ArticleId draft = add_article(site);
    const size_t asked = requests_to("/blog/grinders").size();
    sent = publish_article(app, *db, *services, draft, true);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(requests_to("/blog/grinders").size(), asked);

    const ArticleId elsewhere = add_article(site);
    receiver.on("POST", "/quorvane/ingest", answer("http://localhost"));
    sent = publish_article(app, *db, *services, elsewhere, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_TRUE(sent->starts_with("The post is stored, but the website builds its pictures, links "
                                  "and canonical address from APP_URL, which holds "
                                  "http://localhost, not this site's host"))
        << *sent;
    EXPECT_EQ(requests_to("/blog/grinders").size(), asked);
}

// The blog plugin answers the post's address: kept while the post is public or scheduled, left
// by an answer without a web address, dropped when the post goes back to a draft.
TEST_F(SendArticle, ThePluginsPostAddressIsKeptWhileThePostIsPublic) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    struct Case {
        const char* post_status;
        const char* url; // none: the answer names no address
        bool as_draft;
        std::string kept;
    };
    const Case cases[] = {
        {"publish", "https://blog.test/grinders/", false, "https://blog.test/grinders/"},
        {"publish", nullptr, false, "https://blog.test/grinders/"},
        {"publish", "javascript:alert(1)", false, "https://blog.test/grinders/"},
        {"publish", "https://blog.test/?p=7", false, "https://blog.test/?p=7"},
        {"draft", "https://blog.test/?p=7", true, ""},
        {"publish", "https://blog.test/grinders-2/", false, "https://blog.test/grinders-2/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.post_status) + " " + (c.url ? c.url : "no url"));
        Json answer = {{"success", true}, {"post_id", 7}, {"post_status", c.post_status}};
        if (c.url) answer["url"] = c.url;
        receiver.on("POST", k_plugin_route,
                    FakeAnswer{200, {{"Content-Type", "application/json"}}, answer.dump()});
        auto sent = publish_article(app, *db, *services, article, c.as_draft);
        ASSERT_TRUE(sent.ok()) << sent.error();
        EXPECT_EQ(article_row(article)["wordpress_url"], c.kept);
    }
}

// An update of a post the owner put in the trash: the plugin refuses it, the owner is asked, and
// either answer goes to the plugin with the article.
TEST_F(SendArticle, APostInTheTrashAsksTheOwnerAndEitherAnswerReachesThePlugin) {
    struct Case {
        const char* choice;
        std::function<Result<std::string>(ArticleId)> answer;
        bool sends_post_id;
        int new_post;
    };
    const std::vector<Case> cases = {
        {"restore", [&](ArticleId id) { return publish_restoring_post(app, *db, *services, id); },
         true, 5},
        {"new", [&](ArticleId id) { return publish_as_new_post(app, *db, *services, id); }, false,
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const SiteId site = add_site("", k_plugin_route);
        const ArticleId article = add_article(site);
        run_sql(*db,
                "UPDATE articles SET wordpress_post_id='5', status='published', "
                "wordpress_url='https://blog.test/old/' WHERE id=?1",
                {article});
        receiver.on("POST", k_plugin_route,
                    FakeAnswer{409,
                               {{"Content-Type", "application/json"}},
                               R"({"success":false,"code":"post_in_trash","post_id":5})"});
        auto refused = publish_article(app, *db, *services, article, false);
        ASSERT_FALSE(refused.ok());
        const std::string asked = "The website's post 5 of this article is in the trash, so "
                                  "nothing was changed. Restore it and update it, or send the "
                                  "article as a new post.";
        EXPECT_EQ(refused.error(), asked);
        // The site shows nothing of it: the note says only that, not "the earlier version".
        EXPECT_EQ(article_row(article)["publish_note"], asked);
        EXPECT_EQ(article_row(article)["wordpress_post_id"], "5");
        EXPECT_FALSE(Json::parse(requests_to(k_plugin_route).back().body).contains("trashed_post"));

        Json done = {{"success", true},
                     {"post_id", c.new_post},
                     {"post_status", "publish"},
                     {"url", "https://blog.test/kept-" + std::string(c.choice) + "/"}};
        receiver.on("POST", k_plugin_route,
                    FakeAnswer{200, {{"Content-Type", "application/json"}}, done.dump()});
        auto sent = c.answer(article);
        ASSERT_TRUE(sent.ok()) << sent.error();
        const Json body = Json::parse(requests_to(k_plugin_route).back().body);
        EXPECT_EQ(body["trashed_post"], c.choice);
        EXPECT_EQ(body["wordpress_post_id"], c.sends_post_id ? Json("5") : Json(nullptr));
        const Json row = article_row(article);
        EXPECT_EQ(row["wordpress_post_id"], std::to_string(c.new_post));
        EXPECT_EQ(row["wordpress_url"], done["url"]);
        EXPECT_EQ(row["publish_note"], "");
        EXPECT_EQ(row["status"], "published");
    }
}

TEST_F(SendArticle, ACustomSiteUpdatesItsRemotePostAtTheUpdateAddress) {
    const SiteId site = add_site("custom", "/api/posts", "s3cret",
                                 Json{{"custom",
                                       {{"update_url", receiver.base_url() + "/api/posts/{id}"},
                                        {"update_method", "patch"},
                                        {"id_path", "data.ref"}}}});
    const ArticleId article = add_article(site);
    run_sql(*db, "UPDATE articles SET wordpress_post_id='123' WHERE id=?1", {article});
    receiver.on("PATCH", "/api/posts/123", FakeAnswer{200, {}, R"({"data":{"ref":"r-9"}})"});
    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(*sent, "");
    ASSERT_EQ(requests_to("/api/posts/123").size(), 1u);
    EXPECT_EQ(requests_to("/api/posts/123")[0].header("Authorization"), "Bearer s3cret");
    EXPECT_EQ(article_row(article)["wordpress_post_id"], "r-9");
    EXPECT_EQ(article_row(article)["status"], "published");
}

// A site whose post of the article now holds another article (a restored or moved site), or an
// endpoint that no longer has its record, refuses the re-send; the article keeps its post id
// and says so until the owner sends it as a new post, which the site then makes.
TEST_F(SendArticle, APostThatHoldsAnotherArticleIsLeftAndTheArticleCanGoAsANewPost) {
    struct Case {
        const char* platform;
        const char* method; // of the refused re-send
        const char* refused_path;
        FakeAnswer refusal;
        std::string text;
        FakeAnswer created;
        const char* new_id;
    };
    const std::string gone_offer = "Send it as a new post to put it on the website again.";
    const std::vector<Case> cases = {
        {"laravel", "POST", "/quorvane/ingest",
         FakeAnswer{409, {}, R"({"ok":false,"code":"post_of_other_article","post_id":5})"},
         "The website's post 5 now holds another article, so it was left as it is. " + gone_offer,
         FakeAnswer{201, {}, R"({"ok":true,"post_id":9})"}, "9"},
        {"", "POST", k_plugin_route.c_str(),
         FakeAnswer{409, {}, R"({"success":false,"code":"post_of_other_article","post_id":5})"},
         "The website's post 5 now holds another article, so it was left as it is. " + gone_offer,
         plugin_answer(9), "9"},
        {"custom", "PUT", "/api/posts/5", FakeAnswer{404, {}, "Not found"},
         "Your API has no record 5 of this article any more (it answered 404). " + gone_offer,
         FakeAnswer{201, {}, R"({"id":"9"})"}, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        const bool custom = std::string(c.platform) == "custom";
        const std::string new_path = custom ? "/api/posts" : c.refused_path;
        const SiteId site = add_site(
            c.platform, new_path, "s3cret",
            custom ? Json{{"custom", {{"update_url", receiver.base_url() + "/api/posts/{id}"}}}}
                   : Json::object());
        const ArticleId article = add_article(site);
        run_sql(*db, "UPDATE articles SET wordpress_post_id='5', status='published' WHERE id=?1",
                {article});
        receiver.on(c.method, c.refused_path, c.refusal);
        auto refused = publish_article(app, *db, *services, article, false);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), c.text);
        EXPECT_EQ(article_row(article)["publish_note"], c.text);
        EXPECT_EQ(article_row(article)["wordpress_post_id"], "5");

        // A new post the site does not take leaves the article with the post it had.
        receiver.on("POST", new_path, FakeAnswer{500, {}, "down"});
        ASSERT_FALSE(publish_as_new_post(app, *db, *services, article).ok());
        EXPECT_EQ(article_row(article)["wordpress_post_id"], "5");

        receiver.on("POST", new_path, c.created);
        auto sent = publish_as_new_post(app, *db, *services, article);
        ASSERT_TRUE(sent.ok()) << sent.error();
        const RecordedRequest last = requests_to(new_path).back();
        EXPECT_EQ(last.method, "POST");
        const Json body = Json::parse(last.body);
        // The stale number is not sent again.
        const std::string platform = c.platform;
        if (platform == "laravel") {
            EXPECT_FALSE(body.contains("post_id")) << last.body;
            EXPECT_EQ(body["article_id"], article.value);
        } else {
            EXPECT_TRUE(body[platform == "custom" ? "remote_id" : "wordpress_post_id"].is_null())
                << last.body;
        }
        EXPECT_EQ(article_row(article)["wordpress_post_id"], c.new_id);
        EXPECT_EQ(article_row(article)["publish_note"], "");
        EXPECT_EQ(article_row(article)["status"], "published");
    }
}

// "Send as a new post" and a plain Publish of the same article, both waiting behind a long
// holder of the database lock: the new post's send holds the article from its first step, so
// the plain Publish is refused instead of sending the article without its post id, and the
// site makes one post.
TEST_F(SendArticle, ANewPostAndAPlainPublishBehindAHeldLockMakeOnePost) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    run_sql(*db, "UPDATE articles SET wordpress_post_id='5', status='published' WHERE id=?1",
            {article});
    receiver.on("POST", k_plugin_route, plugin_answer(9));
    Result<std::string> as_new = Error("not run");
    Result<std::string> plain = Error("not run");
    std::thread new_post, publish;
    {
        auto held = db->lock();
        new_post = std::thread([&] { as_new = publish_as_new_post(app, *db, *services, article); });
        std::this_thread::sleep_for(300ms);
        publish =
            std::thread([&] { plain = publish_article(app, *db, *services, article, false); });
        std::this_thread::sleep_for(300ms);
    }
    new_post.join();
    publish.join();
    ASSERT_TRUE(as_new.ok()) << as_new.error();
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), k_publish_in_progress);
    const auto sent = requests_to(k_plugin_route);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Json::parse(sent.front().body)["wordpress_post_id"].is_null()) << sent.front().body;
    EXPECT_EQ(article_row(article)["wordpress_post_id"], "9");
}

// A slug the site holds for a post of its own is named to the owner as the site stores it.
TEST_F(SendArticle, ASlugTakenOnTheSiteIsNamed) {
    const SiteId site = add_site("laravel", "/quorvane/ingest");
    const ArticleId article = add_article(site);
    receiver.on("POST", "/quorvane/ingest",
                FakeAnswer{409, {}, R"({"ok":false,"code":"slug_taken","slug":"grinders"})"});
    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "The slug \"grinders\" is already used on the website by another "
                            "post. Choose another slug and publish again.");
    EXPECT_EQ(article_row(article)["status"], "draft");
}

TEST_F(SendArticle, AFailedDeliveryLeavesTheArticleAsItWas) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    receiver.on("POST", k_plugin_route, FakeAnswer{401, {}, R"({"code":"qv_bad_signature"})"});
    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), std::string(k_plugin_secret_differs));
    EXPECT_EQ(article_row(article)["status"], "draft");
    EXPECT_TRUE(article_row(article)["wordpress_post_id"].is_null());
    EXPECT_EQ(app.data_changed(), 1);

    EXPECT_EQ(publish_article(app, *db, *services, ArticleId(9999), false).error(),
              "Article not found");
}

TEST_F(SendArticle, AnAnswerThatIsNotThePluginsIsAFailureWithTheOwnersSentence) {
    const std::string home_page =
        "<!DOCTYPE html><html><head><title>Blog</title></head><p>Hello world!</p></html>";
    struct Case {
        const char* name;
        FakeAnswer answer;
        std::string error;
    };
    const std::vector<Case> cases = {
        // WordPress with Plain permalinks answers every /wp-json/ address with its home page.
        {"the home page", FakeAnswer{200, {}, home_page}, std::string(k_not_the_plugin)},
        {"an empty 201", FakeAnswer{201, {}, ""}, std::string(k_not_the_plugin)},
        {"JSON without the plugin's success", FakeAnswer{200, {}, R"({"id":5})"},
         std::string(k_not_the_plugin)},
        {"success without a post id", FakeAnswer{200, {}, R"({"success":true})"},
         "The website did not name the post that holds the article, so it is not recorded as "
         "sent. Check that the address is the Quorvane plugin's, then try again."},
        {"the plugin's own refusal", FakeAnswer{200, {}, R"({"success":false,"error":"Nope"})"},
         "Nope"},
        // The connection check's sentences, not the plugin's or WordPress's JSON.
        {"a refused key",
         FakeAnswer{
             401,
             {},
             R"({"code":"qv_bad_signature","message":"The request is not signed with this site's webhook secret.","data":{"status":401}})"},
         std::string(k_plugin_secret_differs)},
        // Refusals from before the plugin: the REST API is blocked, whatever the secret (no
        // other address of the plugin answers here).
        {"WordPress refusing visitors",
         FakeAnswer{
             401,
             {},
             R"({"code":"rest_not_logged_in","message":"You are not currently logged in.","data":{"status":401}})"},
         rest_block_text({RestBlock::By::WordPress, "rest_not_logged_in"}, std::nullopt)},
        {"the web server's own page",
         FakeAnswer{403, {}, "<html><head><title>403 Forbidden</title></head></html>"},
         rest_block_text({RestBlock::By::WebServer, "403 Forbidden"}, std::nullopt)},
        {"a plugin switched off",
         FakeAnswer{
             404,
             {},
             R"({"code":"rest_no_route","message":"No route was found matching the URL and request method.","data":{"status":404}})"},
         std::string(k_plugin_not_active)},
    };
    const SiteId site = add_site("", k_plugin_route);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArticleId article = add_article(site);
        receiver.on("POST", k_plugin_route, c.answer);
        auto sent = publish_article(app, *db, *services, article, false);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error(), c.error);
        const Json stored = article_row(article);
        EXPECT_EQ(stored["status"], "draft");
        EXPECT_TRUE(stored["wordpress_post_id"].is_null());
        EXPECT_EQ(stored["publish_note"], c.error);
        EXPECT_EQ(brief_of(article)["status"], "approved");
        EXPECT_FALSE(
            logged("published article " + std::to_string(article.value) + " (wordpress id )"));
    }
}

TEST_F(SendArticle, PastABlockedRestApiTheArticleGoesToThePluginsOtherAddress) {
    const std::string page = "<html><head><title>403 Forbidden</title></head><body>nginx</body>";
    const std::string health = R"({"status":"ok","plugin":"quorvane","time":1766000000})";
    const std::string plain = receiver.base_url() + "/index.php?rest_route=/quorvane/v1/article";
    // A host's rule answers every /wp-json/ address with its page; index.php gets through.
    receiver.on("POST", k_plugin_route, FakeAnswer{403, {}, page});
    receiver.on("GET", "/wp-json/quorvane/v1/health", FakeAnswer{403, {}, page});
    receiver.on("GET", "/index.php", FakeAnswer{200, {}, health});
    receiver.on("POST", "/index.php", plugin_answer(31, {"a picture"}));
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);

    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    const std::string notice =
        rest_block_detour_text({RestBlock::By::WebServer, "403 Forbidden"}, plain);
    EXPECT_EQ(*sent, notice + "\na picture");
    const Json stored = article_row(article);
    EXPECT_EQ(stored["status"], "published");
    EXPECT_EQ(stored["wordpress_post_id"], "31");
    EXPECT_EQ(stored["publish_note"], "");
    EXPECT_TRUE(logged("article " + std::to_string(article.value) + ": " + notice));
    // The site keeps the address the owner gave: the notice asks the owner to change it.
    EXPECT_EQ(
        query_rows(*db, "SELECT webhook_url FROM sites WHERE id=?1", {site}).at(0)["webhook_url"],
        receiver.base_url() + k_plugin_route);
    // The article that went the other way is signed as any other, and only once there.
    const auto detours = requests_to("/index.php");
    ASSERT_EQ(detours.size(), 2u);
    EXPECT_EQ(detours[1].method, "POST");
    EXPECT_EQ(detours[1].query, "rest_route=/quorvane/v1/article");
    EXPECT_EQ(signature_fault(detours[1], "s3cret"), "");
    EXPECT_EQ(detours[1].body, requests_to(k_plugin_route)[0].body);

    // There the plugin refuses the secret: that is the owner's sentence, not the block.
    receiver.on("POST", "/index.php", FakeAnswer{401, {}, R"({"code":"qv_bad_signature"})"});
    const ArticleId second = add_article(site);
    auto refused = publish_article(app, *db, *services, second, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), std::string(k_plugin_secret_differs));

    // Blocked there as well: the block, and what to ask the host for.
    receiver.on("POST", "/index.php", FakeAnswer{403, {}, page});
    const ArticleId third = add_article(site);
    auto blocked = publish_article(app, *db, *services, third, false);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(),
              rest_block_text({RestBlock::By::WebServer, "403 Forbidden"}, std::nullopt));
    EXPECT_EQ(article_row(third)["status"], "draft");
}

TEST_F(SendArticle, APluginOlderThanItsRefusalCodesStillGetsTheSecretsSentence) {
    // Such a plugin leaves a wrong signature to WordPress (`rest_forbidden`) while its health
    // answers, without the site's time.
    receiver.on(
        "POST", k_plugin_route,
        FakeAnswer{
            401,
            {},
            R"({"code":"rest_forbidden","message":"Sorry, you are not allowed to do that.","data":{"status":401}})"});
    receiver.on("GET", "/wp-json/quorvane/v1/health",
                FakeAnswer{200, {}, R"({"status":"ok","plugin":"quorvane","version":"2.5.0"})"});
    const SiteId site = add_site("", k_plugin_route);
    auto sent = publish_article(app, *db, *services, add_article(site), false);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), std::string(k_plugin_secret_differs));

    // A plugin that tells its time has codes of its own: WordPress's refusal is a block.
    receiver.on("GET", "/wp-json/quorvane/v1/health",
                FakeAnswer{200, {}, R"({"status":"ok","plugin":"quorvane","time":1766000000})"});
    auto blocked = publish_article(app, *db, *services, add_article(site), false);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(),
              rest_block_text({RestBlock::By::WordPress, "rest_forbidden"}, std::nullopt));
}

TEST_F(SendArticle, OneArticleIsPublishedOnceAtATime) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    Result<std::string> first = Error("not run");
    std::thread running = send_slowly(article, first);
    auto second = send_article_to_site(*db, *services, article, {});
    running.join();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "This article is being published right now.");
    EXPECT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(receiver.requests().size(), 1u);
}

// The loop's road meeting a run already sending the article is no failure of the article: it
// is neither logged nor paused, so the next cycle may send it at once.
TEST_F(SendArticle, ARunMeetingAnotherRunOfTheArticleDoesNotBackOff) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    Result<std::string> first = Error("not run");
    std::thread running = send_slowly(article, first);
    auto busy = services->publishing->publish_scheduled_article_task(*db, article);
    running.join();
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error(), "This article is being published right now.");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(query_number(*db, "SELECT COUNT(*) FROM logs WHERE message LIKE ?1",
                           {"%publishing failed, trying again later%"}),
              0);
    receiver.on("POST", k_plugin_route, plugin_answer(8));
    EXPECT_TRUE(services->publishing->publish_scheduled_article_task(*db, article).ok());
    EXPECT_EQ(receiver.requests().size(), 2u);
}

TEST_F(SendArticle, ApprovingPublishesTheArticleAndAFailureStillRefreshesTheLists) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    const BriefId brief(brief_of(article)["id"].get<int64_t>());
    run_sql(*db, "UPDATE briefs SET status='pending_approval' WHERE id=?1", {brief});
    receiver.on("POST", k_plugin_route, FakeAnswer{500, {}, std::string(1000, 'e')});

    auto approved = approve_brief(app, *db, *services, brief, true);
    ASSERT_FALSE(approved.ok());
    EXPECT_EQ(approved.error(),
              "Site answered 500 Internal Server Error: " + std::string(200, 'e'));
    EXPECT_EQ(brief_of(article)["status"], "approved");
    EXPECT_FALSE(brief_of(article)["approved_at"].is_null());
    EXPECT_EQ(app.data_changed(), 1);

    EXPECT_EQ(approve_brief(app, *db, *services, brief, true).error(),
              "Only briefs pending approval can be approved");
    EXPECT_EQ(approve_brief(app, *db, *services, BriefId(9999), false).error(), "Brief not found");
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_EQ(query_number(*db,
                           "SELECT COUNT(*) FROM logs WHERE brief_id=?1 AND "
                           "message='approved manually'",
                           {brief}),
              1);
}

// The loop sends a due article of a site without queue deliveries; one that keeps failing is
// tried again after 5 minutes, then 10, each try logged once; saving the site's settings ends
// the pause.
TEST_F(SendArticle, TheLoopPublishesDueArticlesAndBacksOffFromFailingOnes) {
    const SiteId site = add_site("laravel", "/quorvane/ingest");
    const ArticleId due = add_article(site, k_yesterday);
    run_sql(*db, "UPDATE articles SET status='scheduled' WHERE id=?1", {due});
    receiver.on("POST", "/quorvane/ingest", FakeAnswer{201, {}, R"({"ok":true,"post_id":41})"});
    BackgroundLoop loop(app, db, services);
    loop.run_cycle();
    ASSERT_EQ(requests_to("/quorvane/ingest").size(), 1u);
    EXPECT_EQ(Json::parse(requests_to("/quorvane/ingest")[0].body)["published"], true);
    EXPECT_EQ(article_row(due)["status"], "published");
    EXPECT_EQ(article_row(due)["wordpress_post_id"], "41");
    loop.run_cycle();
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 1u);

    const ArticleId failing = add_article(site, k_yesterday);
    run_sql(*db, "UPDATE articles SET status='scheduled' WHERE id=?1", {failing});
    receiver.on("POST", "/quorvane/ingest", FakeAnswer{503, {}, "down"});
    const std::string line = "article " + std::to_string(failing.value) +
                             ": publishing failed, trying again later: Site answered 503 "
                             "Service Unavailable: down";
    loop.run_cycle();
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 2u);
    // The editor says when the next try is: five minutes on.
    EXPECT_EQ(services->publishing->next_try(*db, failing),
              rfc3339_utc(clock.utc_now() + std::chrono::minutes(5)));
    EXPECT_EQ(services->publishing->next_try(*db, due), std::nullopt);
    for (int i = 0; i < 9; ++i) { // 4.5 minutes of cycles
        clock.advance(30s);
        loop.run_cycle();
    }
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 2u);
    clock.advance(30s);
    loop.run_cycle();
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 3u);
    clock.advance(9min);
    loop.run_cycle();
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 3u);
    clock.advance(1min);
    loop.run_cycle();
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 4u);
    EXPECT_EQ(log_count(line), 3);
    EXPECT_EQ(article_row(failing)["status"], "scheduled");

    // The pause is now 20 minutes; the owner mends the site and saves its settings.
    clock.advance(30s);
    loop.run_cycle();
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 4u);
    services->publishing->site_settings_saved(*db, site);
    receiver.on("POST", "/quorvane/ingest", FakeAnswer{201, {}, R"({"ok":true,"post_id":42})"});
    clock.advance(30s);
    loop.run_cycle();
    EXPECT_EQ(requests_to("/quorvane/ingest").size(), 5u);
    EXPECT_EQ(article_row(failing)["status"], "published");
    EXPECT_EQ(services->publishing->next_try(*db, failing), std::nullopt);
}

// Translations as the publish flow asks for them: recorded, with versions on.
struct CountedTranslations : ArticleTranslations {
    std::vector<ArticleId> sent;
    bool site_language_versions(Db&, SiteId) override { return true; }
    Result<void> send_translations(Db&, ArticleId article_id,
                                   std::optional<std::vector<std::string>>) override {
        sent.push_back(article_id);
        return Ok();
    }
};

// Without a queue the plugin holds the post with its date, and WordPress's own scheduler may
// never run: once the date has passed the loop sends the article again with status "publish".
// Only the plugin's word that the post is public makes it published; while the site is down or
// keeps the post back it stays scheduled, each try logged once and noted on the article.
TEST_F(SendArticle, AfterItsDateTheLoopMakesThePluginPostPublicAndRecordsItOnlyThen) {
    auto translations = std::make_shared<CountedTranslations>();
    services->translations = translations;
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site, k_tomorrow);
    receiver.on("POST", k_plugin_route, plugin_answer(12));
    ASSERT_TRUE(publish_article(app, *db, *services, article, false).ok());
    ASSERT_EQ(article_row(article)["status"], "scheduled");

    BackgroundLoop loop(app, db, services);
    loop.run_cycle();
    EXPECT_EQ(article_row(article)["status"], "scheduled") << "not due yet";
    EXPECT_EQ(requests_to(k_plugin_route).size(), 1u);
    clock.advance(24h); // 2026-03-06T10:15:30Z, past 09:00
    {
        // The day's jobs count as done, so the cycle's events are the publishing's own.
        auto held = db->lock();
        const TimePoint now = clock.utc_now();
        ASSERT_TRUE(
            set_setting(held, "daily_jobs_date", local_date(now, clock.local_offset(now))).ok());
    }
    const std::string failed =
        "article " + std::to_string(article.value) + ": publishing failed, trying again later: ";

    // The site is down behind its proxy.
    receiver.on("POST", k_plugin_route,
                FakeAnswer{503,
                           {{"Content-Type", "text/html"}},
                           "<html>\r\n<head><title>503 Service Unavailable</title></head>\r\n"
                           "<body><center><h1>503 Service Unavailable</h1></center></body>"
                           "</html>"});
    loop.run_cycle();
    EXPECT_EQ(requests_to(k_plugin_route).size(), 2u);
    EXPECT_EQ(article_row(article)["status"], "scheduled");
    EXPECT_EQ(article_row(article)["publish_note"], "Site answered 503 Service Unavailable");
    EXPECT_EQ(log_count(failed + "Site answered 503 Service Unavailable"), 1);

    // It answers, but WordPress kept the post scheduled.
    clock.advance(5min);
    receiver.on("POST", k_plugin_route, plugin_answer_with_status(12, "future"));
    loop.run_cycle();
    EXPECT_EQ(requests_to(k_plugin_route).size(), 3u);
    EXPECT_EQ(article_row(article)["status"], "scheduled");
    EXPECT_EQ(brief_of(article)["status"], "approved");
    EXPECT_EQ(log_count(failed + "The website kept the post as \"future\" instead of making it "
                                 "public."),
              1);
    EXPECT_TRUE(translations->sent.empty());
    EXPECT_EQ(
        log_count("published article " + std::to_string(article.value) + " (wordpress id 12)"), 0);

    clock.advance(10min);
    receiver.on("POST", k_plugin_route, plugin_answer_with_status(12, "publish"));
    const int events = app.data_changed();
    loop.run_cycle();
    loop.run_cycle();
    ASSERT_EQ(requests_to(k_plugin_route).size(), 4u);
    const Json first = Json::parse(requests_to(k_plugin_route)[0].body);
    const Json last = Json::parse(requests_to(k_plugin_route)[3].body);
    EXPECT_EQ(first["status"], "future");
    EXPECT_EQ(last["status"], "publish");
    EXPECT_EQ(last["brief_id"], first["brief_id"]) << "the plugin finds its post by it";

    const Json stored = article_row(article);
    EXPECT_EQ(stored["status"], "published");
    EXPECT_EQ(stored["wordpress_post_id"], "12");
    EXPECT_EQ(stored["publish_note"], "");
    EXPECT_EQ(brief_of(article)["status"], "published");
    EXPECT_EQ(
        log_count("published article " + std::to_string(article.value) + " (wordpress id 12)"), 1);
    EXPECT_EQ(translations->sent, std::vector<ArticleId>{article});
    EXPECT_EQ(app.data_changed(), events + 1);
}

// A failed re-send of a published article: the owner reads the status and a short reason, not
// the proxy's page, one log line says so, and the article carries a note until a send succeeds.
TEST_F(SendArticle, AFailedResendOfAPublishedArticleIsNotedUntilASendSucceeds) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article = add_article(site);
    receiver.on("POST", k_plugin_route, plugin_answer(12));
    ASSERT_TRUE(publish_article(app, *db, *services, article, false).ok());
    ASSERT_EQ(article_row(article)["status"], "published");

    receiver.on(
        "POST", k_plugin_route,
        FakeAnswer{502,
                   {{"Content-Type", "text/html"}},
                   "<html><head><title>502 Bad Gateway</title></head><body><center><h1>"
                   "502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>"});
    auto again = publish_article(app, *db, *services, article, false);
    ASSERT_FALSE(again.ok());
    const std::string text = "The website still shows the earlier version: the new one could not "
                             "be sent (Site answered 502 Bad Gateway).";
    EXPECT_EQ(again.error(), text);
    EXPECT_EQ(article_row(article)["status"], "published");
    EXPECT_EQ(article_row(article)["publish_note"], text);
    EXPECT_EQ(log_count("article " + std::to_string(article.value) +
                        ": the new version did not reach the website, which keeps the earlier "
                        "one: Site answered 502 Bad Gateway"),
              1);

    receiver.on("POST", k_plugin_route, plugin_answer(12));
    ASSERT_TRUE(publish_article(app, *db, *services, article, false).ok());
    EXPECT_EQ(article_row(article)["publish_note"], "");
}

// After the date: what the hosted queue holds stays as it is; the plugin's post is made public,
// and an article that no site holds yet (its first send failed) is sent as any other.
TEST_F(SendArticle, OnlyAnArticleThePluginHoldsIsRecordedOnItsDate) {
    auto translations = std::make_shared<CountedTranslations>();
    services->translations = translations;
    const SiteId plugin = add_site("", k_plugin_route);
    struct Case {
        const char* what;
        const char* remote_id;    // nullptr: none
        const char* queue_status; // nullptr: no queue item
        std::string expected;
    };
    const Case cases[] = {
        {"no remote post id", nullptr, nullptr, "published"},
        {"an empty remote post id", "", nullptr, "published"},
        {"waiting in the hosted queue", "12", "queued", "scheduled"},
        {"failed in the hosted queue", "12", "failed", "scheduled"},
        {"taken out of the queue before a direct send", "12", "cancelled", "published"},
    };
    receiver.on("POST", k_plugin_route, plugin_answer(12));
    // Each article on a subject of its own: the overlap sweep of the cycle's daily jobs cancels
    // the briefs of copies of one article.
    const char* const subjects[] = {"burr grinder", "espresso tamper", "milk frother",
                                    "gooseneck kettle", "kitchen scale"};
    std::vector<ArticleId> articles;
    for (const Case& c : cases) {
        const ArticleId id = add_article(plugin, k_yesterday);
        const std::string subject = subjects[articles.size()];
        run_sql(*db, "UPDATE articles SET title=?1, focus_keyword=?1 WHERE id=?2", {subject, id});
        run_sql(*db, "UPDATE briefs SET title=?1, focus_keyword=?1 WHERE article_id=?2",
                {subject, id});
        run_sql(*db, "UPDATE articles SET status='scheduled', wordpress_post_id=?1 WHERE id=?2",
                {c.remote_id ? SqlValue(std::string(c.remote_id)) : SqlValue(), id});
        if (c.queue_status)
            run_sql(*db,
                    "INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES "
                    "(?1,?2,'ref',?3)",
                    {id, plugin, std::string(c.queue_status)});
        articles.push_back(id);
    }
    BackgroundLoop loop(app, db, services);
    loop.run_cycle();
    for (size_t i = 0; i < articles.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(article_row(articles[i])["status"], cases[i].expected);
        EXPECT_EQ(brief_of(articles[i])["status"],
                  cases[i].expected == "published" ? "published" : "approved");
    }
    EXPECT_EQ(translations->sent.size(), 3u);
    EXPECT_EQ(requests_to(k_plugin_route).size(), 3u)
        << "the one the plugin holds and the two no site holds are sent, the queue's are not";
}

// The owner takes a plugin-scheduled article back with the cancel action or by deleting it:
// the plugin gets it again as a draft, so the post never goes public on the old date.
// The editor's Save with another date: the plugin gets the new date for the same post while it
// still waits; a date not later than now is left to the loop, and an unchanged one sends nothing.
TEST_F(SendArticle, AMovedDateOfAPluginScheduledArticleIsSentToThePlugin) {
    const ArticleId article = plugin_scheduled_article();
    const auto save_with_date = [&](const std::string& date) {
        Json row = article_row(article);
        row["publish_at"] = date;
        return update_article(app, *db, *services, row);
    };
    struct Case {
        const char* name;
        std::string date;
        size_t sends; // to the plugin, in all so far
        std::string stored_date;
    };
    const std::string later = "2026-03-07T18:30:00+00:00";
    const std::vector<Case> cases = {
        {"a later date", later, 2, later},
        {"the same date again", later, 2, later},
        {"an earlier date still ahead", "2026-03-05T14:00:00+02:00", 3,
         "2026-03-05T12:00:00+00:00"},
        {"a date that has passed", k_yesterday, 3, k_yesterday},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save_with_date(c.date).ok());
        ASSERT_EQ(requests_to(k_plugin_route).size(), c.sends);
        const Json sent = Json::parse(requests_to(k_plugin_route).back().body);
        EXPECT_EQ(sent["status"], "future");
        EXPECT_EQ(article_row(article)["publish_at"], c.stored_date);
        EXPECT_EQ(article_row(article)["status"], "scheduled");
        EXPECT_EQ(article_row(article)["wordpress_post_id"], "12");
    }
    EXPECT_EQ(Json::parse(requests_to(k_plugin_route)[1].body)["publish_date"], later);
    EXPECT_EQ(Json::parse(requests_to(k_plugin_route)[2].body)["publish_date"],
              "2026-03-05T12:00:00+00:00");
}

// A moved date that the site could not take (503) is saved with a note that the site still has
// the earlier date; the loop sends it again with the pauses of any failed send, until the site
// takes it once.
TEST_F(SendArticle, AMovedDateTheSiteCouldNotTakeIsSentAgainUntilItHoldsIt) {
    const ArticleId article = plugin_scheduled_article();
    const std::string later = "2026-03-07T18:30:00+00:00";
    const auto sends_of_later = [&] {
        size_t n = 0;
        for (const RecordedRequest& sent : requests_to(k_plugin_route))
            if (Json::parse(sent.body)["publish_date"] == later) ++n;
        return n;
    };
    const auto waiting_on_site = [&] {
        auto stats = pipeline_stats(*db, std::nullopt);
        return stats.ok() ? (*stats)["waiting_on_site"].get<int64_t>() : -1;
    };

    receiver.on("POST", k_plugin_route, FakeAnswer{503, {}, "down"});
    Json row = article_row(article);
    row["publish_at"] = later;
    ASSERT_TRUE(update_article(app, *db, *services, row).ok());
    ASSERT_EQ(sends_of_later(), 1u);
    EXPECT_EQ(article_row(article)["publish_at"], later);
    EXPECT_EQ(article_row(article)["status"], "scheduled");
    EXPECT_EQ(article_row(article)["publish_note"],
              "The website still has the earlier date: the new one could not be sent (Site "
              "answered 503 Service Unavailable: down). The app sends it again until the website "
              "takes it.");
    const std::string line = "article " + std::to_string(article.value) +
                             ": the new date did not reach the blog plugin, which keeps the "
                             "earlier one, trying again later: Site answered 503 Service "
                             "Unavailable: down";
    EXPECT_EQ(log_count(line), 1);
    EXPECT_EQ(services->publishing->next_try(*db, article),
              rfc3339_utc(clock.utc_now() + std::chrono::minutes(5)));
    EXPECT_EQ(waiting_on_site(), 1);

    // Within the pause nothing is sent; after it the loop tries again, and the pause doubles.
    BackgroundLoop loop(app, db, services);
    clock.advance(4min);
    loop.run_cycle();
    EXPECT_EQ(sends_of_later(), 1u);
    clock.advance(61s);
    loop.run_cycle();
    EXPECT_EQ(sends_of_later(), 2u);
    EXPECT_EQ(log_count(line), 2);
    EXPECT_EQ(services->publishing->next_try(*db, article),
              rfc3339_utc(clock.utc_now() + std::chrono::minutes(10)));

    // The site answers again: the next try after the pause gives it the date, once.
    receiver.on("POST", k_plugin_route, plugin_answer(12));
    clock.advance(9min);
    loop.run_cycle();
    EXPECT_EQ(sends_of_later(), 2u);
    clock.advance(61s);
    loop.run_cycle();
    ASSERT_EQ(sends_of_later(), 3u);
    const Json last = Json::parse(requests_to(k_plugin_route).back().body);
    EXPECT_EQ(last["status"], "future");
    EXPECT_EQ(article_row(article)["publish_note"], "");
    EXPECT_EQ(article_row(article)["status"], "scheduled");
    EXPECT_EQ(article_row(article)["wordpress_post_id"], "12");
    EXPECT_EQ(services->publishing->next_try(*db, article), std::nullopt);
    EXPECT_EQ(waiting_on_site(), 0);
    for (int i = 0; i < 4; ++i) {
        clock.advance(30min);
        loop.run_cycle();
    }
    EXPECT_EQ(sends_of_later(), 3u);
}

TEST_F(SendArticle, APluginScheduledArticleIsTakenBackAsADraft) {
    const SiteId site = add_site("", k_plugin_route);
    receiver.on("POST", k_plugin_route, plugin_answer(12));
    const ArticleId cancelled = add_article(site, k_tomorrow);
    ASSERT_TRUE(publish_article(app, *db, *services, cancelled, false).ok());

    ASSERT_TRUE(cancel_scheduled_article(*db, *services, cancelled).ok());
    ASSERT_EQ(requests_to(k_plugin_route).size(), 2u);
    const Json first = Json::parse(requests_to(k_plugin_route)[0].body);
    const Json again = Json::parse(requests_to(k_plugin_route)[1].body);
    EXPECT_EQ(again["status"], "draft");
    EXPECT_TRUE(again["publish_date"].is_null());
    EXPECT_EQ(again["brief_id"], first["brief_id"]) << "the plugin finds its post by it";
    const Json stored = article_row(cancelled);
    EXPECT_EQ(stored["status"], "wp_draft");
    EXPECT_TRUE(stored["publish_at"].is_null());
    EXPECT_EQ(brief_of(cancelled)["status"], "approved");
    EXPECT_TRUE(logged("sent article " + std::to_string(cancelled.value) +
                       " to WordPress as draft (wordpress id 12)"));
    clock.advance(48h);
    BackgroundLoop(app, db, services).run_cycle();
    EXPECT_EQ(article_row(cancelled)["status"], "wp_draft");
    EXPECT_EQ(requests_to(k_plugin_route).size(), 2u);

    // Nothing waits for a date any more: the queue's own answer.
    EXPECT_EQ(cancel_scheduled_article(*db, *services, cancelled).error(),
              "This article is not in the hosted queue");

    // Deleting: the draft goes out first; when the site refuses it, the deletion still happens
    // and the log says the post could not be taken back.
    struct Case {
        FakeAnswer answer;
        bool refused;
    };
    for (const Case& c :
         {Case{plugin_answer(13), false}, Case{FakeAnswer{503, {}, "down"}, true}}) {
        receiver.on("POST", k_plugin_route, plugin_answer(13));
        const ArticleId deleted = add_article(site, "2026-03-10T09:00:00+00:00");
        ASSERT_TRUE(publish_article(app, *db, *services, deleted, false).ok());
        receiver.on("POST", k_plugin_route, c.answer);
        const size_t before = requests_to(k_plugin_route).size();
        ASSERT_TRUE(delete_article(app, *db, *services, deleted).ok());
        ASSERT_EQ(requests_to(k_plugin_route).size(), before + 1);
        EXPECT_EQ(Json::parse(requests_to(k_plugin_route).back().body)["status"], "draft");
        EXPECT_EQ(query_number(*db, "SELECT COUNT(*) FROM articles WHERE id=?1", {deleted}), 0);
        EXPECT_EQ(log_count("article " + std::to_string(deleted.value) +
                            ": could not take it back from the blog plugin before deleting: "
                            "Site answered 503 Service Unavailable: down"),
                  c.refused ? 1 : 0);
    }
}

// A brief written by the generation run with auto-publishing on reaches the site on its own.
TEST_F(SendArticle, AWrittenBriefIsPublishedByItsTask) {
    FakeServer model;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    write_with(model);
    const SiteId site =
        add_site("laravel", "/quorvane/ingest", "s3cret", Json{{"review_mode", "autopilot"}});
    const BriefId brief(insert_row(*db,
                                   "INSERT INTO briefs (site_id, title, focus_keyword, "
                                   "secondary_keywords, status) VALUES (?1, 'Coffee grinders', "
                                   "'best coffee grinder', '[\"burr\"]', 'writing')",
                                   {site}));
    model.on("POST", "/v1/messages", anthropic_says(passing_article()));
    receiver.on("POST", "/quorvane/ingest", FakeAnswer{201, {}, R"({"ok":true,"post_id":3})"});

    run_brief_task(app, *db, *services, brief, std::nullopt);

    ASSERT_EQ(requests_to("/quorvane/ingest").size(), 1u);
    const Json sent = Json::parse(requests_to("/quorvane/ingest")[0].body);
    EXPECT_EQ(sent["title"], "Best Coffee Grinder for Every Kitchen");
    EXPECT_EQ(sent["published"], true);
    const Json stored = query_rows(*db, "SELECT * FROM articles WHERE brief_id=?1", {brief}).at(0);
    EXPECT_EQ(stored["status"], "published");
    EXPECT_EQ(stored["wordpress_post_id"], "3");
    EXPECT_EQ(query_rows(*db, "SELECT status FROM briefs WHERE id=?1", {brief}).at(0)["status"],
              "published");
    EXPECT_EQ(app.data_changed(), 1);
}

// A send right after writing that fails is not the end: the article waits as a scheduled one
// does, is counted as waiting on the website, and reaches the site once when it answers again,
// with the same pauses (5 minutes first) on every receiver kind.
TEST_F(SendArticle, AFirstSendAfterWritingThatFailsReachesTheSiteOnceItAnswersAgain) {
    FakeServer model;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    write_with(model);
    model.on("POST", "/v1/messages", anthropic_says(passing_article()));
    struct Case {
        std::string platform;
        std::string path;
        FakeAnswer down;
        FakeAnswer up;
    };
    const std::vector<Case> cases = {
        {"", k_plugin_route, FakeAnswer{500, {}, "Internal Server Error"}, plugin_answer(12)},
        {"laravel", "/quorvane/ingest", FakeAnswer{503, {}, "down"},
         FakeAnswer{201, {}, R"({"ok":true,"post_id":13})"}},
        {"custom", "/api/posts", FakeAnswer{502, {}, "<html><title>502</title></html>"},
         FakeAnswer{201, {}, R"({"id":"r-14"})"}},
    };
    BackgroundLoop loop(app, db, services);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform.empty() ? "blog plugin" : c.platform);
        const SiteId site =
            add_site(c.platform, c.path, "s3cret", Json{{"review_mode", "autopilot"}});
        const BriefId brief(insert_row(*db,
                                       "INSERT INTO briefs (site_id, title, focus_keyword, "
                                       "status) VALUES (?1, 'Coffee grinders', 'coffee grinder', "
                                       "'writing')",
                                       {site}));
        const size_t before = receiver.requests().size();
        const auto sent_to_site = [&] { return receiver.requests().size() - before; };
        receiver.on("POST", c.path, c.down);

        run_brief_task(app, *db, *services, brief, std::nullopt);
        ASSERT_EQ(sent_to_site(), 1u);
        const auto stored = [&] {
            return query_rows(*db, "SELECT * FROM articles WHERE brief_id=?1", {brief}).at(0);
        };
        EXPECT_EQ(stored()["status"], "scheduled");
        EXPECT_FALSE(stored()["publish_note"].get<std::string>().empty());
        EXPECT_EQ(pipeline_stats(*db, site).value()["waiting_on_site"], 1);

        // The site answers again; the first pause still holds the article back.
        receiver.on("POST", c.path, c.up);
        for (int i = 0; i < 9; ++i) {
            clock.advance(30s);
            loop.run_cycle();
        }
        EXPECT_EQ(sent_to_site(), 1u);
        clock.advance(31s);
        loop.run_cycle();
        EXPECT_EQ(sent_to_site(), 2u);
        EXPECT_EQ(stored()["status"], "published");
        EXPECT_EQ(stored()["publish_note"], "");
        EXPECT_EQ(query_rows(*db, "SELECT status FROM briefs WHERE id=?1", {brief}).at(0)["status"],
                  "published");
        EXPECT_EQ(pipeline_stats(*db, site).value()["waiting_on_site"], 0);
        // Exactly once: later cycles send nothing more.
        for (int i = 0; i < 4; ++i) {
            clock.advance(10min);
            loop.run_cycle();
        }
        EXPECT_EQ(sent_to_site(), 2u);
    }
}

// A background send of an article dated later to an owner's endpoint ("future") that fails is
// not left until its date: it waits on the website, with the pauses of any failed send, and
// reaches the endpoint once it answers again.
TEST_F(SendArticle, AFailedFutureSendToAnEndpointIsTriedAgainBeforeItsDate) {
    const SiteId site = add_site("custom", "/api/posts");
    const ArticleId article = add_article(site, k_tomorrow);
    receiver.on("POST", "/api/posts", FakeAnswer{503, {}, "down"});
    EXPECT_FALSE(services->publishing->publish_scheduled_article_task(*db, article).ok());
    ASSERT_EQ(requests_to("/api/posts").size(), 1u);
    EXPECT_EQ(Json::parse(requests_to("/api/posts")[0].body)["status"], "future");
    EXPECT_EQ(article_row(article)["status"], "scheduled");
    EXPECT_EQ(article_row(article)["publish_note"], "Your API answered 503: down");
    EXPECT_EQ(services->publishing->next_try(*db, article),
              rfc3339_utc(clock.utc_now() + std::chrono::minutes(5)));
    EXPECT_EQ(pipeline_stats(*db, site).value()["waiting_on_site"], 1);

    BackgroundLoop loop(app, db, services);
    receiver.on("POST", "/api/posts", FakeAnswer{201, {}, R"({"id":"r-14"})"});
    clock.advance(4min);
    loop.run_cycle();
    EXPECT_EQ(requests_to("/api/posts").size(), 1u);
    clock.advance(61s);
    loop.run_cycle();
    ASSERT_EQ(requests_to("/api/posts").size(), 2u);
    EXPECT_EQ(Json::parse(requests_to("/api/posts")[1].body)["status"], "future");
    EXPECT_EQ(article_row(article)["status"], "scheduled");
    EXPECT_EQ(article_row(article)["wordpress_post_id"], "r-14");
    EXPECT_EQ(article_row(article)["publish_note"], "");
    EXPECT_EQ(services->publishing->next_try(*db, article), std::nullopt);
    EXPECT_EQ(pipeline_stats(*db, site).value()["waiting_on_site"], 0);
    // Nothing more until its date.
    for (int i = 0; i < 4; ++i) {
        clock.advance(1h);
        loop.run_cycle();
    }
    EXPECT_EQ(requests_to("/api/posts").size(), 2u);
}

// An owner's endpoint written from the Integrations guide alone: it checks the bearer key and
// matches on the body's "id", updating the record that has it and creating one only when none
// does. With the site editor's defaults (bearer, POST, standard body, no update address) a dated
// article (sent before its date and at it) and two re-sends leave one record, the live one; the
// guide's own template is taken as it is copied.
TEST_F(SendArticle, AnEndpointBuiltFromTheGuideKeepsOneRecordPerArticle) {
    struct Record {
        std::string status;
        bool published = false;
        std::string title;
        Json tags;
    };
    std::mutex mutex;
    std::map<int64_t, Record> records;
    receiver.on("POST", "/v1/articles", [&](const RecordedRequest& request) {
        if (request.header("Authorization") != "Bearer s3cret") return FakeAnswer{401, {}, "{}"};
        auto body = parse_json(request.body);
        if (!body.ok() || !json_int64(json_member(*body, "id")))
            return FakeAnswer{422, {}, R"({"error":"no id"})"};
        const int64_t id = *json_int64(json_member(*body, "id"));
        std::lock_guard lock(mutex);
        const bool known = records.contains(id);
        Record& record = records[id];
        record.status = json_str_member(*body, "status");
        record.published = json_member(*body, "published") == Json(true);
        record.title = json_str_member(*body, "title");
        record.tags = json_member(*body, "secondary_keywords");
        return FakeAnswer{known ? 200 : 201, {}, Json{{"id", "rec-" + std::to_string(id)}}.dump()};
    });
    const SiteId site = add_site(
        "custom", "/v1/articles", "s3cret",
        Json{{"custom", {{"auth_type", "bearer"}, {"method", "POST"}, {"format", "standard"}}}});
    const ArticleId article = add_article(site, k_tomorrow);

    ASSERT_TRUE(publish_article(app, *db, *services, article, false).ok());
    EXPECT_EQ(article_row(article)["status"], "scheduled");
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.begin()->second.status, "future");
        EXPECT_FALSE(records.begin()->second.published);
    }
    clock.advance(24h);
    BackgroundLoop loop(app, db, services);
    loop.run_cycle();
    EXPECT_EQ(article_row(article)["status"], "published");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(publish_article(app, *db, *services, article, false).ok());
    EXPECT_EQ(requests_to("/v1/articles").size(), 4u);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.begin()->first, article.value);
        EXPECT_EQ(records.begin()->second.status, "publish");
        EXPECT_TRUE(records.begin()->second.published);
        EXPECT_EQ(records.begin()->second.tags, Json::array({"burr"}));
    }
    EXPECT_EQ(article_row(article)["wordpress_post_id"], "rec-" + std::to_string(article.value));

    // The guide's template, as its Copy button gives it.
    const std::string guide_template = R"({
  "external_id": "{{id}}",
  "headline": "{{title}}",
  "html": "{{content}}",
  "tags": "{{secondary_keywords}}",
  "live": "{{published}}",
  "meta": { "description": "{{meta_description}}" }
})";
    receiver.on("POST", "/v1/template", FakeAnswer{201, {}, R"({"id":"t-1"})"});
    const SiteId templated =
        add_site("custom", "/v1/template", "s3cret",
                 Json{{"custom", {{"format", "template"}, {"payload_template", guide_template}}}});
    const ArticleId other = add_article(templated);
    auto sent = publish_article(app, *db, *services, other, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_EQ(requests_to("/v1/template").size(), 1u);
    const Json body = Json::parse(requests_to("/v1/template")[0].body);
    EXPECT_EQ(body["external_id"], other.value);
    EXPECT_EQ(body["headline"], "Grinders");
    EXPECT_EQ(body["tags"], Json::array({"burr"}));
    EXPECT_EQ(body["live"], true);
}

TEST_F(SendArticle, TheLinksPassRunsFirstAndThePluginGetsItsMarkersUnresolved) {
    const SiteId site = add_site("", k_plugin_route);
    const ArticleId article =
        add_article(site, nullptr,
                    "<p>Burr grinders grind evenly every day.</p><h2>FAQ</h2><p>Why "
                    "[INTERNAL_LINK: hand mills | hand mill]?</p>");
    run_sql(*db,
            "INSERT INTO articles (site_id, title, slug, content, "
            "focus_keyword, status, cluster_id) VALUES (?1,'Burr "
            "grinders','burr','<p>x</p>','burr grinders','published',4)",
            {site});
    run_sql(*db, "UPDATE articles SET cluster_id=4 WHERE id=?1", {article});
    receiver.on("POST", k_plugin_route, plugin_answer(78));

    auto sent = publish_article(app, *db, *services, article, false);
    ASSERT_TRUE(sent.ok()) << sent.error();
    auto posts = requests_to(k_plugin_route);
    ASSERT_EQ(posts.size(), 1u);
    // The receiver on the site turns the marker into a link to its own page of that topic; the
    // program sends it as it is, and the FAQ's marker as plain text.
    EXPECT_EQ(Json::parse(posts[0].body)["content"],
              "<p>[INTERNAL_LINK: Burr grinders | burr grinders] grind evenly every day.</p>"
              "<h2>FAQ</h2><p>Why hand mills?</p>");
    const std::string id = std::to_string(article.value);
    EXPECT_TRUE(logged("article " + id +
                       ": internal links had been removed, 1 added back before publishing"));
}

} // namespace
} // namespace qv::testing
