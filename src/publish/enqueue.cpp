/*
 * Hands a future-dated article to the hosted queue and keeps a local record of the site's link and
 * of the queued item. enqueue_article checks date and text, builds the payload once, then posts it
 * under the site's queue id, linking the site first when no usable link is stored.
 * link_framework_site does just that linking step ahead of time, and both go through
 * register_and_link. The queue_sites and queue_items rows are written after the service or the
 * site has accepted, so a failed request leaves no row claiming success.
 */
#include "publish/enqueue.h"

#include "platform/time.h"
#include "publish/deliveries.h"
#include "publish/payloads.h"
#include "publish/queue_client.h"
#include "publish/site_rules.h"
#include "records/generation_helpers.h"
#include "records/open_markers.h"
#include "store/store.h"

namespace qv {

namespace {

// Registers the site at the service and hands it its token through the receiver's queue-link
// route; the service's id of the site.
Result<std::string> register_and_link(Db& db, const Site& site, SiteId site_id,
                                      const std::string& domain) {
    // A framework package without the link route could never take the token: it is asked first
    // with an empty body (refused as incomplete where the route exists, 404 where it does not),
    // so that the site is not registered at the service once more for every dated article.
    if (site_platform_settings(site) == k_platform_laravel) {
        // NotFound, which covers 404 and 405, is the one answer that stops here. A refusal of the
        // empty body is expected and, like a success, lets registration go on.
        auto probed = post_signed_json(sibling_endpoint_url(site, "queue-link"), Json::object());
        if (!probed.ok() && probed.error_kind() == ErrorKind::NotFound)
            return Error(k_receiver_without_queue, ErrorKind::Unavailable);
    }
    QueueOutcome registered = queue_request(db, "/sites/register", Json{{"domain", domain}});
    if (!registered.ok()) return Error(registered.error->message);
    const std::string queue_site_id = value_as_string(json_member(registered.answer, "site_id"));
    const std::string token = value_as_string(json_member(registered.answer, "site_token"));
    if (queue_site_id.empty() || token.empty())
        return Error("The queue server answered without a site id or token");

    // The receiver gets the token together with the queue's address, both in one signed request.
    const Json link{{"site_token", token}, {"queue_url", service_base_url(db) + "/v1/queue"}};
    auto linked = post_signed_json(sibling_endpoint_url(site, "queue-link"), link);
    if (!linked.ok()) {
        if (linked.error_kind() == ErrorKind::NotFound)
            return Error(k_receiver_without_queue, ErrorKind::Unavailable);
        return Error(linked.error());
    }
    // The lock is taken after the requests, so it is not held while they wait on the network. The
    // upsert keeps one row per site: linking again replaces the queue id and domain and sets
    // linked back to 1.
    auto held = db.lock();
    QV_TRY(execute(held,
                   "INSERT INTO queue_sites (site_id,queue_site_id,domain,linked) VALUES "
                   "(?1,?2,?3,1) ON CONFLICT(site_id) DO UPDATE SET queue_site_id=?2, "
                   "domain=?3, linked=1",
                   {site_id, queue_site_id, domain}));
    return queue_site_id;
}

} // namespace

Result<void> link_framework_site(Db& db, const Site& site) {
    if (site_platform_settings(site) != k_platform_laravel || !queue_configured(db)) return Ok();
    const SiteId site_id = site.id;
    const std::string domain = site_domain(site);
    if (linked_queue_site(db, site_id, domain)) return Ok();
    QV_TRY(register_and_link(db, site, site_id, domain));
    return Ok();
}

// The checks that can refuse the article come before the picture downloads and before any contact
// with the queue, so a refused article costs no request.
Result<std::vector<std::string>> enqueue_article(Db& db, const SentArticle& article_row,
                                                 const Site& site) {
    const std::string publish_at = article_row.article.publish_at.value_or("");
    const auto due_at = format_utc_timestamp(publish_at);
    if (!due_at) return Error("The article has no valid publish date");
    const auto markers = find_open_markers(article_row.article.content);
    if (!markers.empty()) return Error(open_markers_refusal(markers));
    // A date whose comparison yields no value counts as not in the future and is refused.
    if (!is_after_now(parse_rfc3339(publish_at), db.clock()).value_or(false))
        return Error("The article has no publish date in the future");

    RehostedArticle prepared = inline_pixabay_images(article_row, db.clock());
    std::vector<std::string> warnings = std::move(prepared.warnings);
    const SentArticle& article = prepared.article;
    Json payload;
    if (site_platform_settings(site) == k_platform_wordpress) {
        if (has_inline_pictures(article.article))
            if (auto warning = check_plugin_version(site)) warnings.push_back(*warning);
        // Scheduled is true, so the payload's status becomes "future" and publish_date carries the
        // time. The ingest payload below goes with published false.
        payload = build_wordpress_payload(site, article, "publish", true, publish_at);
    } else {
        payload = build_ingest_payload(article, false);
    }
    const ArticleId id = article.article.id;
    const std::string article_ref = queue_article_ref(db, id);

    const SiteId site_id = site.id;
    const std::string domain = site_domain(site);
    bool refused_once = false;
    // The article is handed over at most twice. A first 403 clears the link and starts another
    // round; a second 403, or any other failure, returns the service's message.
    for (;;) {
        std::string queue_site_id;
        if (auto linked = linked_queue_site(db, site_id, domain)) {
            queue_site_id = *linked;
        } else {
            QV_ASSIGN_OR_RETURN(queue_site_id, register_and_link(db, site, site_id, domain));
        }
        QueueOutcome handed = queue_request(db, "/articles",
                                            Json{{"site_id", queue_site_id},
                                                 {"article_ref", article_ref},
                                                 {"due_at", *due_at},
                                                 {"payload", payload}});
        if (handed.ok()) break;
        // The service no longer knows the site's link (the plugin was reinstalled, the token
        // reset): link it afresh once and hand the article over again.
        if (handed.error->status == 403 && !refused_once) {
            refused_once = true;
            // The lock ends with this block, before the next round, where register_and_link takes
            // it itself.
            auto held = db.lock();
            (void)execute(held, "UPDATE queue_sites SET linked=0 WHERE site_id=?1", {site_id});
            continue;
        }
        return Error(handed.error->message);
    }

    const std::string host = queue_host(db);
    auto held = db.lock();
    // An article has one row, so queueing it again overwrites the earlier due time and clears the
    // attempts, error, delivery time and post id of the previous run.
    QV_TRY(execute(held,
                   "INSERT INTO queue_items (article_id,site_id,article_ref,status,due_at,"
                   "last_error,attempts,last_synced) VALUES (?1,?2,?3,'queued',?4,NULL,0,"
                   "datetime('now'))\n"
                   "         ON CONFLICT(article_id) DO UPDATE SET site_id=?2, article_ref=?3, "
                   "status='queued', due_at=?4, last_error=NULL, attempts=0, delivered_at=NULL, "
                   "wp_post_id=NULL, last_synced=datetime('now')",
                   {id, site_id, article_ref, *due_at}));
    write_log(held, std::nullopt,
              "article " + std::to_string(id.value) + " queued on " + host + " for " + *due_at);
    return warnings;
}

} // namespace qv
