#pragma once
// Taking articles and sites out of the hosted queue.

#include "exports/translations.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Withdraws an open item of the article before a direct send or a deletion; a refusal other
// than 404 is logged and leaves the item. Never fails.
void cancel_queue_item(Db& db, ArticleId article_id);

// The owner's "Cancel queue": every obstacle is reported. On success the item is "cancelled"
// and the article no longer scheduled.
Result<void> queue_cancel(Db& db, ArticleTranslations& translations, ArticleId article_id);

// Unregisters the site at the service, unlinks it at the site and ends its open items.
Result<void> queue_unregister(Db& db, SiteId site_id);

} // namespace qv
