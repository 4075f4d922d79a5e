// The receiver tests of each platform against a local fake receiver: the request each one
// makes and the owner's text for each answer.

#include "publish/connection_tests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/signatures.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "publish/deliveries.h"
#include "publish/site_rules.h"

namespace qv::testing {
namespace {

std::string header_or_none(const RecordedRequest& request, std::string_view name) {
    return request.header(name).value_or("<none>");
}

Site site_at(const std::string& url, const std::string& key, Json settings) {
    return Site::from_row(
        Json{{"webhook_url", url}, {"api_key", key}, {"settings", json_dump(settings)}});
}

std::string outcome(const Result<void>& r) {
    return r.ok() ? "passes" : r.error();
}

std::string blocked_by_web_server(const std::string& status) {
    return rest_block_text(RestBlock{RestBlock::By::WebServer, status}, std::nullopt);
}

std::string blocked_by_wordpress(const std::string& code) {
    return rest_block_text(RestBlock{RestBlock::By::WordPress, code}, std::nullopt);
}

TEST(ConnectionTest, TheBlogPluginAnswersItsHealthAndAcceptsTheKey) {
    const std::string no_route =
        R"({"code":"rest_no_route","message":"No route was found matching the URL and request method.","data":{"status":404}})";
    const std::string not_found = R"({"success":false,"error":"Cluster not found"})";
    const std::string refused =
        R"({"code":"rest_forbidden","message":"Sorry, you are not allowed to do that.","data":{"status":401}})";
    struct Case {
        int health_status;
        std::string health_body;
        std::optional<FakeAnswer> signed_read; // none: the test must stop after the health
        std::string expected;                  // "{base}" stands for the plugin's route base
    };
    const std::string health = R"({"status":"ok","plugin":"quorvane","version":"2.5.0"})";
    // A plugin that names its own refusals tells its clock in the health answer.
    const std::string current =
        R"({"status":"ok","plugin":"quorvane","version":"2.5.0","time":1766000000})";
    const std::string bad_signature =
        R"({"code":"qv_bad_signature","message":"The request is not signed with this site's webhook secret.","data":{"status":401}})";
    const std::string no_secret =
        R"({"code":"qv_no_secret","message":"This site has no webhook secret yet.","data":{"status":401}})";
    const std::string not_logged_in =
        R"({"code":"rest_not_logged_in","message":"You are not currently logged in.","data":{"status":401}})";
    const std::string forbidden_page =
        "<html>\r\n<head><title>403 Forbidden</title></head>\r\n<body>\r\n<center><h1>403 "
        "Forbidden</h1></center>\r\n<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";
    const std::string home_page = "<!DOCTYPE html><html><title>Blog</title><p>Hello world!</p>";
    const std::string not_plugin(k_not_the_plugin);
    const std::vector<Case> cases = {
        // The right key: the plugin looks for the cluster and has none.
        {200, health, FakeAnswer{404, {}, not_found, {}}, "passes"},
        {200, health, FakeAnswer{200, {}, R"({"success":true})", {}}, "passes"},
        // A wrong or missing key is refused before the plugin looks: by the plugin with its own
        // code, or, by a plugin older than its codes, with WordPress's.
        {200, current, FakeAnswer{401, {}, bad_signature, {}},
         std::string(k_plugin_secret_differs)},
        {200, current, FakeAnswer{401, {}, no_secret, {}}, std::string(k_plugin_secret_differs)},
        {200, health, FakeAnswer{401, {}, refused, {}}, std::string(k_plugin_secret_differs)},
        {200, health, FakeAnswer{403, {}, refused, {}}, std::string(k_plugin_secret_differs)},
        // A plugin with its own codes never answers WordPress's: something refused the signed
        // read before the plugin saw it.
        {200, current, FakeAnswer{401, {}, refused, {}}, blocked_by_wordpress("rest_forbidden")},
        // The REST API blocked before the plugin: a page of the web server's, WordPress refusing
        // visitors. No other address answers here.
        {403, forbidden_page, std::nullopt, blocked_by_web_server("403 Forbidden")},
        {401, "", std::nullopt, blocked_by_web_server("401 Unauthorized")},
        {401, not_logged_in, std::nullopt, blocked_by_wordpress("rest_not_logged_in")},
        {200, current, FakeAnswer{403, {}, forbidden_page, {}},
         blocked_by_web_server("403 Forbidden")},
        // WordPress answers for a plugin that is installed but not active.
        {404, no_route, std::nullopt, std::string(k_plugin_not_active)},
        {200, health, FakeAnswer{404, {}, no_route, {}}, std::string(k_plugin_not_active)},
        // Answers that are not the plugin's: WordPress's home page for every /wp-json/ address
        // (Plain permalinks), a health answer that does not name the plugin, an empty one, a
        // page where the signed read should be.
        {200, home_page, std::nullopt, not_plugin},
        {200, "{}", std::nullopt, not_plugin},
        {204, "", std::nullopt, not_plugin},
        {200, health, FakeAnswer{200, {}, home_page, {}}, not_plugin},
        {200, health, FakeAnswer{404, {}, "not here", {}}, not_plugin},
        // Other answers quote the address.
        {404, "<html>gone</html>", std::nullopt, "{base}/health answered 404 Not Found"},
        {500, "{}", std::nullopt, "{base}/health answered 500 Internal Server Error"},
        {200, health, FakeAnswer{500, {}, "{}", {}},
         "{base}/cluster/quorvane-connection-check answered 500 Internal Server Error"},
    };
    // No platform, or one the program does not know, is the blog plugin.
    for (const Json& settings :
         {Json::object(), Json{{"platform", "wordpress"}}, Json{{"platform", "Ghost"}}}) {
        for (const Case& c : cases) {
            FakeServer plugin;
            const std::string base = plugin.base_url() + "/wp-json/quorvane/v1";
            plugin.on("GET", "/wp-json/quorvane/v1/health",
                      FakeAnswer{c.health_status, {}, c.health_body, {}});
            if (c.signed_read)
                plugin.on("GET", "/wp-json/quorvane/v1/cluster/quorvane-connection-check",
                          *c.signed_read);
            EXPECT_EQ(outcome(test_site_connection(site_at(base + "/article", "k", settings))),
                      replace_all(c.expected, "{base}", base))
                << settings << " " << c.health_status;
            auto requests = plugin.requests();
            // An answer that is not the plugin's also asks whether the plugin answers through
            // ?rest_route= (here it does not).
            if (!requests.empty() && requests.back().path == "/index.php") requests.pop_back();
            ASSERT_EQ(requests.size(), c.signed_read ? 2u : 1u);
            // The health route needs no key, so none is sent.
            EXPECT_EQ(requests[0].method, "GET");
            EXPECT_EQ(header_or_none(requests[0], "Authorization"), "<none>");
            EXPECT_EQ(unsigned_fault(requests[0]), "");
            if (!c.signed_read) continue;
            // The read that proves the key is signed as every request to the plugin, over its
            // empty body, and changes nothing: a GET. The secret itself is not in it.
            EXPECT_EQ(requests[1].method, "GET");
            EXPECT_EQ(requests[1].path, "/wp-json/quorvane/v1/cluster/quorvane-connection-check");
            EXPECT_EQ(header_or_none(requests[1], "Authorization"), "<none>");
            EXPECT_EQ(signature_fault(requests[1], "k"), "");
        }
    }
}

TEST(ConnectionTest, WithPlainPermalinksTheCheckNamesTheAddressThatReachesThePlugin) {
    // WordPress answers /wp-json/... with its home page; the plugin answers on ?rest_route=.
    FakeServer wordpress;
    const std::string home_page = "<!DOCTYPE html><html><title>Blog</title><p>Hello world!</p>";
    wordpress.on("GET", "/wp-json/quorvane/v1/health", FakeAnswer{200, {}, home_page, {}});
    wordpress.on("GET", "/index.php",
                 FakeAnswer{200, {}, R"({"status":"ok","plugin":"quorvane"})", {}});
    const std::string plain = wordpress.base_url() + "/index.php?rest_route=/quorvane/v1/article";
    EXPECT_EQ(outcome(test_site_connection(
                  site_at(wordpress.base_url() + "/wp-json/quorvane/v1/article", "k", {}))),
              "WordPress on this site uses Plain permalinks, so the plugin answers at another "
              "address. Use this one, then check again: " +
                  plain);
    ASSERT_EQ(wordpress.requests().size(), 2u);
    EXPECT_EQ(wordpress.requests()[1].query, "rest_route=/quorvane/v1/health");
}

TEST(ConnectionTest, ABlockedRestApiIsToldAsTheBlockWithTheAddressThatGetsThrough) {
    const std::string page = "<html><head><title>403 Forbidden</title></head><body>nginx</body>";
    const std::string health = R"({"status":"ok","plugin":"quorvane","time":1766000000})";
    const std::string not_logged_in =
        R"({"code":"rest_not_logged_in","message":"You are not currently logged in.","data":{"status":401}})";
    const std::string cluster_not_found = R"({"success":false,"error":"Cluster not found"})";
    struct Case {
        const char* name;
        FakeAnswer health;         // at /wp-json/
        FakeAnswer signed_read;    // at /wp-json/
        FakeServer::Handler plain; // index.php?rest_route=, health and signed read
        RestBlock block;
        bool offered;
    };
    // The plugin at index.php?rest_route=: its health, and `read` to the signed read.
    const auto plain_with = [&](const FakeAnswer& read) {
        return [&, read](const RecordedRequest& r) {
            return r.query.find("/health") != std::string::npos ? FakeAnswer{200, {}, health, {}}
                                                                : read;
        };
    };
    const FakeServer::Handler plain_plugin = plain_with(FakeAnswer{404, {}, cluster_not_found, {}});
    const auto plain_refuses = [&](const RecordedRequest&) {
        return FakeAnswer{401, {}, not_logged_in, {}};
    };
    const std::vector<Case> cases = {
        {"the web server's page for /wp-json/",
         FakeAnswer{403, {}, page, {}},
         {},
         plain_plugin,
         RestBlock{RestBlock::By::WebServer, "403 Forbidden"},
         true},
        {"the same page, and nothing at the other address",
         FakeAnswer{403, {}, page, {}},
         {},
         plain_refuses,
         RestBlock{RestBlock::By::WebServer, "403 Forbidden"},
         false},
        // A "disable the REST API for visitors" setting refuses both forms alike.
        {"WordPress refusing visitors",
         FakeAnswer{401, {}, not_logged_in, {}},
         {},
         plain_refuses,
         RestBlock{RestBlock::By::WordPress, "rest_not_logged_in"},
         false},
        {"a rule for /wp-json/ paths only",
         FakeAnswer{401, {}, not_logged_in, {}},
         {},
         plain_plugin,
         RestBlock{RestBlock::By::WordPress, "rest_not_logged_in"},
         true},
        // The health answers, the signed routes are blocked: the other address counts only when
        // a signed read gets through there too.
        {"only the signed routes blocked", FakeAnswer{200, {}, health, {}},
         FakeAnswer{403, {}, page, {}}, plain_plugin,
         RestBlock{RestBlock::By::WebServer, "403 Forbidden"}, true},
        {"the signed routes blocked at both addresses", FakeAnswer{200, {}, health, {}},
         FakeAnswer{403, {}, page, {}}, plain_with(FakeAnswer{403, {}, page, {}}),
         RestBlock{RestBlock::By::WebServer, "403 Forbidden"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer wordpress;
        wordpress.on("GET", "/wp-json/quorvane/v1/health", c.health);
        wordpress.on("GET", "/wp-json/quorvane/v1/cluster/quorvane-connection-check",
                     c.signed_read);
        wordpress.on("GET", "/index.php", c.plain);
        const std::string plain =
            wordpress.base_url() + "/index.php?rest_route=/quorvane/v1/article";
        const std::string said = outcome(test_site_connection(
            site_at(wordpress.base_url() + "/wp-json/quorvane/v1/article", "k", {})));
        EXPECT_EQ(said, rest_block_text(c.block, c.offered ? std::optional(plain) : std::nullopt));
        // Never the secret's sentence: the key was never looked at.
        EXPECT_EQ(said.find("secret"), std::string::npos);
        for (const RecordedRequest& r : wordpress.requests()) {
            if (r.path == "/index.php" && r.query.find("/cluster/") != std::string::npos) {
                EXPECT_EQ(signature_fault(r, "k"), "");
            }
        }
    }
}

TEST(ConnectionTest, ABlogPluginSiteWithoutAKeySendsNoneAndIsToldTheCodesDiffer) {
    FakeServer plugin;
    const std::string base = plugin.base_url() + "/wp-json/quorvane/v1";
    plugin.on("GET", "/wp-json/quorvane/v1/health",
              FakeAnswer{200, {}, R"({"plugin":"quorvane"})", {}});
    plugin.on("GET", "/wp-json/quorvane/v1/cluster/quorvane-connection-check",
              FakeAnswer{401, {}, R"({"code":"qv_bad_signature"})", {}});
    EXPECT_EQ(outcome(test_site_connection(site_at(base + "/article", "", Json::object()))),
              std::string(k_plugin_secret_differs));
    ASSERT_EQ(plugin.requests().size(), 2u);
    EXPECT_EQ(header_or_none(plugin.requests()[1], "Authorization"), "<none>");
    EXPECT_EQ(unsigned_fault(plugin.requests()[1]), "");
}

TEST(ConnectionTest, TheIngestReceiverGetsAnEmptySignedPost) {
    const std::string missing_fields =
        R"({"message":"The given data was invalid.","errors":{"title":["The title field is required."],"body":["The body field is required."]}})";
    const std::string page = "<!doctype html><html><body><h1>Our shop</h1></body></html>";
    const std::string rejected =
        "The server rejected the secret (401). Check QUORVANE_INGEST_SECRET.";
    const std::string stale =
        "The request's time stamp is missing or more than 5 minutes from this site's clock; check "
        "the clocks of both computers.";
    // The package's refusals in the owner's words: by their code, and by the sentence of a
    // package that sends none.
    const std::string cached(k_cached_configuration_note);
    const std::string other_secret =
        "The website's QUORVANE_INGEST_SECRET differs from this site's secret in Quorvane, so it "
        "refused the request. Put the same secret on both sides (the site's Secret in Quorvane, "
        "QUORVANE_INGEST_SECRET in the application's .env), then try again." +
        cached;
    const std::string clocks_apart =
        "The website refused the request as sent at another time: the clocks of its server and of "
        "this computer are more than 5 minutes apart. Set both clocks to the right time (the "
        "server's through NTP), then try again.";
    const std::string switched_off =
        "Ingest is switched off on the website: QUORVANE_INGEST_SECRET is not set. Put this site's "
        "secret from Quorvane in the application's .env as QUORVANE_INGEST_SECRET, then try "
        "again." +
        cached;
    const std::string disabled =
        "Ingest is disabled on the server: set QUORVANE_INGEST_SECRET in its .env.";
    const std::string localhost =
        "The website builds every picture, internal link and canonical address of its posts from "
        "APP_URL, which holds http://localhost: that is not this site's host ({host}). Set APP_URL "
        "in the application's .env to the site's public address ({origin}), then test again." +
        cached;
    const std::string with_app_url =
        R"({"message":"The given data was invalid.","errors":{"title":["The title field is required."],"body":["The body field is required."]},"app_url":")";
    struct Case {
        int status;
        std::string body;
        std::string laravel; // what the framework package's test says
        std::string shopify; // what the store app's test says
    };
    const std::string ours(k_not_the_package);
    const std::string no_receiver(k_not_a_receiver_answer);
    const std::vector<Case> cases = {
        {422, missing_fields, "passes", "passes"},
        // A host's own pages, whatever their status: only the package's answers connect.
        {200, page, ours, no_receiver},
        {201, page, ours, no_receiver},
        {422, page, ours, no_receiver},
        {422, R"({"errors":{}})", ours, "passes"},
        {401, page, ours, rejected},
        // A proxy's page of a failure is no answer of the receiver, and says its status.
        {502, page, "The server answered 502", "The server answered 502"},
        {401, R"({"message":"Unauthenticated."})", ours, rejected},
        {200, R"({"ok":true})", ours, "passes"},
        {401, R"({"ok":false,"error":"Invalid or missing secret."})", other_secret, rejected},
        {401, R"({"ok":false,"code":"bad_signature","error":"Invalid or missing secret."})",
         other_secret, rejected},
        {401, R"({"ok":false,"error":")" + stale + R"("})", clocks_apart, stale},
        // The package names the APP_URL it builds addresses from: another host than the site's
        // fails the test, the site's own (also under another scheme) passes.
        {422, with_app_url + R"(http://localhost"})", localhost, "passes"},
        {422, with_app_url + R"({base}"})", "passes", "passes"},
        {422, with_app_url + R"(https://{host}"})", "passes", "passes"},
        {422, with_app_url + R"(http://127.0.0.1:1"})",
         replace_all(localhost, "http://localhost", "http://127.0.0.1:1"), "passes"},
        {404, page, "Endpoint not found (404). The URL should end in /quorvane/ingest.",
         "Endpoint not found (404). The URL should end in /quorvane/ingest."},
        {503, R"({"ok":false,"error":"QUORVANE_INGEST_SECRET not set — ingest disabled."})",
         switched_off, disabled},
        {503, R"({"message":"Service Unavailable"})", "The server answered 503", disabled},
        {500, R"({"message":"Server Error"})", "The server answered 500",
         "The server answered 500"},
        {302, R"({})", "The server answered 302", "The server answered 302"},
    };
    for (const char* platform : {"laravel", "shopify"}) {
        for (const auto& c : cases) {
            FakeServer site;
            const std::string base = site.base_url();
            const std::string host = base.substr(std::string("http://").size());
            const auto filled = [&](std::string text) {
                text = replace_all(std::move(text), "{base}", base);
                text = replace_all(std::move(text), "{origin}", base);
                return replace_all(std::move(text), "{host}", host);
            };
            site.on("POST", "/quorvane/ingest", FakeAnswer{c.status, {}, filled(c.body), {}});
            const Site s = site_at(base + "/quorvane/ingest", "s3cret", {{"platform", platform}});
            EXPECT_EQ(outcome(test_site_connection(s)),
                      filled(std::string(platform) == "laravel" ? c.laravel : c.shopify))
                << platform << " " << c.status << " " << c.body;
            ASSERT_EQ(site.requests().size(), 1u);
            const RecordedRequest sent = site.requests()[0];
            EXPECT_EQ(sent.body, "{}");
            EXPECT_EQ(header_or_none(sent, "Accept"), "application/json");
            EXPECT_EQ(header_or_none(sent, "Content-Type"), "application/json");
            EXPECT_EQ(header_or_none(sent, "Authorization"), "Bearer s3cret");
            EXPECT_EQ(header_or_none(sent, "X-Quorvane-Secret"), "s3cret");
            EXPECT_EQ(signature_fault(sent, "s3cret"), "");
        }
    }
}

TEST(ConnectionTest, TheCustomEndpointGetsADraftTestArticle) {
    FakeServer site;
    Json long_answer = {{"id", 99}, {"message", std::string(400, 'm')}};
    site.on("POST", "/articles", FakeAnswer{201, {}, json_dump(long_answer), {}});
    const Site s = site_at(site.base_url() + "/articles", "tok", {{"platform", "custom"}});

    auto text = test_custom_endpoint(s);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, "HTTP 201 \xE2\x80\x94 " + json_dump(long_answer).substr(0, 160));
    EXPECT_EQ(code_point_count(*text), 171u);
    EXPECT_EQ(outcome(test_site_connection(s)), "passes");

    const RecordedRequest sent = site.requests().at(0);
    EXPECT_EQ(header_or_none(sent, "Authorization"), "Bearer tok");
    const Json body = Json::parse(sent.body);
    EXPECT_EQ(body.size(), 24u);
    EXPECT_EQ(body["title"], "Quorvane connection test (you can delete this)");
    EXPECT_EQ(body["slug"], "quorvane-connection-test");
    EXPECT_EQ(body["content"],
              "<p>This is a test article sent by Quorvane Desktop to check the connection.</p>");
    EXPECT_EQ(body["status"], "draft");
    EXPECT_EQ(body["published"], false);
    EXPECT_EQ(body["article_type"], "cluster");
    EXPECT_EQ(body["secondary_keywords"], Json::array());
    EXPECT_EQ(body["id"], 0);
    for (const char* absent :
         {"publish_date", "category", "cluster", "remote_id", "language", "domain"})
        EXPECT_TRUE(body[absent].is_null()) << absent;
    EXPECT_EQ(body["featured_image_alt"], ""); // a text column, as every stored article has it
    EXPECT_EQ(body["featured_image_url"], "");
}

TEST(ConnectionTest, CustomAnswersAndFailures) {
    FakeServer site;
    site.on("POST", "/word", FakeAnswer{200, {}, "created", {}});
    site.on("POST", "/fails", FakeAnswer{401, {}, "bad key", {}});
    const Json custom = {{"platform", "custom"}};
    auto word = test_custom_endpoint(site_at(site.base_url() + "/word", "", custom));
    ASSERT_TRUE(word.ok());
    EXPECT_EQ(*word, "HTTP 200 \xE2\x80\x94 {\"raw\":\"created\"}");
    EXPECT_EQ(outcome(test_site_connection(site_at(site.base_url() + "/fails", "", custom))),
              "Your API answered 401: bad key");
    auto no_address = test_custom_endpoint(site_at("", "", custom));
    ASSERT_FALSE(no_address.ok());
    EXPECT_EQ(no_address.error(), "This site has no address to send articles to");
}

TEST(ConnectionTest, NoAddressFailsForEveryPlatform) {
    for (const char* platform : {"wordpress", "laravel", "shopify", "custom", "other"}) {
        Site site = site_at("", "k", {{"platform", platform}});
        EXPECT_EQ(outcome(test_site_connection(site)), "This site has no webhook URL") << platform;
        site = Site::from_row(
            Json{{"api_key", "k"}, {"settings", json_dump(Json{{"platform", platform}})}});
        EXPECT_EQ(outcome(test_site_connection(site)), "This site has no webhook URL") << platform;
    }
}

TEST(ConnectionTest, AnUnreachableReceiverGivesTheClientsError) {
    std::string base;
    {
        FakeServer gone;
        base = gone.base_url();
    }
    for (const char* platform : {"wordpress", "laravel", "custom"}) {
        auto r = test_site_connection(site_at(base + "/x/article", "k", {{"platform", platform}}));
        ASSERT_FALSE(r.ok()) << platform;
        EXPECT_FALSE(r.error().empty());
        EXPECT_EQ(r.error().find("answered"), std::string::npos) << r.error();
    }
}

} // namespace
} // namespace qv::testing
