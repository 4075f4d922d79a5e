#pragma once
// More cluster articles for a topic that has its plan: the text model is told every title and
// focus keyword the topic already has, and the articles that survive the overlap and keyword
// checks become a new cluster "{topic} — expansion {n}" of pending briefs, whose secondary
// keywords are then topped up and which get their publication dates.

#include <cstdint>

#include "platform/result.h"
#include "store/db.h"

namespace qv {

// Asks for `count` new articles (no range is checked here) and answers how many briefs were
// made. The cluster, its briefs and the topic's new expansion_count are stored in one
// transaction; an answer that yields no brief stores nothing. The topic ends "generated" in
// every outcome, with the error on failure. Takes the lock itself, per unit of work, never
// across a model call; never call it holding the lock. Emits nothing.
Result<int64_t> expand_topic(Db& db, int64_t topic_id, int64_t count);

// The expansion run here and now, holding the topic's claim, as the daily jobs and the overlap
// clean-up ask for it; how many briefs were made. Refused while another job of this process
// plans the topic.
Result<int64_t> expand_topic_now(Db& db, int64_t topic_id, int64_t count);

} // namespace qv
