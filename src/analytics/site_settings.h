#pragma once
// A site's analytics state inside its settings object: the `ga4` member (the connection and the
// sync state) and the loader of the connection. The store seals `ga4.credentials` in the file
// and hands it back in plain text; the caller holds the lock for every function that takes
// `Db::Locked&`.

#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

inline constexpr std::string_view k_not_connected = "GA4 is not connected for this site.";

// The site's settings object ({} for text that is no JSON object); "site not found" for a
// missing row or any failed read.
Result<Json> read_analytics_settings(Db::Locked& db, SiteId site_id);
// Writes the object back whole (compact, keys in order, secrets sealed); the database's error.
Result<void> write_analytics_settings(Db::Locked& db, SiteId site_id, const Json& settings);

// The connection of one site.
struct Ga4Config {
    std::string domain;      // the site's domain; empty when unreadable
    std::string credentials; // the service-account key text, never empty
    std::string property_id; // never empty
    std::optional<std::string> search_console_url;
};

// The key text of a `ga4` object: a plain key (first non-blank character "{") as it is, else
// the empty text (a key that could not be unsealed, or one written in another form).
std::string read_ga4_credentials(const Json& ga4);

// The site's connection; none when it lacks credentials or a property id.
Result<std::optional<Ga4Config>> load_ga4_config(Db::Locked& db, SiteId site_id);

// The UTC calendar date `days` days before today, "YYYY-MM-DD".
std::string date_days_ago(const Clock& clock, int64_t days);

} // namespace qv
