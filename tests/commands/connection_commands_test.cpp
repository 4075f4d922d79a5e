// The connection-test commands, called through the command table as the bridge calls them, with
// a local fake as the site's receiver.

#include "commands/connection_commands.h"

#include "fakes/command_calls.h"
#include "fakes/fake_server.h"
#include "fakes/signatures.h"
#include "platform/crypto.h"
#include "store/sites.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

class ConnectionCommandsTest : public StoreTest {
protected:
    ConnectionCommandsTest() {
        register_connection_commands(table);
        states.manage<Db>(db);
    }
    using Reply = RowReply;
    Reply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }
    SiteId saved_site(const std::string& url, const std::string& key, const Json& settings) {
        auto id = save_site(*db, Json{{"name", "Dogs"},
                                      {"domain", "dogs.example"},
                                      {"webhook_url", url},
                                      {"api_key", key},
                                      {"settings", settings}});
        EXPECT_TRUE(id.ok()) << id.error();
        return id.ok() ? *id : SiteId(0);
    }

    FakeServer receiver;
    CommandTable table;
    StateRegistry states;
};

TEST_F(ConnectionCommandsTest, BothRunInTheBackground) {
    EXPECT_EQ(table.size(), 2u);
    for (const char* name : {"test_site", "test_connection_values"}) {
        const CommandRow* row = table.find(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->runs, Runs::Background) << name;
    }
}

TEST_F(ConnectionCommandsTest, TestSiteTestsTheSavedSiteWithItsKey) {
    receiver.on(
        "POST", "/quorvane/ingest",
        FakeAnswer{422, {}, R"({"errors":{"title":["The title field is required."]}})", {}});
    receiver.on("POST", "/quorvane/ingest",
                FakeAnswer{401, {}, R"({"ok":false,"error":"Invalid or missing secret."})", {}});
    const SiteId id =
        saved_site(receiver.base_url() + "/quorvane/ingest", "s3cret", {{"platform", "laravel"}});

    Reply passed = call("test_site", {{"id", id}});
    EXPECT_TRUE(passed.ok) << passed.text;
    EXPECT_EQ(passed.text, "null");
    Reply refused = call("test_site", {{"id", id}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with(
        "The website's QUORVANE_INGEST_SECRET differs from this site's secret in Quorvane"))
        << refused.text;

    // The key is the stored secret opened again, not its sealed form.
    ASSERT_EQ(receiver.requests().size(), 2u);
    EXPECT_EQ(receiver.requests()[0].header("X-Quorvane-Secret"), "s3cret");
    EXPECT_EQ(signature_fault(receiver.requests()[0], "s3cret"), "");
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(ConnectionCommandsTest, TestSiteFailures) {
    const SiteId empty = saved_site("", "k", Json::object());
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"id", 9999}}, "Site not found"},
        {{{"id", empty}}, "This site has no webhook URL"},
        {Json::object(), "command test_site missing required key id"},
        {{{"id", "1"}}, "invalid args `id` for command `test_site`: "},
    };
    for (const auto& [args, error] : cases) {
        Reply r = call("test_site", args);
        EXPECT_FALSE(r.ok) << args;
        EXPECT_TRUE(r.text.starts_with(error)) << r.text;
    }
    EXPECT_TRUE(receiver.requests().empty());
}

TEST_F(ConnectionCommandsTest, TestConnectionValuesTestsTheFormsValues) {
    receiver.on("GET", "/wp-json/quorvane/v1/health",
                FakeAnswer{200, {}, R"({"status":"ok","plugin":"quorvane"})", {}});
    // The plugin looks for the cluster only when the key is right, and has none.
    receiver.on("GET", "/wp-json/quorvane/v1/cluster/quorvane-connection-check",
                FakeAnswer{404, {}, R"({"success":false,"error":"Cluster not found"})", {}});
    receiver.on(
        "POST", "/quorvane/ingest",
        FakeAnswer{503,
                   {},
                   R"({"ok":false,"error":"QUORVANE_INGEST_SECRET not set — ingest disabled."})",
                   {}});
    receiver.on("POST", "/api/articles", FakeAnswer{201, {}, R"({"id":5})", {}});
    const std::string base = receiver.base_url();
    struct Case {
        Json args;
        bool ok;
        std::string text; // the answer's JSON text, or the error
    };
    const std::vector<Case> cases = {
        {{{"platform", "wordpress"},
          {"webhookUrl", base + "/wp-json/quorvane/v1/article"},
          {"apiKey", "k"},
          {"custom", nullptr}},
         true,
         R"("")"},
        {{{"platform", "laravel"}, {"webhookUrl", base + "/quorvane/ingest"}, {"apiKey", "k"}},
         false,
         "Ingest is switched off on the website: QUORVANE_INGEST_SECRET is not set. Put this "
         "site's secret from Quorvane in the application's .env as QUORVANE_INGEST_SECRET, then "
         "try again. If the application's configuration is cached (php artisan config:cache or "
         "optimize), run php artisan config:cache again, or the change does nothing."},
        {{{"platform", "custom"},
          {"webhookUrl", base + "/api/articles"},
          {"apiKey", "tok"},
          {"custom", {{"auth_type", "header"}, {"header_name", "X-Token"}}}},
         true,
         json_dump(Json("HTTP 201 \xE2\x80\x94 {\"id\":5}"))},
        {{{"platform", "custom"}, {"webhookUrl", ""}, {"apiKey", ""}, {"custom", Json::object()}},
         false,
         "This site has no address to send articles to"},
        {{{"platform", "shopify"}, {"webhookUrl", ""}, {"apiKey", ""}, {"custom", nullptr}},
         false,
         "This site has no webhook URL"},
        {{{"platform", "laravel"}, {"apiKey", ""}},
         false,
         "command test_connection_values missing required key webhookUrl"},
    };
    for (const auto& c : cases) {
        Reply r = call("test_connection_values", c.args);
        EXPECT_EQ(r.ok, c.ok) << c.args;
        EXPECT_EQ(r.text, c.text) << c.args;
    }
    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The form's key proves itself to the plugin, by the signatures alone.
    EXPECT_EQ(requests[1].path, "/wp-json/quorvane/v1/cluster/quorvane-connection-check");
    EXPECT_EQ(signature_fault(requests[1], "k"), "");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[3].header("X-Token"), "tok");
    EXPECT_EQ(requests[3].header("Authorization"), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 0);
    EXPECT_EQ(app.data_changed(), 0);
}

// The site editor shows a saved secret as the marker; a test with it must use the saved secret
// of that site, never send the marker itself.
TEST_F(ConnectionCommandsTest, TestConnectionValuesWithTheMarkerUsesTheSavedSecret) {
    receiver.on(
        "POST", "/quorvane/ingest",
        FakeAnswer{422, {}, R"({"errors":{"title":["The title field is required."]}})", {}});
    const std::string url = receiver.base_url() + "/quorvane/ingest";
    const SiteId with_key = saved_site(url, "s3cret", {{"platform", "laravel"}});
    const SiteId without_key = saved_site(url, "", {{"platform", "laravel"}});
    const std::string marker(k_saved_secret);
    struct Case {
        const char* what;
        Json site_id;
        std::string api_key;
        std::optional<std::string> sent; // the secret the receiver got; none: no secret at all
    };
    const std::vector<Case> cases = {
        {"the marker of a saved site", with_key.value, marker, "s3cret"},
        {"a secret typed anew", with_key.value, "typed-new", "typed-new"},
        {"the marker without a site", nullptr, marker, std::nullopt},
        {"the marker of a site without a secret", without_key.value, marker, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = receiver.requests().size();
        Json args = {{"platform", "laravel"}, {"webhookUrl", url}, {"apiKey", c.api_key}};
        if (!c.site_id.is_null()) args["siteId"] = c.site_id;
        Reply r = call("test_connection_values", args);
        EXPECT_TRUE(r.ok) << r.text;
        const auto requests = receiver.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& sent = requests.back();
        EXPECT_EQ(sent.header("X-Quorvane-Secret"), c.sent);
        if (c.sent)
            EXPECT_EQ(signature_fault(sent, *c.sent), "");
        else
            EXPECT_EQ(sent.header("Authorization"), std::nullopt);
        for (const auto& [name, value] : sent.headers)
            EXPECT_EQ(value.find(marker), std::string::npos) << name;
    }
    Reply missing =
        call("test_connection_values",
             {{"platform", "laravel"}, {"webhookUrl", url}, {"apiKey", marker}, {"siteId", 9999}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "Site not found");
    EXPECT_EQ(app.data_changed(), 0);
}

// The editor shows a receiver address's password as the marker too: the test of that site uses
// the saved address.
TEST_F(ConnectionCommandsTest, TestConnectionValuesWithAMaskedAddressUsesTheSavedPassword) {
    receiver.on(
        "POST", "/quorvane/ingest",
        FakeAnswer{422, {}, R"({"errors":{"title":["The title field is required."]}})", {}});
    const std::string host = receiver.base_url().substr(std::string("http://").size());
    const SiteId site =
        saved_site("http://rcv:pw9@" + host + "/quorvane/ingest", "", {{"platform", "laravel"}});
    const std::string shown =
        "http://rcv:" + std::string(k_saved_secret) + "@" + host + "/quorvane/ingest";
    struct Case {
        const char* what;
        std::string url;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"the masked address of the saved site", shown, "pw9"},
        {"a password typed anew", "http://rcv:typed@" + host + "/quorvane/ingest", "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = call("test_connection_values", {{"platform", "laravel"},
                                                  {"webhookUrl", c.url},
                                                  {"apiKey", ""},
                                                  {"siteId", site.value}});
        EXPECT_TRUE(r.ok) << r.text;
        ASSERT_FALSE(receiver.requests().empty());
        EXPECT_EQ(receiver.requests().back().header("Authorization"),
                  "Basic " + base64_encode("rcv:" + c.password));
    }
}

} // namespace
} // namespace qv::testing
