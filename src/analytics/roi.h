#pragma once
// Return on investment per cluster: the site's ROI settings (`roi_config` in its settings), the
// figures of one cluster over a report window, the cluster reports and the settings command.
// Every report reads in one read transaction (`Db::read`), so one answer reflects one stored
// state, without holding the lock.

#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

struct RoiConfig {
    double conversion_value = 25;
    double cost_per_article = 0.05;
    double cost_per_pillar = 0.2;
    std::string currency = "EUR";
};

// From a settings object; numbers (or texts that read fully as numbers) else the defaults.
RoiConfig read_roi_config(const Json& settings);
Json roi_config_json(const RoiConfig& config);

// 7, 30 and 90 as they are; anything else, and none, the default.
int64_t normalise_days(std::optional<int64_t> days, int64_t fallback);

// Rounds `avg_position` of every row to 1 decimal where it is a number.
void round_metric_fields(std::vector<Json>& rows);

// The figures of one cluster over `days`; the caller holds the lock.
Result<Json> cluster_roi_figures(Db::Locked& db, int64_t cluster_id, int64_t days,
                                 const RoiConfig& config);

// {days, currency, clusters}, clusters by revenue then pageviews, highest first.
Result<Json> analytics_cluster_roi(Db& db, SiteId site_id, std::optional<int64_t> days);
// {cluster, days, roi, intents, posts}; "cluster not found" for an unknown cluster.
Result<Json> analytics_cluster_detail(Db& db, int64_t cluster_id, std::optional<int64_t> days);
// Stores the ROI settings (negatives as 0, currency upper-cased or "EUR") and emits
// "data-changed".
Result<void> analytics_set_roi_config(App& app, Db& db, SiteId site_id, double conversion_value,
                                      double cost_per_article, double cost_per_pillar,
                                      const std::string& currency);

} // namespace qv
