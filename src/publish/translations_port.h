#pragma once
// Publishing starts the translations of an article it has just published live (and of one the
// hosted queue reports delivered); the translations live above publishing and install their
// implementation at start-up. Until then nothing is translated and the send says so.

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

class TranslationService {
public:
    virtual ~TranslationService() = default;
    // True when the site's settings hold a non-empty `language_versions` list and the setting
    // `auto_translate` is not "0". Takes the lock itself.
    virtual bool site_language_versions(Db& db, SiteId site_id);
    // Translates the article and sends each translation (to every language version when
    // `languages` is none). Without the translations installed: an error and a log line.
    virtual Result<void> send_translations(Db& db, ArticleId article_id,
                                           std::optional<std::vector<std::string>> languages);
};

} // namespace qv
