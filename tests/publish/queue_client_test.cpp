// The hosted-queue client against the fake service: where requests go, what they carry, how
// refusals read, the article reference, and the small helpers over the mirror tables.

#include "publish/queue_client.h"

#include <regex>

#include "publish/queue_fixture.h"

namespace qv::testing {
namespace {

// Checks the queue client from both ends: what a caller gets back from queue_request and the
// helpers, and what the fake service recorded. The first group runs plain functions over tables of
// cases and needs no store. The rest run on the QueueTest fixture, which names the fake's address
// in the environment and stores the key before a test body starts. An address set by a ScopedEnv
// inside a test holds only while that object lives, so its scope decides which server a request
// goes to. The last tests turn to the install id and the helpers over queue_sites, queue_items and
// articles.
TEST(QueueHelpers, TheSiteDomainIsTheTrimmedDomainElseTheWebhookHost) {
    const struct {
        Json site;
        std::string domain;
    } cases[] = {
        {Json{{"domain", "  Blog.Example.com \t"}}, "Blog.Example.com"},
        {Json{{"domain", "   "}, {"webhook_url", "https://Shop.Test:8443/wp-json/x"}},
         "Shop.Test:8443"},
        {Json{{"webhook_url", "https://a.test/b/c"}}, "a.test"},
        {Json{{"webhook_url", "a.test/b"}}, "a.test"},
        {Json{{"domain", nullptr}, {"webhook_url", "http://x.test"}}, "x.test"},
        {Json::object(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(site_domain(Site::from_row(c.site)), c.domain) << c.site;
}

TEST(QueueHelpers, TimestampsAreWrittenInUtcToTheSecond) {
    // 23:30 at one hour behind UTC is 00:30 the next day, so that case carries day, month and year
    // over. Fractions are cut, not rounded: 10:00:00.750 stays 10:00:00. A text that names no
    // offset gives nullopt instead of being taken for UTC.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"2026-03-01T10:00:00+01:00", "2026-03-01T09:00:00Z"},
        {"2026-03-01T10:00:00.750Z", "2026-03-01T10:00:00Z"},
        {"2026-12-31T23:30:00-01:00", "2027-01-01T00:30:00Z"},
        {"2026-03-01", std::nullopt},
        {"2026-03-01 10:00:00", std::nullopt},
        {"2026-03-01T10:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(format_utc_timestamp(text), expected) << text;
}

TEST(QueueHelpers, IdentifiersInAnswersAsText) {
    // Integers and strings count as identifiers; fractions, booleans, arrays and objects do not.
    // The last case is one more than the largest int64_t, which a plain cast would turn into a
    // negative number.
    const std::pair<Json, std::string> cases[] = {
        {Json(7), "7"},         {Json(-12), "-12"},    {Json("abc"), "abc"},
        {Json(7.5), ""},        {Json(true), ""},      {Json(nullptr), ""},
        {Json::array({1}), ""}, {Json{{"id", 1}}, ""}, {Json(uint64_t{1} << 63), ""}, // past int64
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value_as_string(value), text) << value;
}

class QueueClientTest : public QueueTest {};

TEST_F(QueueClientTest, TrailingSlashesOfTheBaseAreDropped) {
    for (const std::string suffix : {"", "/", "///"}) {
        // Made anew on each pass, so every suffix gets its own setting of the variable.
        ScopedEnv with("QUORVANE_API_URL", queue.base_url() + suffix);
        EXPECT_EQ(service_base_url(*db), queue.base_url());
        QueueOutcome listed = queue_request(*db, "/articles/list", Json::object());
        EXPECT_TRUE(listed.ok()) << suffix << ": " << listed.error->message;
    }
    // One request for each of the three suffixes, all arriving at the same path.
    EXPECT_EQ(queue.requests_to("/articles/list").size(), 3u);
}

TEST_F(QueueClientTest, TheSettingIsTheBaseOnlyWhileTheEnvironmentIsUnset) {
    set_global("queue_api_url", queue.base_url() + "/");
    {
        // A set variable wins over the setting even when it holds no address: the stored base is
        // not used as a fallback, and the queue counts as not configured.
        ScopedEnv empty("QUORVANE_API_URL", "");
        EXPECT_EQ(service_base_url(*db), "");
        EXPECT_FALSE(queue_configured(*db));
    }
    // The variable is unset again once the object goes, so from here on only the setting names
    // the base.
    EXPECT_EQ(service_base_url(*db), queue.base_url());
    EXPECT_TRUE(queue_configured(*db));
    EXPECT_EQ(queue_host(*db), "127.0.0.1");
    EXPECT_TRUE(queue_request(*db, "/articles/list", Json::object()).ok());
    // Looking up the base, the host and whether the queue is configured sends nothing; the one
    // request is queue_request's own.
    EXPECT_EQ(queue.requests().size(), 1u);
}

TEST_F(QueueClientTest, ARequestCarriesTheCredentialAndTheFields) {
    QueueOutcome registered = queue_request(*db, "/sites/register", Json{{"domain", "a.test"}});
    // The streamed text is evaluated only when the assertion fails, so error is read only when
    // there is one.
    ASSERT_TRUE(registered.ok()) << registered.error->message;
    EXPECT_EQ(registered.answer["site_id"], 1);

    auto sent = queue.requests_to("/sites/register");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("User-Agent"), "Quorvane/0.1.30");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    Json body = Json::parse(sent[0].body);
    EXPECT_EQ(body["key"], queue.key());
    EXPECT_EQ(body["domain"], "a.test");
    // regex_match has to cover the whole string, so this also fixes the length at sixteen
    // characters.
    EXPECT_TRUE(std::regex_match(body["machine_id"].get<std::string>(), std::regex("[0-9a-f]{16}")))
        << body["machine_id"];
    // The caller gave only the domain; the client adds key and machine_id. The count fails if any
    // further field starts to be sent.
    EXPECT_EQ(body.size(), 3u);
    // Written with sorted keys, as every body is.
    EXPECT_EQ(sent[0].body, json_dump(body));
}

TEST_F(QueueClientTest, TheCredentialIsKeptSealed) {
    // Reads the row directly, past get_setting, to see the value as it is stored.
    auto stored = one("SELECT value FROM settings WHERE key='queue_api_key'")["value"];
    EXPECT_NE(stored, queue.key());
    auto held = db->lock();
    // get_setting undoes the sealing, so its callers work with the plain key.
    EXPECT_EQ(get_setting(held, "queue_api_key"), queue.key());
}

TEST_F(QueueClientTest, RefusalsReadAsTheOwnersTexts) {
    const std::string general = "The Quorvane server refused the request (HTTP ";
    // The text depends on status and body together. A 409 has its own text for two error names,
    // and any other name is appended to the general one. A 429 reads the same whatever the name,
    // even queue_full. A 503 passes on a message that is a string, and the number 5 there gives
    // the fixed text instead. An error that is not a string, like 12, is left out.
    const struct {
        int status;
        Json body;
        std::string message;
    } cases[] = {
        {409,
         {{"error", "queue_full"}},
         "The queue is full (500 waiting articles). Wait for some to be delivered or cancel a "
         "few."},
        {409,
         {{"error", "already_delivered"}},
         "This article was already delivered to the website. Edit it there, or publish it again "
         "from the article page."},
        {409, {{"error", "locked"}}, general + "409): locked"},
        {413,
         {{"error", "too_large"}},
         "This article, with its pictures, is too large for the queue (2 MB). Use smaller "
         "pictures or send it without a publish date."},
        {413, Json::object(), general + "413)"},
        {429, {{"error", "queue_full"}}, "Too many requests to the queue. Try again in a minute."},
        {503, {{"message", ""}}, ""},
        {503, {{"message", "Back at noon"}}, "Back at noon"},
        {503,
         {{"message", 5}},
         "The Quorvane server is not ready yet. Try again in a few minutes."},
        {500, {{"error", ""}}, general + "500)"},
        {500, {{"error", 12}}, general + "500)"},
        {403, {{"error", "site_not_registered"}}, general + "403): site_not_registered"},
    };
    for (const auto& c : cases) {
        // An arranged refusal is used up by one request, so it is set again on each pass; after
        // the loop the fake answers by itself again.
        queue.refuse_next("/articles/list", c.status, c.body);
        QueueOutcome outcome = queue_request(*db, "/articles/list", Json::object());
        ASSERT_FALSE(outcome.ok()) << c.body;
        EXPECT_EQ(outcome.error->status, c.status) << c.body;
        EXPECT_EQ(outcome.error->message, c.message) << c.status << " " << c.body;
    }

    // Nothing is arranged here: the fake compares the key itself and answers 401 with an error
    // name, which ends up behind the general text.
    set_global("queue_api_key", "not-the-key");
    QueueOutcome wrong_key = queue_request(*db, "/articles/list", Json::object());
    ASSERT_FALSE(wrong_key.ok());
    EXPECT_EQ(wrong_key.error->status, 401);
    EXPECT_EQ(wrong_key.error->message, general + "401): unauthorized");
}

TEST_F(QueueClientTest, AnUnreachableServiceAndABodyThatIsNotJson) {
    std::string closed;
    {
        // This server lives just long enough to give an address. Once the scope ends nothing
        // listens there, so the connection fails.
        FakeServer gone;
        closed = gone.base_url() + "/api";
    }
    {
        ScopedEnv with("QUORVANE_API_URL", closed);
        QueueOutcome outcome = queue_request(*db, "/articles/list", Json::object());
        ASSERT_FALSE(outcome.ok());
        // Zero means that no HTTP answer came, so it cannot be mistaken for a refusal by the
        // service.
        EXPECT_EQ(outcome.error->status, 0);
        // rfind from position 0 can match only at the start, which makes this a prefix test. The
        // size check after it asks for some reason behind the prefix without fixing its wording.
        EXPECT_EQ(outcome.error->message.rfind("Could not reach the Quorvane server: ", 0), 0u)
            << outcome.error->message;
        EXPECT_GT(outcome.error->message.size(),
                  std::string("Could not reach the Quorvane server: ").size());
    }
    FakeServer plain;
    // The client puts /v1/queue between base and path: a base ending in /api and the path
    // /articles/cancel meet at this route.
    plain.on("POST", "/api/v1/queue/articles/cancel", FakeAnswer{200, {}, "<html>ok</html>"});
    plain.on("POST", "/api/v1/queue/articles/list",
             FakeAnswer{502, {}, "<html>bad gateway</html>"});
    ScopedEnv with("QUORVANE_API_URL", plain.base_url() + "/api");
    QueueOutcome cancelled = queue_request(*db, "/articles/cancel", Json{{"article_ref", "r"}});
    EXPECT_TRUE(cancelled.ok());
    // A 200 whose body does not parse is still a success, with a null answer. Code that reads
    // fields from an answer has to allow for that.
    EXPECT_TRUE(cancelled.answer.is_null());
    QueueOutcome listed = queue_request(*db, "/articles/list", Json::object());
    ASSERT_FALSE(listed.ok());
    // An unreadable body on a refusal yields no error name, so the general text ends after the
    // status.
    EXPECT_EQ(listed.error->message, "The Quorvane server refused the request (HTTP 502)");
}

TEST_F(QueueClientTest, WithoutBaseOrKeyNothingIsSent) {
    // Only the key is taken away. The base still leads to the fake, so the empty request list at
    // the end shows that the client stopped by itself and was not refused.
    set_global("queue_api_key", "");
    EXPECT_FALSE(queue_configured(*db));
    QueueOutcome outcome = queue_request(*db, "/articles/list", Json::object());
    ASSERT_FALSE(outcome.ok());
    // The same status as for an unreachable service; only the message tells the two apart.
    EXPECT_EQ(outcome.error->status, 0);
    EXPECT_EQ(outcome.error->message, "No hosted delivery queue is configured (Settings).");
    EXPECT_TRUE(queue.requests().empty());
}

TEST_F(QueueClientTest, TheInstallIdIsMadeOnceAndReused) {
    const std::string first = queue_article_ref(*db, ArticleId(42));
    ASSERT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{12}-42"))) << first;
    const std::string install_id = first.substr(0, 12);
    // Unlike the key, the install id is stored as plain text.
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='queue_install_id'")["value"], install_id);

    // A day later the reference is the same, so the service keeps recognising an article handed
    // over earlier.
    clock.advance(std::chrono::hours(24));
    EXPECT_EQ(queue_article_ref(*db, ArticleId(42)), first);
    EXPECT_EQ(queue_article_ref(*db, ArticleId(7)), install_id + "-7");
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key='queue_install_id'"), 1);

    // A changed setting takes effect on the next call, so the id is not held in memory: article 3
    // becomes 0123456789ab-3.
    set_global("queue_install_id", "0123456789ab");
    EXPECT_EQ(queue_article_ref(*db, ArticleId(3)), "0123456789ab-3");
}

TEST_F(QueueClientTest, WhichSitesGoThroughTheQueue) {
    SiteId blog = make_site("wordpress", "blog.test");
    SiteId framework = make_site("laravel", "app.test");
    SiteId custom = make_site("custom", "own.test");
    SiteId store = make_site("shopify", "shop.test");
    auto site = [&](SiteId id) { return *load_site(*db, id); };

    EXPECT_TRUE(queue_site_linked(*db, site(blog))); // never registered
    // A framework site needs a queue_sites row with linked=1; neither a missing row nor one with
    // linked=0 will do. The blog site above passes with no row at all.
    EXPECT_FALSE(queue_site_linked(*db, site(framework)));
    sql("INSERT INTO queue_sites (site_id, queue_site_id, domain, linked) VALUES "
        "(?1,'9','app.test',0)",
        {framework});
    EXPECT_FALSE(queue_site_linked(*db, site(framework)));
    sql("UPDATE queue_sites SET linked=1 WHERE site_id=?1", {framework});
    EXPECT_TRUE(queue_site_linked(*db, site(framework)));
    Site without_id = site(framework);
    // With id 0 there is no row to find, although the platform and domain still fit.
    without_id.id = SiteId(0);
    EXPECT_FALSE(queue_site_linked(*db, without_id));

    for (SiteId other : {custom, store}) {
        // For these two platforms even a linked row does not help: the platform rules them out.
        sql("INSERT INTO queue_sites (site_id, queue_site_id, linked) VALUES (?1,'x',1)", {other});
        EXPECT_FALSE(queue_site_linked(*db, site(other)));
    }
}

TEST_F(QueueClientTest, TheHelpersReadAndWriteTheMirror) {
    SiteId site = make_site("wordpress", "blog.test");
    ArticleId delivered = scheduled_article(site);
    ArticleId failed = scheduled_article(site);
    add_item(delivered, site, "r-1", "delivered");
    // The result serves as a yes or no. A delivered row alone does not count, while a failed one
    // does, since it is still open and can be cancelled.
    EXPECT_FALSE(count_queue_items(*db));
    add_item(failed, site, "r-2", "failed");
    EXPECT_TRUE(count_queue_items(*db));
    EXPECT_EQ(queue_item_status(*db, failed), "failed");
    EXPECT_EQ(queue_item_status(*db, ArticleId(999)), std::nullopt);

    sql("INSERT INTO queue_sites (site_id, queue_site_id, domain, linked) VALUES "
        "(?1,'17','blog.test',1)",
        {site});
    EXPECT_EQ(linked_queue_site(*db, site, "blog.test"), "17");
    // A link holds only for the domain it was made with, so the same site under another domain has
    // none.
    EXPECT_EQ(linked_queue_site(*db, site, "moved.test"), std::nullopt);
    sql("UPDATE queue_sites SET linked=0");
    EXPECT_EQ(linked_queue_site(*db, site, "blog.test"), std::nullopt);

    ArticleId published = add_article(site, "published");
    sql("UPDATE articles SET publish_at='2026-04-01T09:00:00Z' WHERE id=?1", {published});
    // Both articles carry a date, but only the scheduled one goes back to draft and loses it. A
    // published article keeps status and date, so the call cannot undo a publication.
    unschedule_article(*db, failed);
    unschedule_article(*db, published);
    EXPECT_EQ(one("SELECT status, publish_at FROM articles WHERE id=?1", {failed}),
              (Json{{"status", "draft"}, {"publish_at", nullptr}}));
    EXPECT_EQ(one("SELECT status, publish_at FROM articles WHERE id=?1", {published}),
              (Json{{"status", "published"}, {"publish_at", "2026-04-01T09:00:00Z"}}));
}

} // namespace
} // namespace qv::testing
