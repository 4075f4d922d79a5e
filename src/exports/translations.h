#pragma once
// Translations of an article into the languages of its site's language versions (the `token`
// of each version is a secret, sealed in the file), and the `translations` rows that record the
// last attempt per article and language: "running", then "done" or "failed".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Translates the article into every language version of its site (only those whose `language`
// is in `languages` when given) and delivers each; the number delivered. Versions without a
// language or in the site's own language are skipped. Fails before writing any row with "article
// not found", "site not found", the provider's key-missing text or a database error; a failing
// language only fails its own row. Takes the lock per unit of SQL, never across a call.
Result<uint64_t> send_translations(Db& db, ArticleId article_id,
                                   const std::optional<std::vector<std::string>>& languages);

// The article's rows {language, status, url, error, updated_at}, ordered by language.
Result<std::vector<Json>> list_translations(Db& db, ArticleId article_id);

// The command `translate_article`: starts the run as a task of `app` and answers at once. The
// task emits "data-changed" when the run has ended, whatever its outcome.
void translate_article(App& app, std::shared_ptr<Db> db, ArticleId article_id,
                       std::optional<std::vector<std::string>> languages);

// The translations as publishing starts them: the publishing flows and the hosted-queue sync
// translate a freshly published article through it. The calls are virtual so that a test of
// publishing can record them.
class ArticleTranslations {
public:
    virtual ~ArticleTranslations() = default;
    // True when the site's settings hold a non-empty `language_versions` list and the setting
    // `auto_translate` is not "0". Takes the lock itself.
    virtual bool site_language_versions(Db& db, SiteId site_id);
    // Translates the article and sends each translation (to every language version when
    // `languages` is none), as `send_translations` above.
    virtual Result<void> send_translations(Db& db, ArticleId article_id,
                                           std::optional<std::vector<std::string>> languages);
};

} // namespace qv
