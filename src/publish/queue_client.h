#pragma once
// The client of the hosted delivery queue: the service keeps the owner's scheduled articles and
// hands each to its site when the site asks for its due articles. This is the application's
// side: the base address and credential, the request envelope, the article reference, and the
// local mirror tables `queue_sites` and `queue_items`.
//
// Nothing is built in: the base address is QUORVANE_API_URL, else the setting `queue_api_url`,
// and the credential is the protected setting `queue_api_key`. Without both the queue is not
// configured and no request is made.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/site_row.h"

namespace qv {

// The queue statuses of which an item still waits at the service.
inline constexpr std::string_view k_open_queue_statuses = "('queued','leased','failed')";

// SQL conditions on a row of `articles` (named so in the query) and its hosted-queue item. The
// queue holds the article at its date: an open item whose due time is the article's `publish_at`
// (or one of the two does not read as a time, which is taken as agreeing). The queue holds it at
// another time: an open item whose due time and the article's date both read and differ, as
// after a moved date that has not reached the queue yet.
inline constexpr std::string_view k_queue_holds_at_its_date =
    "EXISTS (SELECT 1 FROM queue_items q WHERE q.article_id=articles.id AND q.status IN "
    "('queued','leased','failed') AND NOT COALESCE(unixepoch(q.due_at) <> "
    "unixepoch(articles.publish_at), 0))";
inline constexpr std::string_view k_queue_holds_at_other_time =
    "EXISTS (SELECT 1 FROM queue_items q WHERE q.article_id=articles.id AND q.status IN "
    "('queued','leased','failed') AND unixepoch(q.due_at) <> unixepoch(articles.publish_at))";

// The failure of one request to the service: its HTTP status (0 when it was not reached) and
// the owner's text.
struct QueueError {
    int status = 0;
    std::string message;
};

// The answer of one queue request: the service's JSON (possibly null), or its error.
struct QueueOutcome {
    Json answer;
    std::optional<QueueError> error;
    bool ok() const { return !error.has_value(); }
};

// QUORVANE_API_URL when set (even empty), else the setting `queue_api_url`, else ""; without
// trailing "/". Takes the lock itself.
std::string service_base_url(Db& db);

// Whether a base address and the credential are both set. Takes the lock itself.
bool queue_configured(Db& db);

// The host of the base address, for log lines ("" when none).
std::string queue_host(Db& db);

// One POST to {base}/v1/queue{path} with the credential and `fields`.
QueueOutcome queue_request(Db& db, std::string_view path, const Json& fields);

// "{install id}-{article id}"; the install id is made and stored on the first call.
std::string queue_article_ref(Db& db, ArticleId article_id);

// Whether any item is queued, leased or failed.
bool count_queue_items(Db& db);

// The item's status, or none without a row.
std::optional<std::string> queue_item_status(Db& db, ArticleId article_id);

// The service's id of the site while it is linked under `domain`.
std::optional<std::string> linked_queue_site(Db& db, SiteId site_id, std::string_view domain);

// Whether a future-dated article of this site goes through the queue: every blog-plugin site,
// a framework site once linked, never a custom or store site.
bool queue_site_linked(Db& db, const Site& site);

// A "scheduled" article goes back to "draft" without its `publish_at`.
void unschedule_article(Db& db, ArticleId article_id);

// The site's `domain` trimmed, else the host part of its `webhook_url`.
std::string site_domain(const Site& site);

// An RFC 3339 time as UTC "%Y-%m-%dT%H:%M:%SZ"; none when it does not parse.
std::optional<std::string> format_utc_timestamp(std::string_view text);

// An int64 as decimal, a string as itself, anything else "".
std::string value_as_string(const Json& value);

} // namespace qv
