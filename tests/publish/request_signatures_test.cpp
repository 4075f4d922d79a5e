// Every kind of signed request from the publish road carries the body signature, the time stamp,
// the nonce and the signature over all three, checked here as a receiver checks them.

#include <gtest/gtest.h>

#include <functional>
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

TEST(RequestSignatures, ThePluginsClockAndReplayRefusalsAreToldInItsOwnWords) {
    const std::string stale = "The request's time stamp is missing or more than 5 minutes from "
                              "this site's clock; check the clocks of both computers.";
    const std::string replayed = "This request was already received once and is refused.";
    struct Case {
        std::string answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Json{{"code", "qv_stale_request"}, {"message", stale}, {"data", {{"status", 401}}}}.dump(),
         stale},
        {Json{{"code", "qv_replayed_request"}, {"message", replayed}}.dump(), replayed},
        // A wrong secret is WordPress's own refusal, which says nothing the owner can act on.
        {Json{{"code", "rest_forbidden"}, {"message", "Sorry, you are not allowed to do that."}}
             .dump(),
         std::string(k_plugin_secret_differs)},
    };
    for (const Case& c : cases) {
        FakeServer site;
        site.on("POST", "/wp-json/quorvane/v1/article", FakeAnswer{401, {}, c.answer, {}});
        auto sent = post_plugin_article(site_at(site.base_url() + "/wp-json/quorvane/v1/article"),
                                        Json{{"title", "Dögs"}});
        ASSERT_FALSE(sent.ok()) << c.answer;
        EXPECT_EQ(sent.error(), c.expected);

        FakeServer check;
        check.on("GET", "/wp-json/quorvane/v1/health",
                 FakeAnswer{200, {}, R"({"plugin":"quorvane","version":"2.5.0"})", {}});
        check.on("GET", "/wp-json/quorvane/v1/cluster/quorvane-connection-check",
                 FakeAnswer{401, {}, c.answer, {}});
        auto tested =
            test_site_connection(site_at(check.base_url() + "/wp-json/quorvane/v1/article"));
        ASSERT_FALSE(tested.ok()) << c.answer;
        EXPECT_EQ(tested.error(), c.expected);
    }
}

} // namespace
} // namespace qv::testing
