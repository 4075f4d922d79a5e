#pragma once
// The starters of the background tasks of topic planning: cluster plans, expansions, topic
// suggestions, site ideas and keyword assignment.
//
// A starter hands back the call that spawns its task; getting it writes nothing. A command
// therefore asks for its task before it changes anything, answers the starter's error untouched
// when the task cannot run, and calls the start only after its own writes and its
// "data-changed". The start spawns the task on the worker pool and returns at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "planning/running_topics.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Where a cluster plan starts from.
enum class PlanSource { Model, ApprovedSuggestions };
// Which keywords the keyword assignment chooses anew.
enum class KeywordChoice { FocusAndSecondary, SecondaryOnly };

// The cluster plan of the claimed topic; the task holds the claim until it ends.
using ClusterPlanStart = std::function<void(TopicClaim topic, PlanSource source)>;
// `count` more cluster articles for the claimed topic; the task holds the claim until it ends.
using ExpansionStart = std::function<void(TopicClaim topic, int64_t count)>;
// Article suggestions for the claimed topic; the task holds the claim until it ends.
using TopicSuggestionsStart = std::function<void(TopicClaim claim)>;
// Topic ideas for a site, stored under its settings key `topic_suggestions`.
using SiteIdeasStart = std::function<void(SiteId site_id)>;
// New keywords for the selected pending briefs (rows of optimize_keywords' query).
using KeywordAssignmentStart = std::function<void(std::vector<Json> briefs, KeywordChoice choice)>;

Result<ClusterPlanStart> cluster_plan_task(App& app, std::shared_ptr<Db> db);
Result<ExpansionStart> expansion_task(App& app, std::shared_ptr<Db> db);
Result<TopicSuggestionsStart> topic_suggestions_task(App& app, std::shared_ptr<Db> db);
Result<SiteIdeasStart> site_ideas_task(App& app, std::shared_ptr<Db> db);
Result<KeywordAssignmentStart> keyword_assignment_task(App& app, std::shared_ptr<Db> db);

} // namespace qv
