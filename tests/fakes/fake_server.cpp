#include "fake_server.h"

// Debian's cpp-httplib is a compiled library built with these features on, and they change the
// layout of httplib::Request: compiling without its pkg-config flags would corrupt memory.
#if !defined(CPPHTTPLIB_OPENSSL_SUPPORT) || !defined(CPPHTTPLIB_ZLIB_SUPPORT) ||                   \
    !defined(CPPHTTPLIB_BROTLI_SUPPORT)
#error "build the fake server with the cpp-httplib pkg-config flags"
#endif
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>

namespace qv {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// httplib adds the connection's addresses to the request headers; no client sent those.
bool is_added_by_httplib(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& req) {
    RecordedRequest out;
    out.method = req.method;
    // The raw target, so that a test sees the encoding the client chose.
    const std::string& target = req.target.empty() ? req.path : req.target;
    auto question = target.find('?');
    out.path = target.substr(0, question);
    if (question != std::string::npos) out.query = target.substr(question + 1);
    for (const auto& [name, value] : req.headers)
        if (!is_added_by_httplib(name)) out.headers.emplace_back(name, value);
    out.body = req.body;
    out.remote_port = req.remote_port;
    return out;
}

std::string route_key(std::string_view method, std::string_view path) {
    return std::string(method) + " " + std::string(path);
}

// httplib listens with a backlog of 5: a test that opens more connections at once would see
// the kernel drop SYNs and clients retry a second later. Listening again on the bound socket
// only raises the backlog.
class Listener : public httplib::Server {
public:
    void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equals_ignoring_case(n, name)) return v;
    return std::nullopt;
}

FakeServer::FakeServer(std::string host)
    : server_(std::make_unique<Listener>()), host_(std::move(host)) {
    // Enough workers that tests running requests in parallel, some of them delayed, never queue.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_->set_keep_alive_timeout(1);
    server_->set_tcp_nodelay(true);
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request = record(req);
        if (std::optional<StreamedAnswer> streamed = streamed_answer_for(request)) {
            res.status = streamed->status;
            std::string type = "application/octet-stream";
            for (const auto& [name, value] : streamed->headers) {
                if (equals_ignoring_case(name, "Content-Type"))
                    type = value;
                else
                    res.set_header(name, value);
            }
            res.set_content_provider(streamed->length, type,
                                     [piece = std::move(streamed->piece)](
                                         size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::string bytes = piece(offset);
                                         if (bytes.empty()) return false;
                                         if (bytes.size() > length) bytes.resize(length);
                                         return sink.write(bytes.data(), bytes.size());
                                     });
            return;
        }
        FakeAnswer answer = answer_for(request);
        pause(answer.delay);
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        res.body = std::move(answer.body);
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    server_->Put(".*", serve);
    server_->Patch(".*", serve);
    server_->Delete(".*", serve);
    server_->Options(".*", serve);

    port_ = server_->bind_to_any_port(host_);
    if (port_ < 0) {
        std::fprintf(stderr, "fake server: cannot listen on %s\n", host_.c_str());
        std::abort();
    }
    static_cast<Listener&>(*server_).widen_backlog();
    // The socket already listens, so clients may connect at once; waiting for the accept loop
    // only makes sure that stop() in the destructor finds it running.
    listener_ = std::thread([this] {
        server_->listen_after_bind();
        listener_done_ = true;
    });
    while (!server_->is_running() && !listener_done_) std::this_thread::yield();
    if (!server_->is_running()) {
        std::fprintf(stderr, "fake server: the accept loop did not start\n");
        std::abort();
    }
}

FakeServer::~FakeServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    listener_.join();
}

std::string FakeServer::base_url() const {
    return "http://" + host_ + ":" + std::to_string(port_);
}

void FakeServer::on(const std::string& method, const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    Route& route = routes_[route_key(method, path)];
    route.handler = nullptr;
    route.streamed.reset();
    route.queue.push_back(std::move(answer));
}

void FakeServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[route_key(method, path)] = Route{{}, 0, std::move(handler)};
}

void FakeServer::stream(const std::string& method, const std::string& path, StreamedAnswer answer) {
    std::lock_guard lock(mutex_);
    routes_[route_key(method, path)] = Route{{}, 0, nullptr, std::move(answer)};
}

std::optional<StreamedAnswer> FakeServer::streamed_answer_for(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    auto found = routes_.find(route_key(request.method, request.path));
    if (found == routes_.end() && request.method == "HEAD")
        found = routes_.find(route_key("GET", request.path));
    if (found == routes_.end() || !found->second.streamed) return std::nullopt;
    requests_.push_back(request);
    changed_.notify_all();
    return found->second.streamed;
}

FakeAnswer FakeServer::answer_for(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
        auto found = routes_.find(route_key(request.method, request.path));
        // HEAD is answered like GET, as servers do, unless it has a script of its own.
        if (found == routes_.end() && request.method == "HEAD")
            found = routes_.find(route_key("GET", request.path));
        if (found == routes_.end()) {
            return FakeAnswer{404,
                              {{"Content-Type", "text/plain"}},
                              std::string(k_unscripted) + request.method + " " + request.path,
                              {}};
        }
        Route& route = found->second;
        if (!route.handler) {
            const FakeAnswer& answer = route.queue[std::min(route.next, route.queue.size() - 1)];
            ++route.next;
            return answer;
        }
        handler = route.handler;
    }
    // Outside the lock: a handler may well ask the server for its recorded requests.
    return handler(request);
}

void FakeServer::pause(std::chrono::milliseconds delay) {
    if (delay <= std::chrono::milliseconds(0)) return;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [this] { return stopping_; });
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeServer::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

} // namespace qv
