#pragma once
// One page's event stream on the bridge, read as a browser's EventSource reads it, for tests
// that check what the core told the front end.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv {

using PageEvent = std::pair<std::string, std::string>; // event name, data

class PageEvents {
public:
    PageEvents(int port, const std::string& token, std::string stream);
    ~PageEvents();
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    const std::string& name() const { return stream_; }

    // Waits until the bridge has opened the stream.
    bool connected(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits until `pred` holds for every event seen so far.
    bool wait_until(const std::function<bool(const std::vector<PageEvent>&)>& pred,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits for an event of this name that since_last has not taken yet.
    bool wait_for(const std::string& event);

    std::vector<PageEvent> events();

    // The events that arrived since the previous call. `send_mark(stream, mark)` queues a "mark"
    // event behind them on the core's side; one stream's events arrive in the order they were
    // queued, so once the mark is in, so is everything a call that has answered emitted. None
    // when the mark never arrives.
    std::optional<std::vector<PageEvent>>
    since_last(const std::function<void(const std::string&, const std::string&)>& send_mark);

private:
    void split();

    httplib::Client client_;
    std::string stream_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string buffer_;
    std::vector<PageEvent> events_;
    size_t taken_ = 0;
    int marks_ = 0;
    bool ready_ = false;
    bool stopping_ = false;
};

} // namespace qv
