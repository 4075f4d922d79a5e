#pragma once
// Audit scans: the roast_scans rows, their progress, the background run and the commands.

#include <cstdint>
#include <memory>
#include <string>

#include "audit/audit_types.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// Stores the stage text and min(pct, 99). Locks by itself.
void set_scan_progress(Db& db, int64_t scan_id, const std::string& stage, int64_t pct);

// One audit from start to result: the result JSON or the one error text that fails the scan.
Result<Json> run_site_audit(Db& db, int64_t scan_id, const RoastOptions& options);

// The scan row as a JSON object with `result` parsed (null when absent or not valid JSON).
Result<Json> roast_get(Db& db, int64_t scan_id);

// The background task roast_start starts: runs the audit and stores its outcome.
void run_roast_scan_task(std::shared_ptr<Db> db, int64_t scan_id, RoastOptions options);

} // namespace qv
