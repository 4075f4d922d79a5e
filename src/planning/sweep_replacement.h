#pragma once
// What follows an overlap sweep: the sites it changed get their publication dates again, and
// the topics that lost planned briefs get replacements, so that each topic keeps its planned
// number of articles, now with angles of their own. Also the clean-up command, the sweep at
// once instead of at the daily jobs.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "links/overlap_sweep.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// New briefs for a topic, `wanted` of them; how many were made.
using TopicExpansion = std::function<Result<int64_t>(int64_t topic_id, int64_t wanted)>;

// Up to three expansions per topic, one topic after the other, each asking for the briefs still
// missing, until the topic got as many new briefs as it lost; a failed expansion has recorded
// itself on its topic. The number of new briefs over all topics, extra ones included.
uint64_t replace_rejected_briefs(const std::vector<TopicShortfall>& rejected_topic_counts,
                                 const TopicExpansion& expand);
// The same with the topic expansion of this folder, run here and now under each topic's claim.
uint64_t replace_rejected_briefs(Db& db, const std::vector<TopicShortfall>& rejected_topic_counts);

// Re-plans each site the sweep changed, then replaces its cancelled planned briefs; the number
// of new briefs.
uint64_t replan_and_replace(Db& db, const OverlapSweep& sweep);

// The command `overlap_cleanup`: sweeps the site (every site when none), replaces what was
// cancelled and emits "data-changed" once. {cancelled, live, replaced}; never fails.
Json overlap_cleanup(App& app, Db& db, std::optional<SiteId> site_id);

} // namespace qv
