#include "shell/bridge.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "platform/crypto.h"

namespace qv {

namespace {

constexpr const char* k_csp =
    "default-src 'self'; img-src 'self' data: http: https:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self'; font-src 'self'; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'";

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string_view mime_type(std::string_view path) {
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json" || ext == "map") return "application/json";
    if (ext == "png") return "image/png";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff") return "font/woff";
    if (ext == "woff2") return "font/woff2";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
    std::string header = req.get_header_value("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        auto end = rest.find(';');
        std::string_view part = rest.substr(0, end);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=') {
            return std::string(part.substr(name.size() + 1));
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

bool valid_stream_name(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Sets the body as it is. httplib would compress a plain body for a client that accepts it, which
// on a loopback connection only costs time, and would compress pre-compressed files twice; a
// body given through a content provider of known length is sent unchanged.
void set_body(httplib::Response& res, std::string body, std::string_view type) {
    auto owned = std::make_shared<std::string>(std::move(body));
    res.set_content_provider(owned->size(), std::string(type),
                             [owned](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(owned->data() + offset, length);
                             });
}

void set_static_body(httplib::Response& res, std::string_view body, std::string_view type) {
    res.set_content_provider(body.size(), std::string(type),
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, length);
                             });
}

void send_text(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    set_body(res, json_dump(Json(text)), "application/json");
}

Json answer_event(const std::string& id, const Result<Answer>& outcome) {
    Json event = {{"id", id}, {"ok", outcome.ok()}};
    if (!outcome.ok()) event["error"] = outcome.error();
    return event;
}

// The answer event's JSON text; the value is spliced in as written, so a typed record keeps its
// field order.
std::string answer_event_text(const std::string& id, const Result<Answer>& outcome) {
    if (!outcome.ok()) return json_dump(answer_event(id, outcome));
    return "{\"id\":" + json_dump(Json(id)) + ",\"ok\":true,\"value\":" + outcome->dump() + "}";
}

// httplib listens with a backlog of 5: a burst of connections (a page's first load, a script's
// parallel calls) would see the kernel drop SYNs and clients retry a second later. Listening
// again on the bound socket only raises the backlog.
class HttpServer : public httplib::Server {
public:
    void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

} // namespace

struct Bridge::Server {
    const CommandTable& table;
    const StateRegistry& states;
    App& app;
    WorkerPool& pool;
    EventHub& events;
    std::span<const EmbeddedFile> files;
    BridgeOptions options;
    std::string token;
    int port = 0;

    HttpServer http;
    CommandThread command_thread;
    std::thread listener;
    std::atomic<uint64_t> next_call{1};

    Server(const CommandTable& t, const StateRegistry& s, App& a, WorkerPool& p, EventHub& e,
           std::span<const EmbeddedFile> f, BridgeOptions o)
        : table(t), states(s), app(a), pool(p), events(e), files(f), options(o) {}

    // ---- who may call ----

    bool host_allowed(const httplib::Request& req) const {
        std::string host = req.get_header_value("Host");
        std::string p = std::to_string(port);
        return host == "127.0.0.1:" + p || host == "localhost:" + p;
    }

    bool origin_allowed(const httplib::Request& req) const {
        if (!req.has_header("Origin")) return true;
        std::string origin = req.get_header_value("Origin");
        std::string p = std::to_string(port);
        return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
    }

    bool authorised(const httplib::Request& req) const {
        std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0 && equal_constant_time(auth.substr(7), token))
            return true;
        std::string cookie = cookie_value(req, "qv_token");
        return !cookie.empty() && equal_constant_time(cookie, token);
    }

    // Runs before every handler: refuses foreign hosts and origins (DNS rebinding, cross-site
    // calls) and requests without the token. The token hand-over itself is let through.
    httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        if (!host_allowed(req) || !origin_allowed(req)) {
            send_text(res, 403, "This address only answers the Quorvane window.");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path == "/" && req.has_param("token")) {
            if (!equal_constant_time(req.get_param_value("token"), token)) {
                send_text(res, 403, "This token is not valid for this run of Quorvane.");
                return httplib::Server::HandlerResponse::Handled;
            }
            res.status = 302;
            res.set_header("Set-Cookie",
                           "qv_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            res.set_header("Location", "/");
            res.set_header("Cache-Control", "no-store");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!authorised(req)) {
            send_text(res, 401, "Open Quorvane through the address it printed when it started.");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // ---- the front end ----

    void serve_file(const httplib::Request& req, httplib::Response& res) {
        std::string path = req.path == "/" ? "/index.html" : req.path;
        auto file = find_embedded(files, path);
        if (!file) {
            res.status = 404;
            set_static_body(res, "Not found", "text/plain; charset=utf-8");
            return;
        }
        std::string_view type = mime_type(path);
        if (req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
            res.set_header("Content-Encoding", "br");
            set_static_body(res, file->brotli, type);
        } else {
            set_body(res, decompress(*file), type);
        }
        res.set_header("Vary", "Accept-Encoding");
        if (path.rfind("/assets/", 0) == 0) {
            res.set_header("Cache-Control", "public, max-age=31536000, immutable");
        } else {
            res.set_header("Cache-Control", "no-cache");
        }
        if (type.rfind("text/html", 0) == 0) res.set_header("Content-Security-Policy", k_csp);
    }

    // ---- commands ----

    void invoke(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        std::string name = req.matches[1];
        const CommandRow* row = table.find(name);
        if (!row) return send_text(res, 400, command_not_found(name));

        // A body that is not JSON is the "bytes payload" case: the command still runs, and
        // every argument read reports it.
        std::optional<Json> args;
        std::string args_text;
        if (req.body.empty()) {
            args = Json::object();
        } else if (auto parsed = parse_json(req.body); parsed.ok()) {
            args = std::move(parsed).value();
            args_text = req.body;
        }
        auto call =
            std::make_shared<CommandCall>(name, std::move(args), app, states, std::move(args_text));

        std::string stream = req.get_header_value("X-Quorvane-Stream");
        bool wait = req.get_param_value("wait") == "1" || stream.empty();
        if (!stream.empty() && !valid_stream_name(stream))
            return send_text(res, 400, "The event stream name is not valid.");

        if (row->runs == Runs::Immediate) {
            std::promise<Result<Answer>> done;
            auto answer = done.get_future();
            command_thread.post([row, call, &done] { done.set_value(run_command(*row, *call)); });
            return write_answer(res, answer.get());
        }
        if (wait) {
            auto done = std::make_shared<std::promise<Result<Answer>>>();
            auto answer = done->get_future();
            pool.spawn([row, call, done] { done->set_value(run_command(*row, *call)); });
            return write_answer(res, answer.get());
        }
        std::string id = std::to_string(next_call++);
        EventHub* hub = &events;
        pool.spawn([row, call, hub, stream, id] {
            hub->send(stream, "answer", answer_event_text(id, run_command(*row, *call)));
        });
        res.status = 202;
        set_body(res, json_dump(Json{{"id", id}}), "application/json");
    }

    static void write_answer(httplib::Response& res, const Result<Answer>& outcome) {
        if (!outcome.ok()) return send_text(res, 400, outcome.error());
        res.status = 200;
        set_body(res, outcome->dump(), "application/json");
    }

    // ---- events ----

    void event_stream(const httplib::Request& req, httplib::Response& res) {
        std::string stream = req.get_param_value("stream");
        if (!valid_stream_name(stream))
            return send_text(res, 400, "The event stream name is not valid.");
        uint64_t connection = events.attach(stream);
        EventHub* hub = &events;
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [hub, stream, connection, first = true](size_t, httplib::DataSink& sink) mutable {
                if (first) {
                    // Opens the stream at once, so the page knows it is listening.
                    first = false;
                    static const std::string hello = "retry: 1000\n: ready\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                auto batch = hub->wait(stream, connection, std::chrono::seconds(15));
                if (!batch) return false;
                std::string text;
                for (const auto& e : *batch) text += e;
                if (text.empty()) text = ": ping\n\n"; // finds dead connections
                if (!sink.write(text.data(), text.size())) {
                    hub->give_back(stream, std::move(*batch));
                    return false;
                }
                return true;
            },
            [hub, stream, connection](bool) { hub->detach(stream, connection); });
    }
};

Bridge::Bridge(const CommandTable& table, const StateRegistry& states, App& app, WorkerPool& pool,
               EventHub& events, std::span<const EmbeddedFile> files, BridgeOptions options)
    : server_(std::make_unique<Server>(table, states, app, pool, events, files, options)),
      token_(random_hex(32)) {
    server_->token = token_;
}

Bridge::~Bridge() {
    stop();
}

Result<void> Bridge::bind() {
    if (port_ != 0) return Ok();
    Server& s = *server_;
    auto& http = s.http;
    // httplib's default also sets SO_REUSEPORT, which would let a second run share the port
    // silently; SO_REUSEADDR alone only allows a restart while old connections linger.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = s.options.port;
    if (port == 0) {
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0) return Error("Quorvane could not open a loopback port.");
    } else if (!http.bind_to_port("127.0.0.1", port)) {
        return Error("Port " + std::to_string(port) +
                     " is already in use; start Quorvane with --port N to use another port.");
    }
    http.widen_backlog();
    s.port = port_ = port;
    return Ok();
}

Result<void> Bridge::start() {
    Server& s = *server_;
    auto& http = s.http;
    // Page streams and blocking calls each hold a connection thread; browsers open about six
    // connections per host, scripts and tests many more.
    http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    http.set_payload_max_length(k_max_body);
    http.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this, Nagle's algorithm and the
    // peer's delayed ACK hold every answer back by about 40 ms.
    http.set_tcp_nodelay(true);
    http.set_pre_routing_handler(
        [&s](const httplib::Request& req, httplib::Response& res) { return s.guard(req, res); });
    http.Post(R"(/api/invoke/(.*))",
              [&s](const httplib::Request& req, httplib::Response& res) { s.invoke(req, res); });
    http.Get("/api/events", [&s](const httplib::Request& req, httplib::Response& res) {
        s.event_stream(req, res);
    });
    if (s.options.test_hooks) {
        http.Post("/api/test/data-changed", [&s](const httplib::Request&, httplib::Response& res) {
            emit_data_changed(s.app);
            res.status = 204;
        });
    }
    http.Get(R"(/.*)",
             [&s](const httplib::Request& req, httplib::Response& res) { s.serve_file(req, res); });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            send_text(res, 500, "The request failed inside Quorvane.");
        });

    QV_TRY(bind());
    s.listener = std::thread([&http] { http.listen_after_bind(); });
    // stop() does nothing until the listener runs, so a stop right after start would hang.
    for (int i = 0; i < 5000 && !http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Ok();
}

void Bridge::stop() {
    if (!server_ || !server_->listener.joinable()) return;
    server_->events.close();
    server_->http.stop();
    server_->listener.join();
}

std::string Bridge::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

} // namespace qv
