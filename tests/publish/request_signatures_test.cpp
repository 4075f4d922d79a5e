// Every kind of signed request from the publish road carries the body signature, the time stamp,
// the nonce and the signature over all three, checked here as a receiver checks them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/signatures.h"
#include "publish/connection_tests.h"
#include "publish/deliveries.h"
#include "publish/payloads.h"
#include "publish/sent_rows.h"
#include "publish/site_rules.h"

namespace qv::testing {
namespace {

constexpr const char* k_key = "s3cret-0123456789";

Site site_at(const std::string& url, Json settings = Json::object()) {
    return Site::from_row(Json{{"id", 3},
                               {"domain", "dogs.example"},
                               {"webhook_url", url},
                               {"api_key", k_key},
                               {"settings", json_dump(settings)}});
}

SentArticle article() {
    return sent_row(Json{{"id", 42},
                         {"brief_id", 7},
                         {"title", "Dögs"},
                         {"slug", "dogs"},
                         {"content", "<p>a\"b</p>"},
                         {"wordpress_post_id", nullptr}});
}

TEST(RequestSignatures, EveryKindOfSignedRequestCarriesBothSignatures) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* answer;
        // Sends the request to the receiver at `base`.
        std::function<void(const std::string& base)> send;
        bool empty_body;
        // Only the framework package, whose older versions check nothing else, gets the secret
        // itself beside the signatures.
        bool carries_secret = false;
    };
    const std::vector<Case> cases = {
        {"an article to the blog plugin", "POST", "/wp-json/quorvane/v1/article",
         R"({"success":true,"post_id":5})",
         [](const std::string& base) {
             (void)post_plugin_article(site_at(base + "/wp-json/quorvane/v1/article"),
                                       Json{{"title", "Dögs"}, {"slug", "dogs"}});
         },
         false},
        {"links and the queue link to the blog plugin", "POST", "/wp-json/quorvane/v1/queue-link",
         R"({"success":true})",
         [](const std::string& base) {
             (void)post_signed_json(site_at(base + "/wp-json/quorvane/v1/queue-link"),
                                    Json{{"token", "t"}});
         },
         false},
        {"an article to the framework package", "POST", "/quorvane/ingest", R"({"post_id":9})",
         [](const std::string& base) {
             (void)send_ingest_article(
                 site_at(base + "/quorvane/ingest", {{"platform", "laravel"}}), article(), true);
         },
         false, true},
        {"the framework package's connection test", "POST", "/quorvane/ingest",
         R"({"message":"The title field is required."})",
         [](const std::string& base) {
             (void)test_site_connection(
                 site_at(base + "/quorvane/ingest", {{"platform", "laravel"}}));
         },
         false, true},
        {"an article to a custom endpoint that checks signatures", "PUT", "/v1/articles",
         R"({"id":"a1"})",
         [](const std::string& base) {
             (void)send_custom_request(
                 article(),
                 site_at(base + "/v1/articles",
                         {{"platform", "custom"},
                          {"custom", {{"auth_type", "hmac"}, {"method", "PUT"}}}}),
                 true, "publish");
         },
         false},
        {"the blog plugin's connection check, a read with an empty body", "GET",
         "/wp-json/quorvane/v1/cluster/quorvane-connection-check",
         R"({"success":false,"error":"Cluster not found"})",
         [](const std::string& base) {
             (void)test_site_connection(site_at(base + "/wp-json/quorvane/v1/article"));
         },
         true},
    };
    for (const Case& c : cases) {
        FakeServer site;
        site.on(c.method, c.path, FakeAnswer{200, {}, c.answer, {}});
        site.on("GET", "/wp-json/quorvane/v1/health",
                FakeAnswer{200, {}, R"({"plugin":"quorvane","version":"2.5.0"})", {}});
        c.send(site.base_url());
        bool seen = false;
        for (const RecordedRequest& sent : site.requests()) {
            if (sent.method != c.method || sent.path != c.path) continue;
            seen = true;
            EXPECT_EQ(sent.body.empty(), c.empty_body) << c.name;
            EXPECT_EQ(signature_fault(sent, k_key), "") << c.name;
            const bool secret_sent =
                sent.header("Authorization").value_or("").find(k_key) != std::string::npos ||
                sent.header("X-Quorvane-Secret").has_value();
            EXPECT_EQ(secret_sent, c.carries_secret) << c.name;
        }
        EXPECT_TRUE(seen) << c.name << ": nothing reached " << c.path;
    }
}

TEST(RequestSignatures, TwoSendsOfOneBodyInOneSecondAreSignedApart) {
    FakeServer site;
    site.on("POST", "/wp-json/quorvane/v1/queue-link",
            FakeAnswer{200, {}, R"({"success":true})", {}});
    const Site plugin = site_at(site.base_url() + "/wp-json/quorvane/v1/queue-link");
    (void)post_signed_json(plugin, Json{{"token", "t"}});
    (void)post_signed_json(plugin, Json{{"token", "t"}});
    const std::vector<RecordedRequest> sent = site.requests();
    ASSERT_EQ(sent.size(), 2u);
    const RecordedRequest& first = sent[0];
    const RecordedRequest& second = sent[1];
    ASSERT_EQ(first.body, second.body);
    EXPECT_EQ(signature_fault(first, k_key), "");
    EXPECT_EQ(signature_fault(second, k_key), "");
    EXPECT_NE(first.header("X-Quorvane-Nonce"), second.header("X-Quorvane-Nonce"));
    EXPECT_NE(first.header("X-Quorvane-Signature"), second.header("X-Quorvane-Signature"));
}

TEST(RequestSignatures, TheClockRefusalSaysWhichWayTheWebsitesClockIsOffAndByHowMuch) {
    const std::string old_stale = "The request's time stamp is missing or more than 5 minutes "
                                  "from this site's clock; check the clocks of both computers.";
    const std::string replayed = "This request was already received once and is refused.";
    const std::string then = " this computer's, so the website refused the request: it takes "
                             "requests only within 5 minutes of its own time. If this computer's "
                             "clock is right, ask your host to set the server's clock right; "
                             "otherwise set this computer's clock right (let it set the time "
                             "automatically). Then try again.";
    struct Case {
        const char* name;
        // The site's clock minus the time stamp the request carried, in seconds; none for an
        // answer without the site's time.
        std::optional<int64_t> offset;
        std::string code;
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ten minutes behind", -600, "qv_stale_request", "Stale.",
         "The website's clock is 10 minutes behind" + then},
        {"six minutes ahead, rounded", 6 * 60 + 29, "qv_stale_request", "Stale.",
         "The website's clock is 6 minutes ahead of" + then},
        {"just past the window", -301, "qv_stale_request", "Stale.",
         "The website's clock is 5 minutes behind" + then},
        {"a time zone's worth", 7200, "qv_stale_request", "Stale.",
         "The website's clock is 2 hours ahead of" + then},
        {"a day behind", -86400 - 1000, "qv_stale_request", "Stale.",
         "The website's clock is 24 hours behind" + then},
        // An older plugin names no time: its own sentence stands.
        {"an older plugin", std::nullopt, "qv_stale_request", old_stale, old_stale},
        {"a replay", std::nullopt, "qv_replayed_request", replayed, replayed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = [&](const RecordedRequest& request) {
            Json data{{"status", 401}};
            if (c.offset)
                data["site_time"] =
                    std::stoll(request.header("X-Quorvane-Timestamp").value_or("0")) + *c.offset;
            return FakeAnswer{
                401, {}, Json{{"code", c.code}, {"message", c.message}, {"data", data}}.dump(), {}};
        };
        FakeServer site;
        site.on("POST", "/wp-json/quorvane/v1/article", refusal);
        auto sent = post_plugin_article(site_at(site.base_url() + "/wp-json/quorvane/v1/article"),
                                        Json{{"title", "Dögs"}});
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error(), c.expected);

        FakeServer check;
        check.on("GET", "/wp-json/quorvane/v1/health",
                 FakeAnswer{200, {}, R"({"plugin":"quorvane","time":1766000000})", {}});
        check.on("GET", "/wp-json/quorvane/v1/cluster/quorvane-connection-check", refusal);
        auto tested =
            test_site_connection(site_at(check.base_url() + "/wp-json/quorvane/v1/article"));
        ASSERT_FALSE(tested.ok());
        EXPECT_EQ(tested.error(), c.expected);
    }
}

} // namespace
} // namespace qv::testing
