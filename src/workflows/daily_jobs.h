#pragma once
// The daily jobs of the background loop: the overlap sweep with its re-planning and replacement
// briefs, the price check and the analytics sync of connected sites.

#include <optional>
#include <string>

#include "platform/app.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv {

// Runs the daily jobs when they have not run on local date `today` (by the stored
// `daily_jobs_date` and by `ran_on`, the loop's memory of its last run, which counts even when
// storing the date failed). Failures are absorbed.
void run_daily_jobs(App& app, Db& db, CoreServices& services, const std::string& today,
                    std::optional<std::string>& ran_on);

} // namespace qv
