/*
 * Reads and writes the analytics part of a site's settings and turns it into a usable connection.
 * Callers change settings by reading the whole object, editing a member and writing it back under
 * the same lock.
 */
#include "analytics/site_settings.h"

#include <chrono>

#include "platform/text.h"
#include "platform/time.h"
#include "store/site_row.h"
#include "store/sites.h"
#include "store/store.h"

namespace qv {

Result<Json> read_analytics_settings(Db::Locked& db, SiteId site_id) {
    auto settings = read_site_settings(db, site_id);
    if (!settings.ok()) return Error("site not found");
    return settings;
}

Result<void> write_analytics_settings(Db::Locked& db, SiteId site_id, const Json& settings) {
    return write_site_settings(db, site_id, settings);
}

std::string read_ga4_credentials(const Json& ga4) {
    const Json& credentials = json_member(ga4, "credentials");
    if (!credentials.is_string()) return "";
    const std::string& text = credentials.get_ref<const std::string&>();
    // Blanks are trimmed only for the test; the text is returned unchanged.
    if (trim_start(text).starts_with('{')) return text;
    return "";
}

Result<std::optional<Ga4Config>> load_ga4_config(Db::Locked& db, SiteId site_id) {
    auto site = find_site(db, site_id);
    if (!site.ok() || !*site) return Error("site not found");
    Ga4Config config;
    config.domain = (*site)->domain;
    const Json& ga4 = (*site)->setting("ga4");
    config.credentials = read_ga4_credentials(ga4);
    config.property_id = json_str_member(ga4, "property_id");
    // Half a connection counts as none, not as an error, so callers must test the optional as well
    // as the result.
    if (config.property_id.empty() || config.credentials.empty()) return std::optional<Ga4Config>();
    // An empty address stays unset, which lets the sync derive the property from the domain.
    if (auto url = json_str_member(ga4, "search_console_url"); !url.empty())
        config.search_console_url = url;
    return std::optional<Ga4Config>(std::move(config));
}

std::string date_days_ago(const Clock& clock, int64_t days) {
    return local_date(clock.utc_now() - std::chrono::hours(24) * days, 0);
}

} // namespace qv
