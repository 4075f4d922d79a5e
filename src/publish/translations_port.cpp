#include "publish/translations_port.h"

#include "store/store.h"

namespace qv {

bool TranslationService::site_language_versions(Db& db, SiteId site_id) {
    auto held = db.lock();
    auto rows = query_json_rows(held, "SELECT settings FROM sites WHERE id=?1", {site_id});
    if (!rows.ok() || rows->empty()) return false;
    const Json settings = parse_json_member(rows->front(), "settings");
    const Json& versions = json_member(settings, "language_versions");
    if (!versions.is_array() || versions.empty()) return false;
    return get_setting(held, "auto_translate").value_or("1") != "0";
}

Result<void> TranslationService::send_translations(Db& db, ArticleId article_id,
                                                   std::optional<std::vector<std::string>>) {
    auto held = db.lock();
    write_log(held, std::nullopt,
              "article " + std::to_string(article_id.value) +
                  ": translations are not available in this version yet, nothing was "
                  "translated");
    return Error("Translations are not available in this version yet.");
}

} // namespace qv
