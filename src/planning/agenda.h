#pragma once
// The posting agenda: publication dates for a site's pending briefs, within its daily capacity
// and outside its excluded weekdays, and the list of planned and recent briefs.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// At most 200 briefs planned from yesterday (UTC) on or created in the last 30 days, by planned
// moment (else creation time), oldest first, with their site, cluster and hosted-queue state.
// Takes the lock itself; a failure is the database's text.
Result<std::vector<Json>> list_agenda(Db& db, std::optional<SiteId> site_id,
                                      std::optional<int64_t> cluster_id);

// Gives the site's undated pending briefs (pillar briefs first, then by id) a date at 09:00 UTC,
// counted from today's UTC date; dated briefs keep theirs and use up their day's capacity.
// Takes the lock itself and holds it throughout, so two replans never hand out one place twice.
// Reports nothing: an unknown site or a failed statement ends or skips quietly.
void replan_site_schedule(Db& db, SiteId site_id);

// The command: replans the site and emits "data-changed".
void replan_schedule(App& app, Db& db, SiteId site_id);

} // namespace qv
