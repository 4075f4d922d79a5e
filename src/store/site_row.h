#pragma once
// The typed row of a site, read in one place. Its secrets (`api_key`, `serper_api_key` and the
// sealed members of the settings) come back in plain text, as the whole-row reader `find_site_row`
// hands them out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

struct Site {
    SiteId id;
    std::string name;
    std::string domain;
    std::string language;
    std::string country;
    std::string webhook_url;
    std::string wordpress_url;
    std::string api_key;        // plain text
    std::string serper_api_key; // plain text; empty when none is set or it cannot be opened
    int64_t min_posts_per_day = 1;
    int64_t max_posts_per_day = 1;
    bool is_active = true;
    std::optional<int64_t> total_posts_target;
    std::string excluded_days; // the stored JSON text
    std::string created_at;
    // The settings object with its secrets open; {} when the stored text is not a JSON object.
    Json settings = Json::object();
    // The parser's error when the stored settings text is not JSON at all; none otherwise.
    std::optional<std::string> settings_error;

    // The member `key` of the settings; null when it is missing.
    const Json& setting(std::string_view key) const;
    // "custom", "laravel" or "shopify" when the settings name one of them, else "wordpress".
    std::string platform() const;
    // "off" or "normal" when the settings say so, else "strict".
    std::string overlap_mode() const;
    // The settings' `language_versions` when it is an array, else an empty array.
    Json language_versions() const;
    // The non-negative integers of `excluded_days` (0 = Sunday); an unreadable or non-list
    // value excludes nothing.
    std::vector<int64_t> excluded_weekdays() const;

    // A row as `SELECT * FROM sites` gives it, secrets already open.
    static Site from_row(const Json& row);
};

// An active site's id and daily post limit, as the writing schedule reads them.
struct ActiveSite {
    SiteId id;
    int64_t max_posts_per_day = 1;
};

// The active sites in table order.
Result<std::vector<ActiveSite>> list_active_sites(Db::Locked& db);

// The row object itself (secrets open), or none, for the code that hands the whole row on.
Result<std::optional<Json>> find_site_row(Db::Locked& db, SiteId site_id);
// The site, or none when no row has that id; the error is the database's.
Result<std::optional<Site>> find_site(Db::Locked& db, SiteId site_id);
// The site, or "Site not found".
Result<Site> load_site(Db::Locked& db, SiteId site_id);
// The same; locks by itself.
Result<Site> load_site(Db& db, SiteId site_id);

} // namespace qv
