#pragma once
// The bridge: a loopback HTTP server through which the front end reaches the core.
//   GET  /<file>                the embedded front end, opened as /#token=T: the page takes the
//                               token from the address (the fragment never reaches a server),
//                               keeps it in its origin's storage and sends it with every call
//   POST /api/invoke/<command>  the JSON argument object as body; 200 with the value, 400 with
//                               the error text as a JSON string, or 202 {"id"} for a background
//                               command whose answer arrives on the event stream (?wait=1, or no
//                               X-Quorvane-Stream header, makes the call block until its answer)
//                               An immediate command that sends its text in pieces as it makes it
//                               (list_articles) is answered 200 at its first piece, in chunks;
//                               should it fail after that, the text breaks off after a row and
//                               ends with k_failed_after_pieces and the error text as a JSON
//                               string, the 400 body it would have had.
//   GET  /api/events?stream=S   server-sent events: "data-changed" and "answer" {id, ok, value
//                               or error}
//   POST /api/present/challenge and /api/present
//                               a second start on the same data folder asks the program to come
//                               forward, without sending it the token (present.h); 404 without
//                               `on_present`
// Every request needs a loopback Host of this port and no foreign Origin; every request under
// /api/ but the two above needs the token in "Authorization: Bearer", never in a cookie, which
// the browser would send to every port of 127.0.0.1. Each run has a token of its own
// (access_token.h).
//
// Limits, each checked before a command sees the request:
//   - the request head: 100 header lines, 64 KB, whole within 5 s (431, 408; http_server.h);
//   - the body's framing: one plain Content-Length or plain chunks, else 400 "The request's
//     length or encoding is not valid." and the connection ends; a request refused before its
//     body was read (the token, Host or Origin check, before any "100 Continue") ends its
//     connection too, so its body is never read as a request;
//   - the body: k_max_body (413); a JSON argument nested more than k_max_json_depth (256)
//     levels deep is refused with 400 "The request is nested too deeply.";
//   - 256 event streams open at once (503); a stream whose page went away ends within 250 ms.
// Connections waiting for a request head hold no thread, and one being served has a thread of
// its own, so held streams, idle and slow clients never keep an immediate command from being
// read and answered; a request of 1 MB or more gives its memory back to the system when it is
// done, an answer that large half a second after it was sent (it is kept for the next one).

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "platform/embedded.h"
#include "shell/events.h"
#include "shell/runtime.h"

namespace qv {

struct BridgeOptions {
    int port = 17430;                   // 0 picks a free port
    bool free_port_when_taken = false;  // a taken `port` gives way to a free one
    int fallback_port = 0;              // where it gives way first, when free (0: none)
    bool test_hooks = false;            // POST /api/test/data-changed emits one change event
    std::string token{};                // the token every request needs; empty makes a random one
    std::function<void()> on_present{}; // POST /api/present: raise the window or open the page
};

class Bridge {
public:
    Bridge(const CommandTable& table, const StateRegistry& states, App& app, WorkerPool& pool,
           EventHub& events, std::span<const EmbeddedFile> files, BridgeOptions options);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Binds 127.0.0.1 without serving yet; an error text when the port is taken. Done once.
    Result<void> bind();
    // Binds (unless bound already) and serves on a thread of its own.
    Result<void> start();
    void stop();

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // The address that opens the front end, the token in its fragment.
    std::string address() const;

    // The largest request body: an article whose images are data URIs can take several MB.
    static constexpr size_t k_max_body = 64u << 20;
    // What ends the rows of a chunked answer whose command failed part way, before the error
    // text: a NUL byte, which no JSON text holds outside a string.
    static constexpr std::string_view k_failed_after_pieces{"\0", 1};

private:
    struct Server;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    std::string token_;
};

} // namespace qv
