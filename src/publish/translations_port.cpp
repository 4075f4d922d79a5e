/*
 * Default translation service: the check reads the site and one setting under the lock, while the
 * send only logs and returns an error.
 */
#include "publish/translations_port.h"

#include "store/site_row.h"
#include "store/store.h"

namespace qv {

bool TranslationService::site_language_versions(Db& db, SiteId site_id) {
    auto held = db.lock();
    auto site = find_site(held, site_id);
    // A failed lookup gives the same false as a missing site or an empty list.
    if (!site.ok() || !*site || (*site)->language_versions().empty()) return false;
    // A missing value counts as "1", so only "0" turns this off.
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
