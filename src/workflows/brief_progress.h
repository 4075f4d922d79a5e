#pragma once
// The progress read-out of a brief's latest run, for the queue's brief dialog.

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv {

// {status, live, error, steps} of the brief's latest run, rebuilt from its log lines.
Result<Json> brief_progress(Db& db, CoreServices& services, BriefId brief_id);

} // namespace qv
