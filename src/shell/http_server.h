#pragma once
// The bridge's HTTP server: cpp-httplib parses and routes each request, and the connections
// around the requests are handled here.
//
// Debian ships cpp-httplib 0.11 as a compiled library (libcpp-httplib.so): its CPPHTTPLIB_*
// limits were fixed when Debian built it, so defining them before the include changes nothing.
// Built in are 8,192 bytes for the request target and for each header line; there is no limit
// on the number of headers or on the head as a whole, and a read time-out that starts again
// with every byte, so a client trickling a head holds its connection for as long as it likes.
// This server therefore reads each request's head itself before httplib sees it:
//   - the head (request line and headers) must arrive whole within `head_time` of its first
//     byte (of the connection's start, for its first request); a client that sent part of one
//     gets 408, one that sent nothing is closed;
//   - at most `max_header_lines` header lines and `max_head_bytes` bytes (to the byte, however
//     the bytes arrive), else 431;
//   - the body's framing must be plain, else 400 and the connection ends: one Content-Length of
//     digits or "Transfer-Encoding: chunked" alone, never both, no header line that httplib
//     would read another way (no CRLF, no colon, a space in the name); a chunked body's sizes
//     plain hexadecimal and its chunks ended by CRLF, within the payload limit;
//   - a request answered before its body was read all (the token check refused it, a GET with
//     a body) is the connection's last, and its answer says "Connection: close": the rest is
//     never read as a request;
//   - an idle kept-alive connection is closed after `keep_alive`;
//   - at most `max_waiting` connections wait for a request head at once (new ones that sent
//     nothing yet, ones that sent part of a head, idle kept-alive ones); a connection beyond
//     that closes the one that has waited longest.
// These checks come before any handler runs, so before the token check. Every connection's
// socket gets TCP_NODELAY: an answer goes out as two writes (head, body), and with Nagle's
// algorithm the body would wait for the client's delayed ACK, about 40 ms.
//
// The connections waiting for a head wait together on one thread, which reads the heads as
// their bytes come, writes the 408s and 431s itself (a batch at a time, so thousands of heads
// timing out together hold no thread and delay no other head), and lingers over every refused
// connection for a second, reading what its client still sends, so that the close does not
// reset the connection before the refusal is read; httplib's accepting thread only hands each new
// socket over to it, so a burst of connections is accepted in a tight loop and a client that
// connects and never speaks holds no thread. A connection whose head is whole gets a thread of its
// own (kept a while for the next one, up to `max_threads`; beyond that it waits for one) until its
// answer is written, then waits for its next head with the others. A slow body or a held event
// stream therefore only ever holds its own thread, and a command's request is read and answered
// while thousands of connections are held.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

struct HttpLimits {
    std::chrono::milliseconds head_time{5000};
    std::chrono::milliseconds keep_alive{5000};
    size_t max_head_bytes = 64 * 1024;
    size_t max_header_lines = 100;
    size_t max_threads = 2048;
    size_t max_waiting = 512;
    // A request or answer of at least this many bytes gives its memory back to the system
    // once it is done (give_back_memory).
    size_t large_bytes = 1u << 20;
};

class HttpServer : public httplib::Server {
public:
    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer() override;

    // httplib listens with a backlog of 5: a burst of connections (a page's first load, a
    // script's parallel calls) would see the kernel drop SYNs and clients retry a second later.
    // Listening again on the bound socket only raises the backlog.
    void widen_backlog();

    // Connections being served now.
    size_t open_connections() const { return open_.load(); }

    class HeadWaits;

private:
    struct Waited;

    bool process_and_close_socket(socket_t sock) override;
    void serve(Waited waited);

    HttpLimits limits_;
    std::atomic<size_t> open_{0};
    std::unique_ptr<HeadWaits> waits_;
};

// Returns free heap memory to the system. glibc keeps what a freed buffer used (a 20 MB
// request body, its copies and its parsed value) in its arenas for reuse, one arena per
// thread that allocated, so without this every large request raises the resident size for
// good.
void give_back_memory();

} // namespace qv
