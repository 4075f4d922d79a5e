#pragma once
// The article commands that reach past the store: saving the editor's changes with a re-score,
// deleting an article that may wait for its date elsewhere, and re-scoring on request.

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv {

// Saves the editor's object (its integer `id` picks the article), re-scores it and emits
// "data-changed". `publish_at` is stored as UTC RFC 3339 text, or refused when it is not a date
// and time.
Result<void> update_article(App& app, Db& db, CoreServices& services, const Json& article);

// Takes the article out of the hosted queue, then deletes it with its queue row.
Result<void> delete_article(App& app, Db& db, CoreServices& services, ArticleId article_id);

// Re-scores the article now: {score, passed, checks}.
Result<Json> check_quality(App& app, Db& db, CoreServices& services, ArticleId article_id);

} // namespace qv
