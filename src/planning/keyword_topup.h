#pragma once
// The top-up of freshly planned briefs' secondary keywords: a cluster plan or an expansion makes
// its briefs from the model's plan, whose keyword lists are often too short or too long; right
// after, each list is brought to a workable length from the keyword services.

#include <vector>

#include "planning/topic_context.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Tops up (or cuts back) the secondary keywords of the briefs, one after another in the given
// order, and registers the new ones for the context's site and topic; the focus keywords stay.
// The setting `keyword_topup` "0" switches it off. Reports nothing: a brief that cannot be read
// is skipped and a silent service leaves a list as it was. Waits on the network for minutes at
// worst; takes the lock only per read and write, so never call it holding the lock.
void top_up_brief_keywords(Db& db, const TopicContext& context,
                           const std::vector<BriefId>& brief_ids);

} // namespace qv
