#pragma once
// Which topics have a planning job running in this process (cluster plan, expansion, article
// suggestions). A job claims its topic before its command changes anything, and the claim goes
// when the job ends, however it ends, so a second click while a job runs is refused instead of
// planning the same briefs twice.

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/app.h"
#include "platform/result.h"
#include "platform/running_set.h"

namespace qv {

inline constexpr std::string_view k_topic_busy =
    "This topic is being planned right now. Wait until that is done.";

class TopicClaim {
public:
    int64_t topic_id() const { return claim_.key(); }

private:
    friend Result<TopicClaim> claim_topic(int64_t topic_id);
    explicit TopicClaim(RunningSet<int64_t>::Claim claim) : claim_(std::move(claim)) {}

    RunningSet<int64_t>::Claim claim_;
};

// The claim of a topic, or k_topic_busy when a job of this process holds it.
Result<TopicClaim> claim_topic(int64_t topic_id);

// Runs `job` with the claimed topic's id on the worker pool, lets the claim go when the job
// ends, and then emits "data-changed" once, so that a page which reloads on it may start the
// next job at once. `what` names the job in the log line of a job that throws.
void spawn_topic_job(App& app, TopicClaim claim, const char* what,
                     std::function<void(int64_t topic_id)> job);

} // namespace qv
