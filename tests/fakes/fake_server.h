#pragma once
// A scripted HTTP server on 127.0.0.1 (or another local address) for tests: it answers like an
// outside service would and records every request, so a test checks what was sent as well as
// what came back.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace qv {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string path;    // as sent, still percent-encoded, without the query
    std::string query;   // after "?", as sent; empty without one
    FakeHeaders headers; // sorted by name; httplib drops headers with empty values
    std::string body;
    int remote_port = 0; // the client's port: requests over one connection share it

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

struct FakeAnswer {
    int status = 200;
    FakeHeaders headers;
    std::string body;
    std::chrono::milliseconds delay{0}; // before the answer is written; cut short on shutdown
};

// An answer whose body of `length` bytes is made piece by piece while the client reads it, so a
// fake can send gigabytes without holding them. `piece(offset)` gives the next bytes from
// `offset` on (any number; extra bytes are dropped, none ends the body early). Content-Type,
// if listed in `headers`, is the one sent; otherwise "application/octet-stream".
struct StreamedAnswer {
    int status = 200;
    FakeHeaders headers;
    size_t length = 0;
    std::function<std::string(size_t offset)> piece;
};

class FakeServer {
public:
    using Handler = std::function<FakeAnswer(const RecordedRequest&)>;

    // Listens on a free port of `host` before returning; aborts the test program if it cannot.
    explicit FakeServer(std::string host = "127.0.0.1");
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::string base_url() const; // "http://HOST:PORT"
    int port() const { return port_; }

    // Queues an answer for `method path`: queued answers are served in order, the last repeats.
    void on(const std::string& method, const std::string& path, FakeAnswer answer);
    // Answers `method path` from the request; replaces anything scripted for that route.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Answers every `method path` with a streamed body; replaces anything scripted for that route.
    void stream(const std::string& method, const std::string& path, StreamedAnswer answer);

    // Unscripted routes answer 404 with a body starting with this text.
    static constexpr std::string_view k_unscripted = "fake server: nothing scripted for ";

    std::vector<RecordedRequest> requests() const; // in arrival order
    // True once at least `count` requests arrived; false when `timeout` passed first.
    bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Route {
        std::vector<FakeAnswer> queue;
        size_t next = 0;
        Handler handler;
        std::optional<StreamedAnswer> streamed = std::nullopt;
    };

    // The streamed answer of the request's route, if it has one (the request is then recorded).
    std::optional<StreamedAnswer> streamed_answer_for(const RecordedRequest& request);
    FakeAnswer answer_for(const RecordedRequest& request);
    void pause(std::chrono::milliseconds delay);

    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    std::atomic<bool> listener_done_{false};
    std::string host_;
    int port_ = -1;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Route> routes_;
    std::vector<RecordedRequest> requests_;
    bool stopping_ = false;
};

} // namespace qv
