#pragma once
// Audit scans: the roast_scans rows, their progress, the background run and the commands.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_types.h"
#include "platform/app.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// Stores the stage text and min(pct, 99). Locks by itself.
void set_scan_progress(Db& db, int64_t scan_id, const std::string& stage, int64_t pct);
// The same with the lock held, for a writer that stores several lines in one transaction.
void set_scan_progress(Db::Locked& db, int64_t scan_id, const std::string& stage, int64_t pct);

// One audit from start to result: the result JSON or the one error text that fails the scan.
Result<Json> run_site_audit(Db& db, int64_t scan_id, const RoastOptions& options);

// The scan row as a JSON object with `result` parsed (null when absent or not valid JSON).
Result<Json> roast_get(Db& db, int64_t scan_id);

// The background task roast_start starts: runs the audit and stores its outcome. While it runs
// the scan is live in this process, and the stale-scan rule leaves its row alone.
void run_roast_scan_task(std::shared_ptr<Db> db, int64_t scan_id, RoastOptions options);
// The same, emitting "data-changed" when the scan has ended.
void run_roast_scan_task(App& app, std::shared_ptr<Db> db, int64_t scan_id, RoastOptions options);

// True while a run of this scan is going on in this process.
bool is_live_scan(const Db& db, int64_t scan_id);

// The owner's choices as roast_start normalises them (the stored PageSpeed key aside).
RoastOptions read_roast_options(std::optional<int64_t> site_id, std::string_view url,
                                const Json& options);

// Checks and stores a new scan and starts its run on the worker pool; the new scan's id.
Result<int64_t> roast_start(App& app, std::shared_ptr<Db> db, std::optional<int64_t> site_id,
                            std::string_view url, const Json& options);
// The 50 newest scans of all sites.
Result<std::vector<Json>> roast_list(Db& db);
// Removes the row in any status and emits "data-changed"; a missing id is no error.
Result<void> roast_delete(App& app, Db& db, int64_t scan_id);

} // namespace qv
