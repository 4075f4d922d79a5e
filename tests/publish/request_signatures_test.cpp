// Every kind of signed request from the publish road carries the body signature, the time stamp
// and the signature over both, checked here as a receiver checks them.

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
         false},
        {"the framework package's connection test", "POST", "/quorvane/ingest",
         R"({"message":"The title field is required."})",
         [](const std::string& base) {
             (void)test_site_connection(
                 site_at(base + "/quorvane/ingest", {{"platform", "laravel"}}));
         },
         false},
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
        }
        EXPECT_TRUE(seen) << c.name << ": nothing reached " << c.path;
    }
}

} // namespace
} // namespace qv::testing
