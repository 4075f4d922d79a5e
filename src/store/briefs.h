#pragma once
// Briefs: the planned articles and the commands on them, and the dashboard counts.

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

namespace qv {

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

// Puts the briefs back to pending with a fresh attempt count; live ones, pending ones (never
// written) and unknown ids are left alone. The number of briefs put back. Refuses lists over
// k_max_resend_briefs.
Result<uint64_t> resend_briefs(App& app, Db& db, const std::vector<BriefId>& ids);

// {briefs, daily, articles, sites}: the dashboard's counts.
Result<Json> pipeline_stats(Db& db, std::optional<SiteId> site_id);

} // namespace qv
