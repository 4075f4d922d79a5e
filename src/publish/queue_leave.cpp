#include "publish/queue_leave.h"

#include <chrono>
#include <optional>
#include <string>

#include "platform/http.h"
#include "platform/request_signature.h"
#include "publish/queue_client.h"
#include "publish/queue_sync.h"
#include "publish/site_rules.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr auto k_unlink_timeout = std::chrono::seconds(30);
// The unlink's answer is never read; a little of it is enough for the exchange to finish.
constexpr size_t k_unlink_answer_bytes = 64 * 1024;

bool is_open_status(std::string_view status) {
    return status == "queued" || status == "leased" || status == "failed";
}

QueueOutcome ask_to_cancel(Db& db, ArticleId article_id) {
    return queue_request(db, "/articles/cancel",
                         Json{{"article_ref", queue_article_ref(db, article_id)}});
}

// Tells the site to forget its queue token. The site may be gone or refuse; either way the
// application leaves the queue, so the outcome is not looked at.
void unlink_at_site(const Site& site) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = sibling_endpoint_url(site, "queue-link").webhook_url;
    request.timeout = k_unlink_timeout;
    request.max_body_bytes = k_unlink_answer_bytes;
    request.on_overflow = BodyOverflow::Truncate;
    request.origin = AddressOrigin::Configured;
    if (const std::string key = site_key(site); !key.empty()) {
        // As in every signed send: the secret itself only for the framework package's older
        // versions, which check nothing else.
        if (site.platform() != "wordpress")
            request.headers.emplace_back("Authorization", "Bearer " + key);
        add_signature_headers(request.headers, key, "");
    }
    (void)http_send(request);
}

} // namespace

void cancel_queue_item(Db& db, ArticleId article_id) {
    auto status = queue_item_status(db, article_id);
    if (!status || !is_open_status(*status)) return;

    QueueOutcome outcome = ask_to_cancel(db, article_id);
    auto held = db.lock();
    if (!outcome.ok() && outcome.error->status != 404) {
        write_log(held, std::nullopt,
                  "article " + std::to_string(article_id.value) +
                      ": could not take it out of the hosted queue before sending");
        return;
    }
    (void)execute(held,
                  "UPDATE queue_items SET status='cancelled', last_synced=datetime('now') WHERE "
                  "article_id=?1",
                  {article_id});
}

Result<void> queue_cancel(Db& db, ArticleTranslations& translations, ArticleId article_id) {
    auto status = queue_item_status(db, article_id);
    if (!status) return Error("This article is not in the hosted queue");
    if (*status == "delivered") return Error("This article was already delivered to the website.");

    if (is_open_status(*status)) {
        QueueOutcome outcome = ask_to_cancel(db, article_id);
        if (!outcome.ok() && outcome.error->status == 409) {
            // The service holds a state that cannot be cancelled any more: bring it home first,
            // so the article shows what happened to it.
            (void)sync_queue(db, translations);
            return Error(outcome.error->message);
        }
        if (!outcome.ok() && outcome.error->status != 404) return Error(outcome.error->message);
    }

    {
        auto held = db.lock();
        QV_TRY(execute(held,
                       "UPDATE queue_items SET status='cancelled', last_error=NULL, "
                       "last_synced=datetime('now') WHERE article_id=?1",
                       {article_id}));
    }
    unschedule_article(db, article_id);
    return Ok();
}

Result<void> queue_unregister(Db& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(const Site site, load_site(db, site_id));

    std::string queue_site_id;
    {
        auto held = db.lock();
        auto rows = query_json_rows(held, "SELECT queue_site_id FROM queue_sites WHERE site_id=?1",
                                    {site.id});
        if (!rows.ok() || rows->empty()) return Ok();
        queue_site_id = json_str_member(rows->front(), "queue_site_id");
    }

    QueueOutcome outcome = queue_request(db, "/sites/unregister", Json{{"site_id", queue_site_id}});
    if (!outcome.ok()) return Error(outcome.error->message);

    unlink_at_site(site);

    auto held = db.lock();
    (void)execute(held, "DELETE FROM queue_sites WHERE site_id=?1", {site.id});
    (void)execute(held,
                  "UPDATE queue_items SET status='cancelled' WHERE site_id=?1 AND status IN "
                  "('queued','leased','failed')",
                  {site.id});
    return Ok();
}

} // namespace qv
