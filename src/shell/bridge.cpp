#include "shell/bridge.h"

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "platform/crypto.h"
#include "platform/text_buffers.h"
#include "shell/http_server.h"
#include "shell/present.h"

namespace qv {

namespace {

// Event streams open at once; each holds a connection thread.
constexpr size_t k_max_streams = 256;
// An idle stream writes a ping this often, and looks whether its page is still there this
// often.
constexpr auto k_ping = std::chrono::seconds(15);
constexpr auto k_peer_check = std::chrono::milliseconds(250);
// A request body at least this large gives its memory back to the system once it is done.
constexpr size_t k_large_body = 1u << 20;

constexpr const char* k_csp =
    "default-src 'self'; img-src 'self' data: http: https:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self'; font-src 'self'; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'";

// The allocator's own figures, for a bench that watches the program's memory from outside: how
// many arenas it has, and the bytes in use (SQLite's among them), free inside the arenas and in
// mappings of their own.
Json allocator_figures() {
    const struct mallinfo2 totals = ::mallinfo2(); // summed over every arena
    size_t arenas = 0;
    char* text = nullptr;
    size_t size = 0;
    if (FILE* out = ::open_memstream(&text, &size)) {
        ::malloc_info(0, out);
        std::fclose(out);
        const std::string_view report(text, size);
        for (size_t at = report.find("<heap nr="); at != std::string_view::npos;
             at = report.find("<heap nr=", at + 1))
            ++arenas;
        std::free(text);
    }
    return {{"arenas", arenas},
            {"heap_bytes", totals.arena},
            {"in_use_bytes", totals.uordblks},
            {"sqlite_bytes", ::sqlite3_memory_used()},
            {"free_bytes", totals.fordblks},
            {"free_top_bytes", totals.keepcost},
            {"mapped_bytes", totals.hblkhd}};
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

// Whether the request carries a cookie named `name`.
bool has_cookie(const httplib::Request& req, std::string_view name) {
    std::string header = req.get_header_value("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        auto end = rest.find(';');
        std::string_view part = rest.substr(0, end);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=')
            return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// The page's files (the same for every owner, holding nothing of theirs) load without the
// token: a page holds its token in its own storage and sends it with every call, which a
// script, style or font load cannot. Everything under /api/ needs it, but for the two steps of
// a second start's hand-over, which check their own proofs (present.h).
bool needs_no_token(const httplib::Request& req) {
    if (req.path == "/api/present/challenge" || req.path == "/api/present") return true;
    return (req.method == "GET" || req.method == "HEAD") && !req.path.starts_with("/api/");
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
// body given through a content provider of known length is sent unchanged. Once sent, a large
// body's buffer is kept for the next large answer.
void set_body(httplib::Response& res, std::string body, std::string_view type) {
    std::shared_ptr<std::string> owned(new std::string(std::move(body)), [](std::string* sent) {
        give_back_text_buffer(std::move(*sent));
        delete sent;
    });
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
    std::atomic<size_t> open_streams{0};
    PresentNonces present_nonces;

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

    // The token comes only in a header: a cookie would go with every request the browser sends
    // to 127.0.0.1, whatever the port, so to any other server there as well.
    bool authorised(const httplib::Request& req) const {
        std::string auth = req.get_header_value("Authorization");
        return auth.rfind("Bearer ", 0) == 0 && equal_constant_time(auth.substr(7), token);
    }

    // A request to come forward: with the token, or with a nonce this program gave and its MAC
    // (present.h). The nonce is used up.
    bool present_allowed(const httplib::Request& req) {
        if (authorised(req)) return true;
        std::string asked = req.get_header_value(std::string(k_present_header));
        auto space = asked.find(' ');
        if (space == std::string::npos) return false;
        std::string nonce = asked.substr(0, space);
        return is_present_nonce(nonce) &&
               equal_constant_time(asked.substr(space + 1), present_request_mac(token, nonce)) &&
               present_nonces.redeem(nonce);
    }

    // Why a request is refused before any handler runs: a foreign host or origin (DNS
    // rebinding, cross-site calls), no token. None: it may go on.
    struct Refusal {
        int status;
        const char* text;
    };
    std::optional<Refusal> refusal(const httplib::Request& req) const {
        if (!host_allowed(req) || !origin_allowed(req))
            return Refusal{403, "This address only answers the Quorvane window."};
        if (!needs_no_token(req) && !authorised(req))
            return Refusal{401, "Open Quorvane through the address it printed when it started."};
        return std::nullopt;
    }

    static void refuse(const Refusal& refused, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        send_text(res, refused.status, refused.text);
    }

    // Runs before every handler: refuses what `refusal` refuses. A browser that still holds the
    // token cookie of an earlier version is told to forget it: it would go to every server on
    // 127.0.0.1.
    httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
        if (has_cookie(req, "qv_token"))
            res.set_header("Set-Cookie", "qv_token=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        if (auto refused = refusal(req)) {
            refuse(*refused, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // A client that asks before it sends its body ("Expect: 100-continue") learns of a refusal
    // instead of being invited to send a body that would not be read.
    int expect_body(const httplib::Request& req, httplib::Response& res) const {
        auto refused = refusal(req);
        if (!refused) return 100;
        refuse(*refused, res);
        // httplib writes this answer without counting its body.
        res.set_header("Content-Length", std::to_string(res.content_length_));
        return refused->status;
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
        // Pages of other origins (another port of 127.0.0.1 among them) may not embed them.
        res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    }

    // ---- a second start's hand-over (present.h) ----

    void present_challenge(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        std::string challenge = req.get_header_value(std::string(k_present_challenge_header));
        if (!is_present_nonce(challenge)) return send_text(res, 400, "The challenge is not valid.");
        std::string nonce = present_nonces.issue();
        res.status = 200;
        set_body(
            res,
            json_dump(Json{{"nonce", nonce}, {"proof", present_proof(token, challenge, nonce)}}),
            "application/json");
    }

    void present(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        if (!present_allowed(req))
            return send_text(res, 401,
                             "Open Quorvane through the address it printed when it started.");
        options.on_present();
        res.status = 204;
    }

    // ---- commands ----

    void invoke(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        std::string name = req.matches[1];
        const CommandRow* row = table.find(name);
        if (!row) return send_text(res, 400, command_not_found(name));

        // Refuses an argument nested too deeply before anything parses it; a body that is not
        // JSON is the "bytes payload" case.
        auto made = call_from_body(name, req.body, app, states);
        if (!made.ok()) return send_text(res, 400, made.error());
        std::shared_ptr<CommandCall> call = std::move(made).value();

        std::string stream = req.get_header_value("X-Quorvane-Stream");
        bool wait = req.get_param_value("wait") == "1" || stream.empty();
        if (!stream.empty() && !valid_stream_name(stream))
            return send_text(res, 400, "The event stream name is not valid.");

        // Each task lets go of the call (its arguments and their text) before it answers, so
        // the connection gives a large body's memory back once the answer is written.
        if (row->runs == Runs::Immediate) {
            auto pieces = std::make_shared<AnswerPieces>();
            call->send_pieces_to(pieces.get());
            auto task = [row, call = std::move(call), pieces]() mutable {
                auto outcome = run_command(*row, *call);
                call.reset();
                pieces->finish(std::move(outcome));
            };
            if (row->access == Access::Reads)
                command_thread.post_read(std::move(task));
            else
                command_thread.post(std::move(task));
            return write_pieces(res, std::move(pieces));
        }
        if (wait) {
            auto done = std::make_shared<std::promise<Result<Answer>>>();
            auto answer = done->get_future();
            pool.spawn([row, call = std::move(call), done]() mutable {
                auto outcome = run_command(*row, *call);
                call.reset();
                done->set_value(std::move(outcome));
            });
            return write_answer(res, answer.get());
        }
        std::string id = std::to_string(next_call++);
        EventHub* hub = &events;
        bool large = req.body.size() >= k_large_body;
        pool.spawn([row, call = std::move(call), hub, stream, id, large]() mutable {
            auto outcome = run_command(*row, *call);
            call.reset();
            hub->send(stream, "answer", answer_event_text(id, outcome));
            if (large) give_back_memory();
        });
        res.status = 202;
        set_body(res, json_dump(Json{{"id", id}}), "application/json");
    }

    static void write_answer(httplib::Response& res, Result<Answer> outcome) {
        if (!outcome.ok()) return send_text(res, 400, outcome.error());
        res.status = 200;
        set_body(res, std::move(outcome).value().dump(), "application/json");
    }

    // An immediate command's answer: whole, as write_answer writes it, when the command is done
    // before it has sent a piece of its text (every command but a long list's); otherwise 200 at
    // once and the text in chunks as its pieces come, ended by the failure mark and the error
    // text if the command fails after all (see bridge.h).
    static void write_pieces(httplib::Response& res, std::shared_ptr<AnswerPieces> pieces) {
        AnswerPieces::Taken first = pieces->take();
        if (first.outcome) {
            if (first.pieces.empty() || !first.outcome->ok())
                return write_answer(res, std::move(*first.outcome));
            std::string text;
            for (std::string& piece : first.pieces) {
                text += piece;
                give_back_text_piece(std::move(piece));
            }
            text += std::move(*first.outcome).value().dump();
            res.status = 200;
            return set_body(res, std::move(text), "application/json");
        }
        res.status = 200;
        auto now = std::make_shared<AnswerPieces::Taken>(std::move(first));
        res.set_chunked_content_provider(
            "application/json; charset=utf-8", [pieces, now](size_t, httplib::DataSink& sink) {
                if (now->pieces.empty() && !now->outcome) *now = pieces->take();
                for (std::string& piece : now->pieces) {
                    if (!sink.write(piece.data(), piece.size())) return false;
                    give_back_text_piece(std::move(piece));
                }
                now->pieces.clear();
                if (!now->outcome) return true;
                std::string rest = now->outcome->ok() ? std::move(*now->outcome).value().dump()
                                                      : std::string(Bridge::k_failed_after_pieces) +
                                                            json_dump(Json(now->outcome->error()));
                if (!rest.empty() && !sink.write(rest.data(), rest.size())) return false;
                sink.done();
                return true;
            });
    }

    // ---- events ----

    void event_stream(const httplib::Request& req, httplib::Response& res) {
        std::string stream = req.get_param_value("stream");
        if (!valid_stream_name(stream))
            return send_text(res, 400, "The event stream name is not valid.");
        // Each open stream holds a connection thread; a page needs one.
        if (++open_streams > k_max_streams) {
            --open_streams;
            res.set_header("Retry-After", "1");
            return send_text(res, 503, "Too many event streams are open.");
        }
        uint64_t connection = events.attach(stream);
        EventHub* hub = &events;
        std::atomic<size_t>* open = &open_streams;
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
                // Waits in short slices, so a page that went away is noticed within one slice
                // (its closed socket is no longer writable) rather than at the next ping.
                std::optional<std::vector<std::string>> batch;
                auto ping_at = std::chrono::steady_clock::now() + k_ping;
                for (;;) {
                    batch = hub->wait(stream, connection, k_peer_check);
                    if (!batch) return false;
                    if (!batch->empty() || std::chrono::steady_clock::now() >= ping_at) break;
                    if (!sink.is_writable()) return false;
                }
                std::string text;
                for (const auto& e : *batch) text += e;
                if (text.empty()) text = ": ping\n\n"; // finds dead connections
                if (!sink.write(text.data(), text.size())) {
                    hub->give_back(stream, std::move(*batch));
                    return false;
                }
                return true;
            },
            [hub, stream, connection, open](bool) {
                hub->detach(stream, connection);
                --*open;
            });
    }
};

Bridge::Bridge(const CommandTable& table, const StateRegistry& states, App& app, WorkerPool& pool,
               EventHub& events, std::span<const EmbeddedFile> files, BridgeOptions options)
    : server_(std::make_unique<Server>(table, states, app, pool, events, files, options)),
      token_(options.token.empty() ? random_hex(32) : options.token) {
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
    // Close-on-exec: no program started from here (the updater's restart, a browser) holds it.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        fcntl(sock, F_SETFD, FD_CLOEXEC);
    });
    // Headers and body go out in separate writes; without this, Nagle's algorithm and the
    // peer's delayed ACK hold every answer back by about 40 ms. Accepted sockets inherit it from
    // the listening socket, which is made here (the server sets it on each one as well).
    http.set_tcp_nodelay(true);
    int port = s.options.port;
    if (port != 0 && !http.bind_to_port("127.0.0.1", port)) {
        if (!s.options.free_port_when_taken)
            return Error("Port " + std::to_string(port) +
                         " is already in use; start Quorvane with --port N to use another port.");
        port = 0;
        const int fallback = s.options.fallback_port;
        if (fallback > 0 && fallback != s.options.port && http.bind_to_port("127.0.0.1", fallback))
            port = fallback;
    }
    if (port == 0) {
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0) return Error("Quorvane could not open a loopback port.");
    }
    http.widen_backlog();
    s.port = port_ = port;
    return Ok();
}

Result<void> Bridge::start() {
    Server& s = *server_;
    auto& http = s.http;
    // Every connection being served has a thread of its own (see http_server.h), so page
    // streams, blocking calls and slow clients never leave an immediate command waiting for
    // one. A body's bytes must keep coming: each read waits at most this long.
    http.set_read_timeout(5, 0);
    http.set_write_timeout(5, 0);
    http.set_payload_max_length(k_max_body);
    http.set_keep_alive_max_count(1000);
    http.set_pre_routing_handler(
        [&s](const httplib::Request& req, httplib::Response& res) { return s.guard(req, res); });
    http.set_expect_100_continue_handler([&s](const httplib::Request& req, httplib::Response& res) {
        return s.expect_body(req, res);
    });
    http.Post(R"(/api/invoke/(.*))",
              [&s](const httplib::Request& req, httplib::Response& res) { s.invoke(req, res); });
    http.Get("/api/events", [&s](const httplib::Request& req, httplib::Response& res) {
        s.event_stream(req, res);
    });
    if (s.options.on_present) {
        http.Post("/api/present/challenge",
                  [&s](const httplib::Request& req, httplib::Response& res) {
                      s.present_challenge(req, res);
                  });
        http.Post("/api/present", [&s](const httplib::Request& req, httplib::Response& res) {
            s.present(req, res);
        });
    }
    if (s.options.test_hooks) {
        http.Post("/api/test/data-changed", [&s](const httplib::Request&, httplib::Response& res) {
            emit_data_changed(s.app);
            res.status = 204;
        });
        http.Get("/api/test/memory", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(allocator_figures().dump(), "application/json");
        });
    }
    http.Get(R"(/.*)",
             [&s](const httplib::Request& req, httplib::Response& res) { s.serve_file(req, res); });
    // httplib answers a body over k_max_body with an empty 413 before any handler runs, and a
    // body it cannot read (a broken chunk) with an empty 400.
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (res.status == 400 && res.body.empty() && !res.content_provider_) {
                send_text(res, 400, "The request's length or encoding is not valid.");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
            send_text(res, 413,
                      "The request is larger than " + std::to_string(k_max_body >> 20) +
                          " MB, more than any command takes.");
            return httplib::Server::HandlerResponse::Handled;
        }));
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
    return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

} // namespace qv
