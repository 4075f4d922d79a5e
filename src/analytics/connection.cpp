/*
 * Connects a site to Google Analytics and Search Console, tests that connection and removes it.
 * Connecting checks the input, proves access with a live call and only then stores the "ga4"
 * section; testing loads that section and probes each service with it. Database locks are held in
 * short blocks around settings access and are released before network calls and change
 * notifications, so a slow answer from Google does not block other users of the database.
 */
#include "analytics/connection.h"

#include "analytics/analytics_rows.h"
#include "analytics/site_settings.h"
#include "platform/text.h"
#include "platform/time.h"
#include "store/store.h"

namespace qv {

std::string normalise_property_id(std::string_view text) {
    // Trimming first puts the prefix at the very start, where the loop can strip it, even when it
    // is repeated: " properties/properties/123 " gives "123". The 11 is the length of
    // "properties/".
    std::string id = trim(text);
    while (id.starts_with("properties/")) id.erase(0, 11);
    return id;
}

Result<void> save_ga4_connection(Db::Locked& db, SiteId site_id, const std::string& credentials,
                                 const std::string& property_id,
                                 const std::optional<std::string>& search_console_url) {
    // The settings are read first and just the "ga4" member is replaced, so other sections
    // survive. The caller's lock covers both the read and the write, so no other change can slip
    // in between.
    QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(db, site_id));
    // The store seals `credentials` when it writes the settings; the key never reaches the file
    // in plain text.
    settings["ga4"] =
        Json{{"credentials", trim(credentials)},
             {"property_id", property_id},
             {"search_console_url", search_console_url ? Json(*search_console_url) : Json(nullptr)},
             {"connected_at", rfc3339_utc(db.clock().utc_now())}};
    return write_analytics_settings(db, site_id, settings);
}

Result<Json> analytics_connect(App& app, Db& db, const GoogleClient& client, SiteId site_id,
                               const std::string& credentials, const std::string& property_id,
                               const std::optional<std::string>& search_console_url) {
    const std::string key_text = trim(credentials);
    // A malformed key or an empty property id is refused here, before any network traffic.
    QV_ASSIGN_OR_RETURN(ServiceAccountKey key, parse_service_account(key_text));
    const std::string property = normalise_property_id(property_id);
    if (property.empty()) return Error("GA4 property id is required.");
    std::optional<std::string> sc_site;
    if (search_console_url) {
        std::string trimmed = trim(*search_console_url);
        // A blank address counts as none and is stored as null, which later makes the access test
        // derive the property from the site's domain.
        if (!trimmed.empty()) sc_site = std::move(trimmed);
    }
    // Runs before the lock is taken and before anything is written, so a failed test leaves an
    // existing connection as it was.
    QV_TRY(test_ga4_access(client, key_text, property));
    {
        auto held = db.lock();
        QV_TRY(save_ga4_connection(held, site_id, key_text, property, sc_site));
        write_log(held, std::nullopt,
                  "GA4 connected for site " + std::to_string(site_id.value) + " (" +
                      key.client_email + ")");
    }
    emit_data_changed(app);
    return Json{{"ok", true}, {"service_account_email", key.client_email}};
}

Result<Json> test_analytics_access(Db& db, const GoogleClient& client, SiteId site_id) {
    // Filled under the lock and used after it, so the network calls below work from their own
    // copy.
    Ga4Config config;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto loaded, load_ga4_config(held, site_id));
        if (!loaded) return Error(std::string(k_not_connected));
        config = std::move(*loaded);
    }
    // From here on a failure becomes a field of the report instead of an error result, so one
    // refused service does not hide the outcome of the others.
    Json report = {{"properties", Json::array()}, {"properties_error", nullptr}};

    if (auto ga4 = test_ga4_access(client, config.credentials, config.property_id); ga4.ok())
        report["ga4"] = Json{{"ok", true}};
    else
        report["ga4"] = Json{{"ok", false}, {"error", ga4.error()}};

    // Lists the properties the key can see. A failure on the way goes to "properties_error" and
    // leaves "properties" as the empty list set above.
    if (auto token = fetch_google_access_token(client, config.credentials); !token.ok()) {
        report["properties_error"] = token.error();
    } else if (auto sites =
                   google_api_call(client, "GET", client.webmasters_base + "/webmasters/v3/sites",
                                   *token, std::nullopt);
               !sites.ok()) {
        report["properties_error"] = sites.error();
    } else {
        report["properties"] = build_search_console_sites(json_member(*sites, "siteEntry"));
    }

    std::optional<std::string> site = config.search_console_url;
    // The configured address wins; the domain is a fallback, and with neither there is nothing to
    // query.
    if (!site) site = domain_property_id(config.domain);
    if (!site) {
        report["search_console"] =
            Json{{"ok", false},
                 {"error", "No Search Console URL configured and the site has no domain."}};
        return report;
    }
    auto token = fetch_google_access_token(client, config.credentials);
    if (!token.ok()) {
        report["search_console"] = Json{{"ok", false}, {"url", *site}, {"error", token.error()}};
        return report;
    }
    // A minimal query over three days ago to yesterday. Only acceptance of the call matters, so an
    // answer without rows still counts as access.
    const Json body = {{"startDate", date_days_ago(*client.clock, 3)},
                       {"endDate", date_days_ago(*client.clock, 1)},
                       {"dimensions", Json::array({"page"})},
                       {"rowLimit", 1}};
    std::string last_error;
    // The same site can be written in several ways, so the variants are tried in order until one
    // is accepted. The report names the configured or derived site, not the variant that worked,
    // and when all fail it carries the error of the last one.
    for (const std::string& candidate : search_console_url_variants(*site)) {
        auto answered = search_console_query(client, *token, candidate, body);
        if (answered.ok()) {
            report["search_console"] = Json{{"ok", true}, {"url", *site}};
            return report;
        }
        last_error = answered.error();
    }
    report["search_console"] = Json{{"ok", false}, {"url", *site}, {"error", last_error}};
    return report;
}

Result<void> analytics_disconnect(App& app, Db& db, SiteId site_id) {
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(Json settings, read_analytics_settings(held, site_id));
        // Removes the whole section, credentials included, and leaves the other settings alone.
        // Erasing an absent key does nothing, so disconnecting twice is harmless.
        settings.erase("ga4");
        QV_TRY(write_analytics_settings(held, site_id, settings));
    }
    // Sent after the block has released the lock, and not at all when the write failed, since
    // QV_TRY has returned by then.
    emit_data_changed(app);
    return Ok();
}

} // namespace qv
