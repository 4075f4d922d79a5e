/*
 * Answers these four starters with one and the same error, k_topic_planning_unavailable, and
 * leaves app and database unused, so a command that asks for its task before writing stops with
 * nothing changed.
 */
#include "planning/topic_tasks.h"

#include <string>

namespace qv {

Result<ClusterPlanStart> cluster_plan_task(App&, std::shared_ptr<Db>) {
    return Error(std::string(k_topic_planning_unavailable));
}

Result<ExpansionStart> expansion_task(App&, std::shared_ptr<Db>) {
    return Error(std::string(k_topic_planning_unavailable));
}

Result<TopicSuggestionsStart> topic_suggestions_task(App&, std::shared_ptr<Db>) {
    return Error(std::string(k_topic_planning_unavailable));
}

Result<SiteIdeasStart> site_ideas_task(App&, std::shared_ptr<Db>) {
    return Error(std::string(k_topic_planning_unavailable));
}

} // namespace qv
