#pragma once
// The briefs whose writing run is going on in this process. The stored status alone cannot tell
// a run that is still going from one that died with an earlier process, so the stuck-write
// repair, resending and "Write now" ask here before they touch a brief.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "records/ids.h"

namespace qv {

class LiveRuns {
    struct State {
        std::mutex mutex;
        std::set<BriefId> ids;
    };

public:
    // A claim on one brief; the brief counts as live until the claim is destroyed.
    class Claim {
    public:
        Claim(Claim&& other) noexcept : state_(std::move(other.state_)), id_(other.id_) {}
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        ~Claim() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->ids.erase(id_);
        }
        BriefId brief_id() const { return id_; }

    private:
        friend class LiveRuns;
        Claim(std::shared_ptr<State> state, BriefId id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<State> state_;
        BriefId id_;
    };

    // A claim on `brief_id`, or none when a run of that brief is already live.
    std::optional<Claim> claim(BriefId brief_id) {
        std::lock_guard lock(state_->mutex);
        if (!state_->ids.insert(brief_id).second) return std::nullopt;
        return Claim(state_, brief_id);
    }

    bool is_live(BriefId brief_id) const {
        std::lock_guard lock(state_->mutex);
        return state_->ids.count(brief_id) != 0;
    }

    std::vector<BriefId> ids() const {
        std::lock_guard lock(state_->mutex);
        return {state_->ids.begin(), state_->ids.end()};
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace qv
