#pragma once
// The event hub behind GET /api/events: one queue per page stream. A page names its stream and
// reuses the name when its EventSource reconnects; what arrives while it is away is kept for
// 60 s, so neither a background answer nor a change event is lost to a brief reconnect.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class EventHub {
public:
    // One framed server-sent event: "event: <name>\ndata: <data>\n\n".
    static std::string frame(std::string_view event, std::string_view data);

    // Queues a framed event for every stream, present or briefly away.
    void broadcast(std::string_view event, std::string_view data);
    // Queues a framed event for one stream, creating its queue if the page has not connected yet.
    void send(const std::string& stream, std::string_view event, std::string_view data);

    // A connection takes over the stream; an older connection of the same stream stops.
    uint64_t attach(const std::string& stream);
    void detach(const std::string& stream, uint64_t connection);

    // Waits up to `timeout` for events of this connection. None when the connection is
    // superseded or the hub is closing: the caller ends the response.
    std::optional<std::vector<std::string>> wait(const std::string& stream, uint64_t connection,
                                                 std::chrono::milliseconds timeout);

    // Puts events that could not be written back at the head of the stream's queue, so the
    // page's reconnect still gets them.
    void give_back(const std::string& stream, std::vector<std::string> events);

    // Ends every waiting connection (shutdown).
    void close();

    static constexpr std::chrono::seconds k_keep_away{60};
    static constexpr size_t k_max_queued = 10000;

private:
    struct Stream {
        std::deque<std::string> queue;
        uint64_t connection = 0; // the current connection, 0 when away
        std::chrono::steady_clock::time_point away_since = std::chrono::steady_clock::now();
    };
    void push(Stream& s, std::string framed);
    void forget_stale();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Stream, std::less<>> streams_;
    uint64_t next_connection_ = 1;
    bool closed_ = false;
};

} // namespace qv
