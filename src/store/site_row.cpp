#include "store/site_row.h"

#include "store/row_columns.h"
#include "store/sites.h"
#include "store/store.h"

namespace qv {

using namespace row_columns;

const Json& Site::setting(std::string_view key) const {
    return json_member(settings, key);
}

std::string Site::platform() const {
    const Json& platform = setting("platform");
    if (platform.is_string()) {
        const auto& text = platform.get_ref<const std::string&>();
        if (text == "custom" || text == "laravel" || text == "shopify") return text;
    }
    return "wordpress";
}

std::string Site::overlap_mode() const {
    const Json& mode = setting("overlap_mode");
    if (mode.is_string()) {
        const auto& text = mode.get_ref<const std::string&>();
        if (text == "off" || text == "normal") return text;
    }
    return "strict";
}

Json Site::language_versions() const {
    const Json& versions = setting("language_versions");
    return versions.is_array() ? versions : Json::array();
}

std::vector<int64_t> Site::excluded_weekdays() const {
    std::vector<int64_t> out;
    auto days = parse_json(excluded_days);
    if (!days.ok() || !days->is_array()) return out;
    for (const Json& day : *days)
        if (auto n = json_int64(day); n && *n >= 0) out.push_back(*n);
    return out;
}

Site Site::from_row(const Json& row) {
    Site site;
    site.id = SiteId(int_or(row, "id", 0));
    site.name = json_str_member(row, "name");
    site.domain = json_str_member(row, "domain");
    site.language = text_or(row, "language", "nl");
    site.country = text_or(row, "country", "nl");
    site.webhook_url = json_str_member(row, "webhook_url");
    site.wordpress_url = json_str_member(row, "wordpress_url");
    site.api_key = json_str_member(row, "api_key");
    site.serper_api_key = json_str_member(row, "serper_api_key");
    site.min_posts_per_day = int_or(row, "min_posts_per_day", 1);
    site.max_posts_per_day = int_or(row, "max_posts_per_day", 1);
    site.is_active = int_or(row, "is_active", 1) != 0;
    site.total_posts_target = json_int64_member(row, "total_posts_target");
    site.excluded_days = text_or(row, "excluded_days", "[]");
    site.created_at = json_str_member(row, "created_at");
    auto settings = parse_json(text_or(row, "settings", "{}"));
    if (!settings.ok())
        site.settings_error = settings.error();
    else if (settings->is_object())
        site.settings = std::move(*settings);
    return site;
}

Result<std::vector<ActiveSite>> list_active_sites(Db::Locked& db) {
    QV_ASSIGN_OR_RETURN(
        auto rows,
        query_json_rows(db, "SELECT id, max_posts_per_day FROM sites WHERE is_active=1"));
    std::vector<ActiveSite> sites;
    sites.reserve(rows.size());
    for (const Json& row : rows)
        sites.push_back(
            ActiveSite{SiteId(int_or(row, "id", 0)), int_or(row, "max_posts_per_day", 1)});
    return sites;
}

Result<std::optional<Json>> find_site_row(Db::Locked& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(db, "SELECT * FROM sites WHERE id=?1", {site_id}));
    if (rows.empty()) return std::optional<Json>();
    Json row = std::move(rows.front());
    open_site_row_secrets(db.secrets(), row);
    return std::optional<Json>(std::move(row));
}

Result<std::optional<Site>> find_site(Db::Locked& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(auto row, find_site_row(db, site_id));
    if (!row) return std::optional<Site>();
    return std::optional<Site>(Site::from_row(*row));
}

Result<Site> load_site(Db::Locked& db, SiteId site_id) {
    return required(find_site(db, site_id), "Site not found");
}

Result<Site> load_site(Db& db, SiteId site_id) {
    auto held = db.lock();
    return load_site(held, site_id);
}

} // namespace qv
