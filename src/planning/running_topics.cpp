/*
 * Claims a topic id in a process-wide set and hands the claim to a pool job, which frees the topic
 * before it announces the change.
 */
#include "planning/running_topics.h"

#include <memory>
#include <string>
#include <utility>

#include "store/guarded.h"
#include "store/store.h"

namespace qv {
namespace {

RunningSet<int64_t>& running_topics() {
    static RunningSet<int64_t> topics;
    return topics;
}

} // namespace

Result<TopicClaim> claim_topic(int64_t topic_id) {
    auto claim = running_topics().claim(topic_id);
    if (!claim) return Error(std::string(k_topic_busy), ErrorKind::Busy);
    return TopicClaim(std::move(*claim));
}

void spawn_topic_job(App& app, TopicClaim claim, const char* what,
                     std::function<void(int64_t topic_id)> job) {
    App* app_ptr = &app;
    // The pool takes copyable work only; the claim goes when the job is done or dropped.
    auto held = std::make_shared<TopicClaim>(std::move(claim));
    app.spawn([app_ptr, held, what, job = std::move(job)] {
        {
            // Moved into this block so that the claim ends at its closing brace, before the event;
            // left in `held`, it would last as long as the lambda.
            const TopicClaim running = std::move(*held);
            guarded(what, [&] { job(running.topic_id()); });
        }
        guarded("announcing a change", [&] { emit_data_changed(*app_ptr); });
    });
}

} // namespace qv
