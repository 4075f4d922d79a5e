// Connecting, testing and disconnecting a site's analytics through the command rows, against the
// fake Google.

#include <gtest/gtest.h>

#include "analytics/analytics_fixture.h"

namespace qv::testing {
namespace {

using Connection = AnalyticsTest;

TEST_F(Connection, ConnectChecksGa4ThenStoresTheKeySealedAndLogsOnlyTheEmail) {
    google.ga4_answers("123", json_answer(Json{{"rowCount", 0}}));
    const SiteId s = site("d.test", R"({"zeta":1,"alpha":{"b":2,"a":1}})");
    const std::string key = service_key(google.token_uri());

    const Json answer = value("analytics_connect", {{"siteId", s.value},
                                                    {"credentials", "\n  " + key + "  \n"},
                                                    {"propertyId", "  properties/properties/123 "},
                                                    {"searchConsoleUrl", "   "}});
    EXPECT_EQ(answer, (Json{{"ok", true}, {"service_account_email", k_test_email}}));

    // The fake checked the signature; the claims and the form are exactly what Google expects.
    auto seen = google.exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].signature_ok);
    EXPECT_EQ(seen[0].header_text, R"({"alg":"RS256","typ":"JWT"})");
    const Json claims = Json::parse(seen[0].claims_text);
    EXPECT_EQ(seen[0].claims_text.find(R"({"aud":")"), 0u) << seen[0].claims_text;
    EXPECT_LT(seen[0].claims_text.find(R"("exp":)"), seen[0].claims_text.find(R"("iat":)"));
    EXPECT_LT(seen[0].claims_text.find(R"("iss":)"), seen[0].claims_text.find(R"("scope":)"));
    EXPECT_EQ(claims["aud"], google.token_uri());
    EXPECT_EQ(claims["iat"], 1772705730);
    EXPECT_EQ(claims["exp"].get<int64_t>() - claims["iat"].get<int64_t>(), 3600);
    EXPECT_FALSE(claims.contains("sub"));
    EXPECT_TRUE(seen[0].body.starts_with(k_form_prefix));
    EXPECT_EQ(seen[0].body.find_first_of(" \n"), std::string::npos);

    auto reports = google.requests_to("/v1beta/");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(reports[0].body, R"({"dateRanges":[{"endDate":"yesterday","startDate":"yesterday"}],)"
                               R"("limit":"1","metrics":[{"name":"screenPageViews"}]})");

    // Stored compact and sorted; the key itself is sealed, so neither its e-mail nor its
    // private key is readable in the file.
    const std::string stored = stored_settings(s);
    EXPECT_TRUE(stored.starts_with(
        R"({"alpha":{"a":1,"b":2},"ga4":{"connected_at":"2026-03-05T10:15:30+00:00","credentials":"qvsealed1:)"))
        << stored;
    EXPECT_NE(stored.find(R"(,"property_id":"123","search_console_url":null},"zeta":1})"),
              std::string::npos)
        << stored;
    EXPECT_EQ(stored.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(stored.find(k_test_email), std::string::npos);
    EXPECT_EQ(settings(s)["ga4"]["credentials"], key); // trimmed, and readable through the store

    const auto logs = rows("SELECT message FROM logs WHERE message LIKE '%GA4%'");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]["message"],
              "GA4 connected for site " + std::to_string(s.value) + " (" + k_test_email + ")");
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE message LIKE '%PRIVATE%'"), 0);
    EXPECT_EQ(app.data_changed(), 1);

    const Json status = value("analytics_status", {{"siteId", s.value}});
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["service_account_email"], k_test_email);
    EXPECT_EQ(status.dump().find("PRIVATE KEY"), std::string::npos);
}

TEST_F(Connection, RefusalsStoreNothing) {
    google.ga4_answers("123", json_answer(Json{{"error", {{"code", 403}, {"message", "m"}}}}, 403));
    const SiteId s = site("d.test", R"({"ga4":{"property_id":"old"}})");
    const std::string before = stored_settings(s);
    const std::string key = service_key(google.token_uri());
    struct Case {
        std::string credentials;
        std::string property;
        std::string error;
    };
    const std::vector<Case> cases = {
        {key, "123", "Google API error (403): m"},
        {key, " properties/ ", "GA4 property id is required."},
        {"{}", "", "Invalid service account JSON: client_email is missing."},
        {service_key(google.token_uri(), PemForm::EncryptedPkcs8), "123",
         "Could not read the service account private key: "},
    };
    for (const Case& c : cases) {
        const std::string text = error("analytics_connect", {{"siteId", s.value},
                                                             {"credentials", c.credentials},
                                                             {"propertyId", c.property},
                                                             {"searchConsoleUrl", nullptr}});
        EXPECT_TRUE(text.starts_with(c.error)) << text;
    }
    EXPECT_EQ(stored_settings(s), before);
    EXPECT_EQ(app.data_changed(), 0);
    // A site that does not exist fails after the GA4 test, and only then.
    google.ga4_answers("123", json_answer(Json::object()));
    EXPECT_EQ(
        error("analytics_connect", {{"siteId", 999}, {"credentials", key}, {"propertyId", "123"}}),
        "site not found");
}

TEST_F(Connection, TestTriesTheSiteIdFormsInOrderAndReportsTheConfiguredOne) {
    const SiteId s = connected_site("d.test", "sc-domain:d.test");
    const size_t exchanges_before = google.exchanges().size();
    google.search_console_answers(
        "sc-domain%3Ad.test",
        json_answer(Json{{"error", {{"message", "User does not have sufficient permission"}}}},
                    403),
        json_answer(Json::object()));
    google.search_console_answers("https%3A%2F%2Fd.test%2F",
                                  json_answer(Json{{"rows", Json::array()}}),
                                  json_answer(Json::object()));
    google.server.on(
        "GET", "/webmasters/v3/sites",
        json_answer(Json{{"siteEntry",
                          {{{"siteUrl", "https://d.test/"}, {"permissionLevel", "siteOwner"}},
                           {{"siteUrl", "sc-domain:other.test"}}}}}));

    const Json report = value("analytics_test", {{"siteId", s.value}});
    EXPECT_EQ(report["ga4"], (Json{{"ok", true}}));
    EXPECT_EQ(report["search_console"], (Json{{"ok", true}, {"url", "sc-domain:d.test"}}));
    EXPECT_EQ(report["properties"],
              Json::parse(R"([{"permission":"siteOwner","url":"https://d.test/"},)"
                          R"({"permission":null,"url":"sc-domain:other.test"}])"));
    EXPECT_TRUE(report["properties_error"].is_null());
    EXPECT_EQ(google.exchanges().size() - exchanges_before, 3u); // no token is reused

    auto queries = google.requests_to("/webmasters/v3/sites/");
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].path, "/webmasters/v3/sites/sc-domain%3Ad.test/searchAnalytics/query");
    EXPECT_EQ(queries[1].path,
              "/webmasters/v3/sites/https%3A%2F%2Fd.test%2F/searchAnalytics/query");
    EXPECT_EQ(
        queries[1].body,
        R"({"dimensions":["page"],"endDate":"2026-03-04","rowLimit":1,"startDate":"2026-03-02"})");
}

TEST_F(Connection, TestWithoutSiteOrDomainStillReportsGa4AndTheList) {
    const SiteId s = connected_site("");
    google.server.on("GET", "/webmasters/v3/sites", json_answer(Json::object()));
    const Json report = value("analytics_test", {{"siteId", s.value}});
    EXPECT_EQ(report["search_console"],
              (Json{{"ok", false},
                    {"error", "No Search Console URL configured and the site has no domain."}}));
    EXPECT_EQ(report["ga4"]["ok"], true);
    EXPECT_EQ(report["properties"], Json::array());
    EXPECT_TRUE(report["properties_error"].is_null());

    EXPECT_EQ(error("analytics_test", {{"siteId", site().value}}),
              "GA4 is not connected for this site.");
}

TEST_F(Connection, DisconnectKeepsMetricsAndRoiSettingsAndReconnectDropsTheSyncState) {
    const SiteId s = connected_site();
    {
        auto held = db->lock();
        auto stored = read_site_settings(held, s);
        (*stored)["ga4"]["last_synced_at"] = "2026-03-05T00:00:00+00:00";
        (*stored)["ga4"]["sync_status"] = "ok";
        (*stored)["roi_config"] = Json{{"currency", "USD"}};
        ASSERT_TRUE(write_site_settings(held, s, *stored).ok());
    }
    metric(s, std::nullopt, "/x", "2026-03-04", 5);

    connected_site(); // another site; then reconnect the first
    value("analytics_connect", {{"siteId", s.value},
                                {"credentials", service_key(google.token_uri())},
                                {"propertyId", "123"}});
    EXPECT_FALSE(settings(s)["ga4"].contains("last_synced_at"));
    EXPECT_FALSE(settings(s)["ga4"].contains("sync_status"));

    EXPECT_EQ(value("analytics_disconnect", {{"siteId", s.value}}), Json());
    const Json after = settings(s);
    EXPECT_FALSE(after.contains("ga4"));
    EXPECT_EQ(after["roi_config"]["currency"], "USD");
    const Json status = value("analytics_status", {{"siteId", s.value}});
    EXPECT_EQ(status["connected"], false);
    EXPECT_EQ(status["has_data"], true);
    EXPECT_EQ(status["metric_rows"], 1);
    EXPECT_TRUE(status["service_account_email"].is_null());
    EXPECT_EQ(error("analytics_status", {{"siteId", 999}}), "site not found");
}

} // namespace
} // namespace qv::testing
