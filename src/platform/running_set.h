#pragma once
// The keys (ids) of work that is running in this process, such as the briefs being written or
// the articles being published. A stored status cannot tell work still going from work that died
// with an earlier process; this set can. A key counts as running for as long as a claim on it
// lives, so a run that ends in any way, an exception included, lets its key go.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

// Copies share one set. Thread-safe; Key must be copyable and ordered by `<`.
template <typename Key> class RunningSet {
    struct State {
        mutable std::mutex mutex;
        std::map<Key, int> holders; // a key is present while at least one claim holds it
    };

public:
    // One hold on one key; the key is let go when the last claim on it is destroyed.
    class Claim {
    public:
        Claim(Claim&& other) noexcept : state_(std::move(other.state_)), key_(other.key_) {}
        Claim& operator=(Claim&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
                key_ = other.key_;
            }
            return *this;
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim() { release(); }

        const Key& key() const { return key_; }

    private:
        friend class RunningSet;
        Claim(std::shared_ptr<State> state, Key key)
            : state_(std::move(state)), key_(std::move(key)) {}
        void release() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            auto it = state_->holders.find(key_);
            if (it != state_->holders.end() && --it->second <= 0) state_->holders.erase(it);
            state_.reset();
        }

        std::shared_ptr<State> state_;
        Key key_;
    };

    // The only claim on `key`, or none when the key is already running.
    std::optional<Claim> claim(const Key& key) {
        std::lock_guard lock(state_->mutex);
        if (!state_->holders.emplace(key, 1).second) return std::nullopt;
        return Claim(state_, key);
    }

    // A claim on `key` beside any others: for work that may run more than once at a time, whose
    // key runs until the last of them ends.
    Claim join(const Key& key) {
        std::lock_guard lock(state_->mutex);
        ++state_->holders[key];
        return Claim(state_, key);
    }

    bool contains(const Key& key) const {
        std::lock_guard lock(state_->mutex);
        return state_->holders.contains(key);
    }

    // The running keys in ascending order.
    std::vector<Key> keys() const {
        std::lock_guard lock(state_->mutex);
        std::vector<Key> out;
        out.reserve(state_->holders.size());
        for (const auto& entry : state_->holders) out.push_back(entry.first);
        return out;
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace qv
