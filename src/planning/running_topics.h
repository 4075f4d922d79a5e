#pragma once
// Which topics have a planning job running in this process (cluster plan, expansion, article
// suggestions). A job claims its topic before its command changes anything, and the claim goes
// when the job ends, however it ends, so a second click while a job runs is refused instead of
// planning the same briefs twice.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"

namespace qv {

inline constexpr std::string_view k_topic_busy =
    "This topic is being planned right now. Wait until that is done.";

class TopicClaim {
public:
    TopicClaim(TopicClaim&& other) noexcept;
    TopicClaim& operator=(TopicClaim&& other) noexcept;
    TopicClaim(const TopicClaim&) = delete;
    TopicClaim& operator=(const TopicClaim&) = delete;
    ~TopicClaim();

    int64_t topic_id() const { return topic_id_; }

private:
    friend Result<TopicClaim> claim_topic(int64_t topic_id);
    explicit TopicClaim(int64_t topic_id) : topic_id_(topic_id) {}
    void release();

    int64_t topic_id_ = 0;
    bool held_ = false;
};

// The claim of a topic, or k_topic_busy when a job of this process holds it.
Result<TopicClaim> claim_topic(int64_t topic_id);

// Runs `job` with the claimed topic's id on the worker pool, lets the claim go when the job
// ends, and then emits "data-changed" once, so that a page which reloads on it may start the
// next job at once. `what` names the job in the log line of a job that throws.
void spawn_topic_job(App& app, TopicClaim claim, const char* what,
                     std::function<void(int64_t topic_id)> job);

} // namespace qv
