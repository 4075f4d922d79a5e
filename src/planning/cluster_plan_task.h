#pragma once
// The cluster plan of a topic: a pillar article and its cluster articles from the text model,
// asked for freely (in one request up to 20 cluster articles, in batches above that) or fleshed
// out from the suggestions the owner approved. The plan becomes a cluster of pending briefs,
// stored with the plan itself in one transaction; then the briefs' secondary keywords are topped
// up and the site's dates are planned again.

#include <cstdint>

#include "planning/topic_tasks.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// Plans the topic's cluster. Takes the lock itself, per unit of work, never across a model call;
// never call it holding the lock. On failure nothing of the plan is stored and the topic is back
// at "pending" (or "suggestions_ready" when planned from suggestions) with the error, which is
// also returned. Emits nothing: the task does that once at its end.
Result<void> generate_cluster_plan(Db& db, int64_t topic_id, PlanSource source);

} // namespace qv
