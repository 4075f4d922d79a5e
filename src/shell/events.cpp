/*
 * Keeps a queue of framed events for each named stream and hands them to the connection that owns
 * the stream. Senders append under mutex_, then wake the waiters; wait takes the whole queue at
 * once, and give_back returns what its caller could not write. Ownership is the number from the
 * latest attach, so a newer connection ends the older one's wait.
 */
#include "shell/events.h"

namespace qv {

std::string EventHub::frame(std::string_view event, std::string_view data) {
    std::string out;
    out.reserve(event.size() + data.size() + 16);
    out.append("event: ").append(event).append("\ndata: ").append(data).append("\n\n");
    return out;
}

// The caller holds mutex_. A full queue loses its oldest events first.
void EventHub::push(Stream& s, std::string framed) {
    s.queue.push_back(std::move(framed));
    while (s.queue.size() > k_max_queued) s.queue.pop_front();
}

// The caller holds mutex_. Only broadcast and send run this, so a page that returns late still
// finds its queue if neither ran meanwhile.
void EventHub::forget_stale() {
    auto now = std::chrono::steady_clock::now();
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (it->second.connection == 0 && now - it->second.away_since > k_keep_away) {
            it = streams_.erase(it);
        } else {
            ++it;
        }
    }
}

void EventHub::broadcast(std::string_view event, std::string_view data) {
    std::string framed = frame(event, data);
    {
        std::lock_guard lock(mutex_);
        forget_stale();
        for (auto& [_, s] : streams_) push(s, framed);
    }
    changed_.notify_all();
}

void EventHub::send(const std::string& stream, std::string_view event, std::string_view data) {
    {
        std::lock_guard lock(mutex_);
        forget_stale();
        push(streams_[stream], frame(event, data));
    }
    changed_.notify_all();
}

uint64_t EventHub::attach(const std::string& stream) {
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = next_connection_++;
        streams_[stream].connection = id;
    }
    changed_.notify_all();
    return id;
}

void EventHub::detach(const std::string& stream, uint64_t connection) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(stream);
    // A replaced connection may end after its successor attached; it must not mark the stream as
    // away.
    if (it == streams_.end() || it->second.connection != connection) return;
    it->second.connection = 0;
    it->second.away_since = std::chrono::steady_clock::now();
}

std::optional<std::vector<std::string>>
EventHub::wait(const std::string& stream, uint64_t connection, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    auto current = [&] {
        auto it = streams_.find(stream);
        return it != streams_.end() && it->second.connection == connection;
    };
    // The stream is looked up at each check because the lock is free during the wait and the entry
    // may be erased. A timeout gives an empty list, not none.
    changed_.wait_for(lock, timeout, [&] {
        if (closed_ || !current()) return true;
        return !streams_.find(stream)->second.queue.empty();
    });
    if (closed_ || !current()) return std::nullopt;
    auto& queue = streams_.find(stream)->second.queue;
    std::vector<std::string> out(std::make_move_iterator(queue.begin()),
                                 std::make_move_iterator(queue.end()));
    queue.clear();
    return out;
}

void EventHub::give_back(const std::string& stream, std::vector<std::string> events) {
    std::lock_guard lock(mutex_);
    auto& queue = streams_[stream].queue;
    // These are older than what was queued meanwhile, so they go in front and are dropped first: 3
    // put before 9,999 make 10,002, and two of the 3 go.
    queue.insert(queue.begin(), std::make_move_iterator(events.begin()),
                 std::make_move_iterator(events.end()));
    while (queue.size() > k_max_queued) queue.pop_front();
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

} // namespace qv
