#pragma once
// The overlap clean-up: the sweep at once instead of at the daily jobs, then replacement briefs
// for the topics that lost planned ones, so that each topic keeps its planned number of
// articles, now with angles of their own.

#include <cstdint>
#include <optional>
#include <vector>

#include "links/overlap_sweep.h"
#include "links/topic_replacement.h"
#include "platform/app.h"
#include "platform/json.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Up to three expansions per topic, one topic after the other, each asking for the briefs still
// missing, until the topic got as many new briefs as it lost; a failed expansion has recorded
// itself on its topic. The number of new briefs over all topics, extra ones included.
uint64_t replace_rejected_briefs(Db& db, TopicService& topics,
                                 const std::vector<TopicShortfall>& rejected_topic_counts);

// The command `overlap_cleanup`: sweeps the site (every site when none), replaces what was
// cancelled and emits "data-changed" once. {cancelled, live, replaced}; never fails.
Json overlap_cleanup(App& app, Db& db, LinksPorts& ports, std::optional<SiteId> site_id);

} // namespace qv
