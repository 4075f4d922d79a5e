#pragma once
// The metric sync: the last seven full UTC days of a site's page figures from GA4 and Search
// Console into `analytics_metrics`, one row per page path and day, with its outcome in the
// site's `ga4` object and the log. Runs on request (`analytics_sync`) and from the daily jobs.

#include <memory>
#include <string>

#include "analytics/google_access.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The sync summary {ga4_rows, matched, sc_error, sc_rows, sc_status, sc_url_configured,
// sc_url_used, upserted}. Holds the lock only to load the connection and for the write phase.
Result<Json> sync_analytics_metrics(Db& db, const GoogleClient& client, SiteId site_id);

// Marks the site's sync "running", emits "data-changed" and starts the sync as a task.
Result<void> analytics_sync(App& app, std::shared_ptr<Db> db, SiteId site_id);

// The task: the sync, its failure recorded on the site, "data-changed" after either outcome.
void analytics_sync_task(App& app, Db& db, SiteId site_id);

// A success: last_synced_at now, sync_status "ok", last_sync the summary, last_error null.
Result<void> save_ga4_sync_state(Db::Locked& db, SiteId site_id, const Json& summary);
// A failure: sync_status "failed" and last_error on a `ga4` object, and a log line. Locks.
void save_ga4_sync_error(Db& db, SiteId site_id, const std::string& error);

// The analytics the daily jobs drive. The calls are virtual so that a test of the workflows can
// stand in for Google.
class GoogleAnalytics {
public:
    virtual ~GoogleAnalytics() = default;
    // Succeeds when the site has an analytics connection.
    virtual Result<void> load_ga4_config(Db::Locked& db, SiteId site_id);
    // Fetches and stores the last seven days of the site's metrics.
    virtual Result<Json> sync_analytics_metrics(Db& db, SiteId site_id);
    virtual void save_ga4_sync_error(Db& db, SiteId site_id, const std::string& error);
};

} // namespace qv
