/*
 * Reads one server-sent event stream on a background thread and lets a test wait for what arrives.
 * The thread appends raw bytes to a buffer, cuts finished blocks into events and wakes the
 * waiters, all under one mutex. `taken_` splits the event list into what since_last has handed out
 * and what is still new.
 */
#include "page_events.h"

#include <algorithm>

namespace qv {

PageEvents::PageEvents(int port, const std::string& token, std::string stream)
    : client_("127.0.0.1", port), stream_(std::move(stream)) {
    client_.set_read_timeout(120, 0);
    // Started in the body, once every member exists: `reader_` is declared before the mutex and
    // the buffer its thread uses.
    reader_ = std::thread([this, token] {
        httplib::Headers headers = {{"Authorization", "Bearer " + token}};
        client_.Get("/api/events?stream=" + stream_, headers, [this](const char* data, size_t n) {
            std::lock_guard lock(mutex_);
            buffer_.append(data, n);
            split();
            changed_.notify_all();
            return !stopping_;
        });
    });
}

PageEvents::~PageEvents() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Ends a read that is waiting for bytes; the flag alone is seen only when data arrives. The
    // join must come before the members go.
    client_.stop();
    reader_.join();
}

bool PageEvents::connected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ready_; });
}

// `pred` runs with the mutex held, so it must not call this object's locking methods.
bool PageEvents::wait_until(const std::function<bool(const std::vector<PageEvent>&)>& pred,
                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
}

bool PageEvents::wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        return std::any_of(events_.begin() + static_cast<std::ptrdiff_t>(taken_), events_.end(),
                           [&](const PageEvent& e) { return e.first == event; });
    });
}

std::vector<PageEvent> PageEvents::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

std::optional<std::vector<PageEvent>> PageEvents::since_last(
    const std::function<void(const std::string&, const std::string&)>& send_mark) {
    const std::string mark = std::to_string(++marks_);
    // Sent without the lock, so the reader can store events meanwhile.
    send_mark(stream_, mark);
    std::unique_lock lock(mutex_);
    auto marker = [&] {
        return std::find(events_.begin() + static_cast<std::ptrdiff_t>(taken_), events_.end(),
                         PageEvent{"mark", mark});
    };
    if (!changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return marker() != events_.end(); }))
        return std::nullopt;
    auto end = marker();
    std::vector<PageEvent> out(events_.begin() + static_cast<std::ptrdiff_t>(taken_), end);
    // Skips the mark too: with `taken_` 0 and events a, b, mark, the caller gets a and b and
    // `taken_` becomes 3.
    taken_ = static_cast<size_t>(end - events_.begin()) + 1;
    return out;
}

// The caller holds the mutex. An unfinished block stays in the buffer until its blank line
// arrives.
void PageEvents::split() {
    size_t end;
    while ((end = buffer_.find("\n\n")) != std::string::npos) {
        std::string block = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        std::string event, data;
        size_t pos = 0;
        while (pos <= block.size()) {
            size_t nl = block.find('\n', pos);
            std::string line = block.substr(pos, nl == std::string::npos ? nl : nl - pos);
            if (line == ": ready") ready_ = true;
            if (line.starts_with("event: ")) event = line.substr(7);
            if (line.starts_with("data: ")) data = line.substr(6);
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        if (!event.empty()) events_.emplace_back(event, data);
    }
}

} // namespace qv
