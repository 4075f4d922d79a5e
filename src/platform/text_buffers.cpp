#include "platform/text_buffers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto k_kept_for = std::chrono::milliseconds(500);

// Which buffers a pool keeps: by their capacity, and how many at most.
struct KeptSizes {
    size_t smallest;
    size_t largest;
    size_t most;
};

class KeptBuffers {
public:
    explicit KeptBuffers(KeptSizes sizes) : sizes_(sizes) {}

    std::string take(size_t capacity) {
        std::string text;
        {
            std::lock_guard lock(mutex_);
            // The smallest kept buffer that is large enough.
            auto best = kept_.end();
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (it->text.capacity() >= capacity &&
                    (best == kept_.end() || it->text.capacity() < best->text.capacity()))
                    best = it;
            }
            if (best != kept_.end()) {
                text = std::move(best->text);
                kept_.erase(best);
            }
        }
        text.clear();
        text.reserve(capacity);
        return text;
    }

    void give_back(std::string&& text) {
        if (text.capacity() < sizes_.smallest || text.capacity() > sizes_.largest) return;
        std::string dropped; // freed outside the lock
        {
            std::lock_guard lock(mutex_);
            if (kept_.size() == sizes_.most) {
                auto smallest = std::min_element(kept_.begin(), kept_.end(), [](auto& a, auto& b) {
                    return a.text.capacity() < b.text.capacity();
                });
                if (smallest->text.capacity() >= text.capacity()) return;
                dropped = std::move(smallest->text);
                kept_.erase(smallest);
            }
            kept_.push_back({std::move(text), Steady::now() + k_kept_for});
            if (!reaping_) {
                reaping_ = true;
                std::thread([this] { reap(); }).detach();
            }
        }
        woken_.notify_all();
    }

    size_t kept_bytes() {
        std::lock_guard lock(mutex_);
        size_t bytes = 0;
        for (const auto& kept : kept_) bytes += kept.text.capacity();
        return bytes;
    }

private:
    struct Kept {
        std::string text;
        Steady::time_point until;
    };

    void reap() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (kept_.empty()) {
                woken_.wait(lock);
                continue;
            }
            auto first = std::min_element(kept_.begin(), kept_.end(),
                                          [](auto& a, auto& b) { return a.until < b.until; });
            if (Steady::now() < first->until) {
                woken_.wait_until(lock, first->until);
                continue;
            }
            {
                // Freed outside the lock: the free unmaps megabytes.
                std::string expired = std::move(first->text);
                kept_.erase(first);
                lock.unlock();
            }
            lock.lock();
        }
    }

    const KeptSizes sizes_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::vector<Kept> kept_;
    bool reaping_ = false;
};

// Never destroyed: a connection thread may give a buffer back while the program exits. Smaller
// texts than these come from the heap cheaply.
KeptBuffers& kept_buffers() {
    static KeptBuffers* buffers = new KeptBuffers({size_t{256} << 10, size_t{64} << 20, 2});
    return *buffers;
}

// Enough pieces for the largest list sent as it is read (the article list of 20,000 articles is
// about 120 pieces).
KeptBuffers& kept_pieces() {
    static KeptBuffers* pieces =
        new KeptBuffers({k_text_piece_capacity, k_text_piece_capacity, 256});
    return *pieces;
}

} // namespace

std::string take_text_buffer(size_t capacity) {
    return kept_buffers().take(capacity);
}

void give_back_text_buffer(std::string&& text) {
    kept_buffers().give_back(std::move(text));
}

std::string take_text_piece() {
    return kept_pieces().take(k_text_piece_capacity);
}

void give_back_text_piece(std::string&& piece) {
    kept_pieces().give_back(std::move(piece));
}

size_t kept_text_bytes() {
    return kept_buffers().kept_bytes() + kept_pieces().kept_bytes();
}

} // namespace qv
