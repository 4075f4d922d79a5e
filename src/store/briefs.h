#pragma once
// Briefs: the planned articles and the commands on them, adding briefs from keyword lines, the
// progress read-out of a run, the dashboard counts, and the task that writes one brief.
//
// A brief's writing run is registered in `Db::live_runs()` for as long as it goes on, so a
// second run of the same brief is refused ("This brief is already being written.") and the
// stuck-write repair leaves it alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/services.h"

namespace qv {

inline constexpr std::string_view k_brief_already_live = "This brief is already being written.";

// At most 500 briefs with their site, cluster, article score, failed checks and queue state;
// dated briefs first (earliest first), then undated ones (newest first).
Result<std::vector<Json>> list_briefs(Db& db, const std::optional<std::string>& status,
                                      std::optional<SiteId> site_id,
                                      const std::optional<std::string>& search);
// The same list as the JSON text the bridge sends, written without row objects.
Result<std::string> list_briefs_text(Db& db, const std::optional<std::string>& status,
                                     std::optional<SiteId> site_id,
                                     const std::optional<std::string>& search);

// {brief, logs}: the brief with its site name and its 50 newest log lines.
Result<Json> get_brief(Db& db, BriefId brief_id);

Result<void> update_brief(App& app, Db& db, BriefId brief_id, const std::string& title,
                          const std::string& focus_keyword,
                          const std::vector<std::string>& secondary_keywords,
                          const std::string& instructions);

Result<void> delete_brief(App& app, Db& db, BriefId brief_id);

// The longest list `resend_briefs` takes.
inline constexpr size_t k_max_resend_briefs = 20000;

// Puts the briefs back to pending with a fresh attempt count (live ones are left alone); the
// number of ids given. Refuses lists over k_max_resend_briefs.
Result<uint64_t> resend_briefs(App& app, Db& db, const std::vector<BriefId>& ids);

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

// One pending brief per "keyword | title" line, unless overlap control refuses it; the number
// added, or "Not added: ..." when every line was refused.
Result<uint64_t> add_briefs(App& app, Db& db, CoreServices& services, SiteId site_id,
                            const std::string& lines, const std::string& article_type,
                            const std::string& content_intent, bool schedule,
                            std::optional<int64_t> template_id);

// {status, live, error, steps} of the brief's latest run, rebuilt from its log lines.
Result<Json> brief_progress(Db& db, CoreServices& services, BriefId brief_id);

// {briefs, daily, articles, sites}: the dashboard's counts.
Result<Json> pipeline_stats(Db& db, std::optional<SiteId> site_id);

} // namespace qv
