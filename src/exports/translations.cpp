/*
 * Sends one article to a site's language versions, one after another, and keeps the state of each
 * in the `translations` table. A run reads its whole input under one lock, then for each chosen
 * version marks the row running, has the translation job translate and post the article, and
 * writes the outcome into that same row. A failed language is recorded and the run goes on; only a
 * failure to read the input ends it early. The entry points run this in the background or for a
 * waiting caller, list the rows, and tell whether a site's articles are translated automatically.
 */
#include "exports/translations.h"

#include <algorithm>
#include <utility>

#include "ai/chat.h"
#include "ai/provider.h"
#include "exports/translation_job.h"
#include "store/article_row.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// What one run reads before its first language: nothing of it is read again, so an edit made
// during the run reaches only the next run.
struct RunInput {
    Article article;
    std::string source_language;
    Json versions;     // the site's `language_versions`, an array (empty when it is none)
    Json product_data; // a product review's products; null for any other article
    ProviderConfig provider;
};

// One hold of the lock covers all the reads, so article, site and provider belong to the same
// stored state. An error here comes before any row is marked running.
Result<RunInput> read_run_input(Db& db, ArticleId article_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto article, find_article(held, article_id));
    if (!article) return Error("article not found");
    QV_ASSIGN_OR_RETURN(auto site, find_site(held, article->site_id));
    if (!site) return Error("site not found");
    QV_ASSIGN_OR_RETURN(ProviderConfig provider, text_provider_config(held));

    RunInput input;
    input.article = std::move(*article);
    input.source_language = site->language;
    input.versions = site->language_versions();
    input.product_data = find_product_data(held, input.article);
    input.provider = std::move(provider);
    return input;
}

// No list means every language, while an empty list means none.
bool wanted(const std::optional<std::vector<std::string>>& languages, const std::string& target) {
    return !languages ||
           std::find(languages->begin(), languages->end(), target) != languages->end();
}

// The upsert needs (article_id, language) to be unique: a repeated run reuses the row and clears
// its old error.
void mark_running(Db& db, ArticleId article_id, const std::string& language) {
    auto held = db.lock();
    (void)execute(
        held,
        "INSERT INTO translations (article_id, language, status) VALUES (?1,?2,'running') "
        "ON CONFLICT(article_id, language) DO UPDATE SET status='running', error=NULL, "
        "updated_at=datetime('now')",
        {article_id, language});
}

// Both updates change only an existing row, so `mark_running` must come first. A failure leaves
// `wordpress_post_id` and `url` as they were, so an earlier delivery's address stays listed.
void record_outcome(Db& db, ArticleId article_id, const std::string& language,
                    const Result<TranslationDelivery>& outcome) {
    auto held = db.lock();
    if (outcome.ok()) {
        (void)execute(held,
                      "UPDATE translations SET status='done', wordpress_post_id=?1, url=?2, "
                      "error=NULL, updated_at=datetime('now') WHERE article_id=?3 AND language=?4",
                      {outcome->post_id, outcome->url, article_id, language});
    } else {
        (void)execute(held,
                      "UPDATE translations SET status='failed', error=?1, "
                      "updated_at=datetime('now') WHERE article_id=?2 AND language=?3",
                      {outcome.error(), article_id, language});
    }
}

} // namespace

Result<uint64_t> send_translations(Db& db, ArticleId article_id,
                                   const std::optional<std::vector<std::string>>& languages) {
    QV_ASSIGN_OR_RETURN(RunInput input, read_run_input(db, article_id));
    // One client for the run's model calls; each delivery carries its own 30 s limit.
    const ChatClient client;
    uint64_t delivered = 0;
    for (const Json& version : input.versions) {
        const std::string target = json_str_member(version, "language");
        // A version skipped here gets no row, and a row it already has stays unchanged.
        if (target.empty() || target == input.source_language || !wanted(languages, target))
            continue;
        mark_running(db, article_id, target);
        const TranslationJob job = translation_job_from_article(
            input.article, input.source_language, target, json_str_member(version, "url"),
            json_str_member(version, "token"), input.product_data);
        // No lock is held during this call, which may wait long on the model and the receiver.
        const auto outcome = translate_and_deliver(job, input.provider, client);
        record_outcome(db, article_id, target, outcome);
        if (outcome.ok()) ++delivered;
    }
    // With three versions tried and one failed this is 2, still a success; the failure shows only
    // in its row.
    return delivered;
}

Result<std::vector<Json>> list_translations(Db& db, ArticleId article_id) {
    auto held = db.lock();
    return query_json_rows(held,
                           "SELECT language, status, url, error, updated_at FROM translations "
                           "WHERE article_id=?1 ORDER BY language",
                           {article_id});
}

void translate_article(App& app, std::shared_ptr<Db> db, ArticleId article_id,
                       std::optional<std::vector<std::string>> languages) {
    App* app_ptr = &app;
    // The task shares ownership of the database, but holds the app by plain pointer, so the app
    // must outlive it.
    app.spawn([app_ptr, db = std::move(db), article_id, languages = std::move(languages)] {
        // The owner sees the rows, not the run's own failure ("article not found" and the like).
        (void)send_translations(*db, article_id, languages);
        emit_data_changed(*app_ptr);
    });
}

bool ArticleTranslations::site_language_versions(Db& db, SiteId site_id) {
    auto held = db.lock();
    auto site = find_site(held, site_id);
    if (!site.ok() || !*site || (*site)->language_versions().empty()) return false;
    // A missing setting counts as on; only "0" turns it off.
    return get_setting(held, "auto_translate").value_or("1") != "0";
}

Result<void>
ArticleTranslations::send_translations(Db& db, ArticleId article_id,
                                       std::optional<std::vector<std::string>> languages) {
    // Without `qv::` the name would find this member itself and recurse.
    QV_TRY(qv::send_translations(db, article_id, languages));
    return Ok();
}

} // namespace qv
