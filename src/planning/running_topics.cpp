#include "planning/running_topics.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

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

} // namespace qv
