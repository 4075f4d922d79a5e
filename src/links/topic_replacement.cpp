#include "links/topic_replacement.h"

#include <string>
#include <string_view>

#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_no_planning =
    "Planning publication dates is not available in this version yet.";
constexpr std::string_view k_no_topics = "Topic expansion is not available in this version yet.";

} // namespace

Result<void> TopicService::replan_site_schedule(Db& db, SiteId) {
    note_once(db, k_no_planning);
    return Error(std::string(k_no_planning));
}

Result<int64_t> TopicService::expand_topic(Db& db, int64_t, int64_t) {
    note_once(db, k_no_topics);
    return Error(std::string(k_no_topics));
}

} // namespace qv
