#pragma once
// A brief's actions that reach past the store: approving it, rejecting it (for a rewrite),
// "Write now" and the task that writes one brief.
//
// A brief's writing run is registered in `Db::live_runs()` for as long as it goes on, so a
// second run of the same brief is refused ("This brief is already being written.") and the
// stuck-write repair leaves it alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv {

inline constexpr std::string_view k_brief_already_live = "This brief is already being written.";

// The command `approve_brief`: approves a brief that waits for approval and, with
// `publish_now`, publishes its article. Emits "data-changed" once the brief is approved, also
// when its publication then fails.
Result<void> approve_brief(App& app, Db& db, CoreServices& services, BriefId brief_id,
                           bool publish_now);

// Discards a brief waiting for approval, or sends it back for a rewrite while it has attempts
// left. Only one of two overlapping calls on one brief goes through.
Result<void> reject_brief(App& app, const std::shared_ptr<Db>& db,
                          const std::shared_ptr<CoreServices>& services, BriefId brief_id,
                          const std::string& action, const std::string& feedback);

// "Write now": marks the brief writing and starts its run in the background.
Result<void> generate_brief(App& app, const std::shared_ptr<Db>& db,
                            const std::shared_ptr<CoreServices>& services, BriefId brief_id);

// Starts `run_brief_task` as a background task that holds `claim` until it ends.
void spawn_brief_task(App& app, const std::shared_ptr<Db>& db,
                      const std::shared_ptr<CoreServices>& services, LiveRuns::Claim claim,
                      std::optional<RewriteRequest> rewrite);

// Writes the brief, publishes it when the publish decision allows, and emits "data-changed".
// Failures are recorded on the brief by the run, not reported.
void run_brief_task(App& app, Db& db, CoreServices& services, BriefId brief_id,
                    std::optional<RewriteRequest> rewrite);

} // namespace qv
