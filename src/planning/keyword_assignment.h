#pragma once
// The keyword assignment of pending briefs, started by optimize_keywords: either a new focus
// keyword and fresh secondary keywords chosen from the keyword services, or only the secondary
// keywords brought to a useful number. Its starter is keyword_assignment_task (topic_tasks.h).

#include <string>
#include <string_view>
#include <vector>

#include "planning/keyword_clients.h"
#include "planning/topic_tasks.h"
#include "platform/app.h"
#include "platform/json.h"
#include "store/db.h"

namespace qv {

// The focus keyword for the normalised `seed`: the seed itself when a lower-cased suggestion
// equals it, else the longest lower-cased suggestion that contains it (the earliest of equal
// length), else the seed.
std::string rank_keyword_ideas(std::string_view seed, const std::vector<std::string>& suggestions);

// Gives each brief (a row of optimize_keywords' query) its new keywords, one brief after
// another, and emits "data-changed" once at the end. Only briefs still pending when their turn
// comes are written, and their keywords registered; a brief whose brief_content cannot be
// updated is logged under it and left alone. In the full choice a brief for which neither
// service had a single idea keeps its keywords. Waits on the network; takes the lock per brief.
void assign_brief_keywords(App& app, Db& db, const KeywordClient& client,
                           const std::vector<Json>& briefs, KeywordChoice choice);

} // namespace qv
