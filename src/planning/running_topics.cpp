#include "planning/running_topics.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "store/guarded.h"
#include "store/store.h"

namespace qv {
namespace {

std::mutex g_mutex;
std::unordered_set<int64_t> g_running;

} // namespace

Result<TopicClaim> claim_topic(int64_t topic_id) {
    std::lock_guard lock(g_mutex);
    if (!g_running.insert(topic_id).second) return Error(std::string(k_topic_busy));
    TopicClaim claim(topic_id);
    claim.held_ = true;
    return claim;
}

TopicClaim::TopicClaim(TopicClaim&& other) noexcept
    : topic_id_(other.topic_id_), held_(std::exchange(other.held_, false)) {}

TopicClaim& TopicClaim::operator=(TopicClaim&& other) noexcept {
    if (this != &other) {
        release();
        topic_id_ = other.topic_id_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

TopicClaim::~TopicClaim() {
    release();
}

void TopicClaim::release() {
    if (!held_) return;
    std::lock_guard lock(g_mutex);
    g_running.erase(topic_id_);
    held_ = false;
}

void spawn_topic_job(App& app, TopicClaim claim, const char* what,
                     std::function<void(int64_t topic_id)> job) {
    App* app_ptr = &app;
    // The pool takes copyable work only; the claim goes when the job is done or dropped.
    auto held = std::make_shared<TopicClaim>(std::move(claim));
    app.spawn([app_ptr, held, what, job = std::move(job)] {
        {
            const TopicClaim running = std::move(*held);
            guarded(what, [&] { job(running.topic_id()); });
        }
        guarded("announcing a change", [&] { emit_data_changed(*app_ptr); });
    });
}

} // namespace qv
