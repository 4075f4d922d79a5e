#pragma once
// The read-only analytics reports: the connection card's status, a site's overview against the
// window before it, and one article's figures with its search queries. Each reads in one read
// transaction (`Db::read`), so its answer reflects one stored state, and writes nothing.

#include <optional>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// {connected, service_account_email, property_id, search_console_url, connected_at,
// last_synced_at, sync_status, last_sync, last_error, has_data, metric_rows, roi_config}. The
// key itself is never part of the answer.
Result<Json> analytics_status(Db& db, SiteId site_id);
// {days, summary, prev_summary, daily_trend, top_articles, top_pages, underperforming,
// position_changes}; `days` 7, 30 or 90, else 30.
Result<Json> analytics_overview(Db& db, SiteId site_id, std::optional<int64_t> days);
// {article, days, summary, daily, queries}; `days` 7, 30 or 90, else 90.
Result<Json> analytics_article(Db& db, ArticleId article_id, std::optional<int64_t> days);

} // namespace qv
