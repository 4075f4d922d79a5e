#include "shell/http_server.h"

#include "platform/ascii.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv {

// How the wait for a request head ended. (Outside the anonymous namespace: the server's own
// members hold them.)
enum class Head { Ready, TooSlow, TooLarge };

// Where the scan of a request head in a buffer stands. httplib reads the request line, then
// header lines up to the first line that is exactly CRLF; the head ends there, and httplib
// never reads further while reading it.
struct HeadScan {
    size_t at = 0;         // bytes scanned
    size_t line_start = 0; // where the current line began
    size_t lines = 0;

    // Scans what arrived since the last call: Ready once the head is whole (`at` is then just
    // past it), TooLarge past the limits, nothing while the head is still coming.
    std::optional<Head> scan(std::string_view buffer, const HttpLimits& limits) {
        for (; at < buffer.size(); ++at) {
            if (buffer[at] != '\n') continue;
            size_t length = at + 1 - line_start;
            bool blank = length == 2 && buffer[line_start] == '\r';
            if (lines > 0 && blank) {
                ++at;
                // Counted to the byte: one read may bring the rest of a head and more.
                return at > limits.max_head_bytes ? Head::TooLarge : Head::Ready;
            }
            ++lines;
            line_start = at + 1;
            if (lines > limits.max_header_lines + 1) return Head::TooLarge;
        }
        // A head not whole yet is longer than what has arrived.
        if (at >= limits.max_head_bytes) return Head::TooLarge;
        return std::nullopt;
    }
};

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits up to `timeout` for `events` on the socket; true when one came.
bool wait_for(socket_t sock, short events, std::chrono::milliseconds timeout) {
    pollfd p{sock, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

std::chrono::milliseconds to_ms(time_t sec, time_t usec) {
    return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

// What a request head says of its body. httplib takes the first of repeated headers, lets
// "Transfer-Encoding: chunked" win over a Content-Length, reads a length or a chunk size with
// strtoul (so "+2", "0x2" and "1_0" pass as numbers), skips header lines without CRLF and
// undoes %-escapes in header values: anything the two ends of a connection could read as two
// different bodies is refused before httplib sees it.
struct BodyFraming {
    bool chunked = false;
    uint64_t length = 0; // when not chunked
};

bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim_header_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The framing of a whole head (request line to the blank line), or none when a header line is
// malformed or the framing headers are repeated, conflicting or not plain.
std::optional<BodyFraming> body_framing(std::string_view head) {
    size_t request_line_end = head.find('\n');
    if (request_line_end == std::string_view::npos) return std::nullopt;
    head.remove_prefix(request_line_end + 1);
    std::optional<uint64_t> length;
    bool chunked = false;
    while (!head.empty()) {
        size_t end = head.find('\n');
        if (end == std::string_view::npos || end == 0 || head[end - 1] != '\r')
            return std::nullopt; // a line ended by LF alone
        std::string_view line = head.substr(0, end - 1);
        head.remove_prefix(end + 1);
        if (line.empty()) break; // the blank line that ends the head
        if (line.find('\r') != std::string_view::npos) return std::nullopt;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view name = line.substr(0, colon);
        // Also refuses a space before the colon and a line folded onto the one before.
        if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
        std::string_view value = trim_header_space(line.substr(colon + 1));
        if (equals_ignoring_ascii_case(name, "Content-Length")) {
            if (length || value.empty() || value.size() > 18) return std::nullopt;
            uint64_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return std::nullopt;
                n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            length = n;
        } else if (equals_ignoring_ascii_case(name, "Transfer-Encoding")) {
            if (chunked || !equals_ignoring_ascii_case(value, "chunked")) return std::nullopt;
            chunked = true;
        }
    }
    if (chunked && length) return std::nullopt;
    return BodyFraming{chunked, length.value_or(0)};
}

// Follows a chunked body as httplib reads it and refuses what httplib's own reading would let
// pass: a chunk size that is not plain hexadecimal, a chunk not followed by CRLF, a trailer
// (httplib reads none), a body over `max` bytes (httplib counts none).
class ChunkCheck {
public:
    explicit ChunkCheck(uint64_t max) : max_(max) {}

    // False once the bytes break the framing.
    bool take(const char* data, size_t size) {
        for (size_t i = 0; i < size && state_ != State::Broken; ++i) {
            if (state_ == State::Data) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(left_, size - i));
                left_ -= n;
                i += n - 1;
                if (left_ == 0) state_ = State::DataCr;
                continue;
            }
            step(data[i]);
        }
        return state_ != State::Broken;
    }

    bool done() const { return state_ == State::Done; }

private:
    enum class State {
        SizeStart,
        Size,
        Extension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        EndCr,
        EndLf,
        Done,
        Broken
    };

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void step(char c) {
        switch (state_) {
        case State::SizeStart:
        case State::Size:
            if (int v = hex_value(c); v >= 0 && digits_ < 15) {
                size_ = size_ * 16 + static_cast<uint64_t>(v);
                ++digits_;
                state_ = State::Size;
            } else if (state_ == State::Size && c == ';') {
                state_ = State::Extension;
            } else if (state_ == State::Size && c == '\r') {
                state_ = State::SizeLf;
            } else {
                state_ = State::Broken;
            }
            return;
        case State::Extension:
            if (c == '\r')
                state_ = State::SizeLf;
            else if (c == '\n')
                state_ = State::Broken;
            return;
        case State::SizeLf:
            if (c != '\n') {
                state_ = State::Broken;
            } else if (size_ == 0) {
                state_ = State::EndCr;
            } else if ((total_ += size_) > max_) {
                state_ = State::Broken;
            } else {
                left_ = size_;
                state_ = State::Data;
            }
            size_ = 0;
            digits_ = 0;
            return;
        case State::DataCr:
            state_ = c == '\r' ? State::DataLf : State::Broken;
            return;
        case State::DataLf:
            state_ = c == '\n' ? State::SizeStart : State::Broken;
            return;
        case State::EndCr:
            state_ = c == '\r' ? State::EndLf : State::Broken;
            return;
        case State::EndLf:
            state_ = c == '\n' ? State::Done : State::Broken;
            return;
        case State::Done: // httplib reads no further than the body
        case State::Data:
        case State::Broken:
            return;
        }
    }

    uint64_t max_;
    State state_ = State::SizeStart;
    uint64_t size_ = 0;
    size_t digits_ = 0;
    uint64_t left_ = 0;
    uint64_t total_ = 0;
};

// A short answer of the server's own for a request it refuses, ending the connection.
std::string refusal_bytes(int status, std::string_view reason, std::string_view text) {
    std::string body = "\"" + std::string(text) + "\"";
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
}

// One connection's socket as httplib's request handling reads and writes it. The request's head
// (and whatever followed it) has been read ahead into `buffer_`; httplib takes it from there
// before reading on from the socket.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, std::string buffer, std::chrono::milliseconds read_timeout,
                     std::chrono::milliseconds write_timeout)
        : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout),
          buffer_(std::move(buffer)) {}

    // What the client sent past the answered requests, for its next request.
    std::string take_unread() {
        std::string rest = buffer_.substr(pos_);
        buffer_.clear();
        pos_ = 0;
        return rest;
    }

    // A whole next head already in the buffer (a client sending its requests in a row):
    // Ready or TooLarge; nothing when the head is not whole yet.
    std::optional<Head> buffered_head(const HttpLimits& limits) const {
        HeadScan scan;
        return scan.scan(std::string_view(buffer_).substr(pos_), limits);
    }

    // Writes a short answer of the server's own, for a request that was refused.
    void refuse(int status, std::string_view reason, std::string_view text) {
        std::string out = refusal_bytes(status, reason, text);
        size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = write(out.data() + sent, out.size() - sent);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    // The length of the whole head at the front of what is not taken yet (0 when there is none).
    size_t head_length(const HttpLimits& limits) const {
        HeadScan scan;
        auto head = scan.scan(std::string_view(buffer_).substr(pos_), limits);
        return head == Head::Ready ? scan.at : 0;
    }

    // The head of the next request; its body as the head framed it.
    std::string_view next_head(size_t length) const {
        return std::string_view(buffer_).substr(pos_, length);
    }

    // Starts counting what httplib takes of the request whose head (of `head_length` bytes) is
    // next, framed as `framing`; `max_body` bounds a chunked body.
    void begin_request(size_t head_length, const BodyFraming& framing, uint64_t max_body) {
        taken_ = 0;
        request_end_ = head_length + (framing.chunked ? 0 : framing.length);
        head_length_ = head_length;
        chunks_.reset();
        if (framing.chunked) chunks_.emplace(max_body);
    }

    // Whether httplib has taken the request's whole body: when it has not (a request refused
    // before its body was read, a GET with a body), what remains must not be read as a request.
    bool request_done() const {
        if (taken_ < request_end_) return false;
        return !chunks_ || chunks_->done();
    }

    size_t bytes_in() const { return bytes_in_; }
    size_t bytes_out() const { return bytes_out_; }
    void reset_counts() { bytes_in_ = bytes_out_ = 0; }

    bool is_readable() const override {
        return pos_ < buffer_.size() || wait_for(sock_, POLLIN, read_timeout_);
    }

    // False once the peer has closed its side, so a held event stream ends as soon as its page
    // goes away, not at its next write.
    bool is_writable() const override {
        return wait_for(sock_, POLLOUT, write_timeout_) && peer_open();
    }

    ssize_t read(char* ptr, size_t size) override {
        ssize_t n = read_on(ptr, size);
        if (n <= 0) return n;
        size_t from = taken_;
        taken_ += static_cast<size_t>(n);
        if (chunks_ && taken_ > head_length_) {
            size_t skip = from < head_length_ ? head_length_ - from : 0;
            if (!chunks_->take(ptr + skip, static_cast<size_t>(n) - skip)) return -1;
        }
        return n;
    }

    // A large answer goes out 64 KB at a time through one small heap buffer, used again for
    // every piece. The answer's own pages are often new (a text of 1 MB or more is a mapping of
    // its own, and only one sent in the last half second is written again), and the kernel's
    // first read of a page costs about 8 µs on the virtual machines measured: sending a 7.6 MB
    // list straight from a new text took 15-25 ms, through the buffer about 3 ms with the copy.
    ssize_t write(const char* ptr, size_t size) override {
        if (size <= k_stage_bytes) return send_some(ptr, size);
        if (!stage_) stage_ = std::make_unique<char[]>(k_stage_bytes);
        std::memcpy(stage_.get(), ptr, k_stage_bytes);
        size_t sent = 0;
        while (sent < k_stage_bytes) {
            ssize_t n = send_some(stage_.get() + sent, k_stage_bytes - sent);
            if (n <= 0) return sent > 0 ? static_cast<ssize_t>(sent) : n;
            sent += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(sent);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            describe(addr, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            describe(addr, ip, port);
    }

    socket_t socket() const override { return sock_; }

private:
    ssize_t read_on(char* ptr, size_t size) {
        if (pos_ >= buffer_.size() && size < 4096) {
            // httplib reads lines a byte at a time: fill the buffer instead of a call per byte.
            if (!fill()) return -1;
        }
        if (pos_ < buffer_.size()) {
            size_t n = std::min(size, buffer_.size() - pos_);
            std::memcpy(ptr, buffer_.data() + pos_, n);
            pos_ += n;
            if (pos_ == buffer_.size()) {
                buffer_.clear();
                pos_ = 0;
            }
            return static_cast<ssize_t>(n);
        }
        if (!wait_for(sock_, POLLIN, read_timeout_)) return -1;
        for (;;) {
            ssize_t n = ::recv(sock_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) bytes_in_ += static_cast<size_t>(n);
            return n;
        }
    }

    static void describe(const sockaddr_storage& addr, std::string& ip, int& port) {
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
            ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
            port = ntohs(a.sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
            ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
            port = ntohs(a.sin6_port);
        }
        ip = text;
    }

    bool peer_open() const {
        char c;
        ssize_t n = ::recv(sock_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return true;
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }

    ssize_t send_some(const char* ptr, size_t size) {
        if (!wait_for(sock_, POLLOUT, write_timeout_)) return -1;
        for (;;) {
            ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) bytes_out_ += static_cast<size_t>(n);
            return n;
        }
    }

    bool fill() {
        if (!wait_for(sock_, POLLIN, read_timeout_)) return false;
        char chunk[16384];
        for (;;) {
            ssize_t n = ::recv(sock_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
            bytes_in_ += static_cast<size_t>(n);
            return true;
        }
    }

    socket_t sock_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds write_timeout_;
    std::string buffer_; // bytes read ahead; buffer_[pos_..] are not taken yet
    size_t pos_ = 0;
    size_t bytes_in_ = 0;
    size_t bytes_out_ = 0;
    // The request being read: what httplib has taken of it, where its head and its body end.
    size_t taken_ = 0;
    size_t head_length_ = 0;
    size_t request_end_ = 0;
    std::optional<ChunkCheck> chunks_;
    static constexpr size_t k_stage_bytes = 64 * 1024;
    std::unique_ptr<char[]> stage_; // made by the first large write
};

// The stream of the request this thread is answering, for the answer's last look at it.
thread_local ConnectionStream* serving_now = nullptr;

// httplib's task queue. httplib hands it each connection it accepts, and the handing over runs
// at once on the accepting thread: all it does is put the socket among the connections waiting
// for a request head (HeadWaits), so a burst of connections is accepted in a tight loop. A
// connection gets a thread (`run`) once its head is in: a thread per connection being served,
// kept for `k_idle` after it for the next one, up to `max` threads; connections beyond that
// wait for a thread.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ConnectionThreads(size_t max, std::function<void()> before_shutdown)
        : max_(max == 0 ? 1 : max), before_shutdown_(std::move(before_shutdown)) {}

    void enqueue(std::function<void()> fn) override { fn(); }

    void run(std::function<void()> job) {
        std::list<std::thread> finished;
        {
            std::lock_guard lock(mutex_);
            finished.splice(finished.end(), finished_);
            jobs_.push_back(std::move(job));
            if (idle_ < jobs_.size() && threads_.size() < max_) {
                threads_.emplace_back();
                auto self = std::prev(threads_.end());
                *self = std::thread([this, self] { work(self); });
            } else {
                ready_.notify_one();
            }
        }
        for (auto& t : finished) t.join();
    }

    // Runs what is queued, then joins every thread. Running connections end on their own once
    // the server socket is closed.
    void shutdown() override {
        before_shutdown_();
        std::list<std::thread> all;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            all.splice(all.end(), threads_);
            all.splice(all.end(), finished_);
        }
        ready_.notify_all();
        for (auto& t : all) t.join();
    }

private:
    static constexpr auto k_idle = std::chrono::seconds(10);
    static constexpr size_t k_keep = 8; // threads kept however long they idle

    void work(std::list<std::thread>::iterator self) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                bool woken =
                    ready_.wait_for(lock, k_idle, [&] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty()) {
                    if (stopping_) return; // shutdown joins this thread
                    if (!woken && threads_.size() > k_keep) break;
                    continue;
                }
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
        // Retires: whoever enqueues next, or shutdown, joins this thread.
        finished_.splice(finished_.end(), threads_, self);
    }

    const size_t max_;
    std::function<void()> before_shutdown_; // stops the head waits, which hand work to `run`
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> threads_; // running or idle
    std::list<std::thread> finished_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace

// What a connection's thread is given once its wait for a head ended: the socket, the bytes
// read so far (a whole head and whatever followed it) and how the wait ended (Ready, TooSlow or
// TooLarge).
struct HttpServer::Waited {
    socket_t sock;
    std::string buffer;
    size_t answered; // requests answered on the connection before
    Head head;
};

// The connections waiting for a request head, in the order they began to wait: a new
// connection when it was accepted, a kept-alive one when its last answer was written. They wait
// together on one thread of their own (epoll), which reads their heads as the bytes come, so a
// client that connects and sends nothing, or part of a head, holds no thread. At most `max`
// wait: one more closes the one that has waited longest. A connection whose head is whole goes
// to a thread with what was read.
//
// The same thread refuses a head that came too slowly (408) or is too large (431), and lingers
// over every connection the server ends with a refusal: its side closed, it reads and drops
// what the client still sends, for a second at most, so the close does not reset the connection
// before the client has read the answer. A refusal holds no thread either: when thousands of
// half-open heads time out together, their 408s go out a batch at a time between the reads of
// the heads still coming.
class HttpServer::HeadWaits {
    using Clock = std::chrono::steady_clock;

public:
    using Serve = std::function<void(Waited)>;

    HeadWaits(const HttpLimits& limits, std::atomic<size_t>& open)
        : limits_(limits), max_(limits.max_waiting == 0 ? 1 : limits.max_waiting), open_(open) {}
    ~HeadWaits() { stop(); }

    // Starts the waiting thread; `serve` runs each connection whose wait ended (on a thread of
    // the caller's choosing).
    void start(std::function<void(std::function<void()>)> run, Serve serve) {
        stop();
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = 0; // the wake-up; connections are numbered from 1
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
        run_ = std::move(run);
        serve_ = std::move(serve);
        {
            std::lock_guard lock(mutex_);
            stopped_ = false;
        }
        thread_ = std::thread([this] { wait_loop(); });
    }

    // Closes every waiting connection and ends the thread; a connection admitted afterwards is
    // closed at once.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            wake();
        }
        if (thread_.joinable()) thread_.join();
        if (epoll_ >= 0) ::close(epoll_);
        if (wake_ >= 0) ::close(wake_);
        epoll_ = wake_ = -1;
    }

    // Puts a connection among the waiting ones: `buffer` holds what it sent past its last
    // request, `answered` how many requests it has had answered. Safe from any thread; the
    // waiting thread takes it up.
    void admit(socket_t sock, std::string buffer, size_t answered) {
        add({sock, std::move(buffer), answered, Clock::now(), false});
    }

    // Ends a connection whose refusal has been written: it lingers as described above.
    void linger(socket_t sock) { add({sock, {}, 0, Clock::now(), true}); }

private:
    static constexpr auto k_linger = std::chrono::seconds(1);
    static constexpr size_t k_linger_bytes = 1u << 20;
    static constexpr size_t k_max_lingering = 4096; // beyond that the oldest is closed at once
    // Refusals written, and lingering connections closed, per turn of the waiting thread.
    static constexpr size_t k_batch = 64;

    struct Incoming {
        socket_t sock;
        std::string buffer;
        size_t answered;
        Clock::time_point since;
        bool linger;
    };
    struct Entry {
        socket_t sock;
        std::string buffer;
        size_t answered;
        HeadScan scan;
        bool started; // part of a head has arrived
        Clock::time_point deadline;
    };
    struct Lingering {
        socket_t sock;
        size_t left; // bytes still read before it is closed anyway
        Clock::time_point deadline;
    };

    void add(Incoming in) {
        std::lock_guard lock(mutex_);
        if (stopped_) return close_connection(in.sock);
        incoming_.push_back(std::move(in));
        // The thread has been woken already for the first one it has not taken yet.
        if (incoming_.size() == 1) wake();
    }

    // Called with `mutex_` held: the descriptor is closed only after `stopped_` is set.
    void wake() {
        uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void close_connection(socket_t sock) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        --open_;
    }

    void wait_loop() {
        std::vector<epoll_event> events(256);
        bool more = false; // expiries left over from the last turn
        for (;;) {
            int timeout = 100;
            auto soonest = next_deadline();
            if (more) {
                timeout = 0;
            } else if (soonest) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*soonest - Clock::now());
                timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 100));
            }
            int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
            // The wake-up is read before the new connections are taken: one admitted after the
            // take wakes the next wait again.
            for (int i = 0; i < n; ++i) {
                if (events[static_cast<size_t>(i)].data.u64 != 0) continue;
                uint64_t count;
                (void)!::read(wake_, &count, sizeof count);
            }
            std::vector<Incoming> incoming;
            {
                std::lock_guard lock(mutex_);
                if (stopped_) break;
                incoming.swap(incoming_);
            }
            for (auto& in : incoming) {
                if (in.linger)
                    start_lingering(in.sock);
                else
                    take_in(std::move(in));
            }
            for (int i = 0; i < n; ++i) {
                uint64_t order = events[static_cast<size_t>(i)].data.u64;
                if (order != 0) read_ready(order);
            }
            more = expire(Clock::now());
        }
        // Stopping: nothing waiting is served any more.
        std::vector<Incoming> incoming;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(incoming_);
        }
        for (auto& in : incoming) close_connection(in.sock);
        for (auto& [order, entry] : waiting_) close_connection(entry.sock);
        for (auto& [order, entry] : lingering_) close_connection(entry.sock);
        waiting_.clear();
        lingering_.clear();
        deadlines_.clear();
        linger_deadlines_.clear();
    }

    std::optional<Clock::time_point> next_deadline() const {
        std::optional<Clock::time_point> soonest;
        if (!deadlines_.empty()) soonest = deadlines_.begin()->first;
        if (!linger_deadlines_.empty() && (!soonest || linger_deadlines_.begin()->first < *soonest))
            soonest = linger_deadlines_.begin()->first;
        return soonest;
    }

    void take_in(Incoming in) {
        uint64_t order = ++order_;
        Entry entry{in.sock, std::move(in.buffer), in.answered, {}, false, {}};
        // A new connection's first head has `head_time` from the connection's start; a kept-alive
        // one waits `keep_alive` for its next, and once part of a head is in, the rest must follow
        // within `head_time`.
        entry.started = !entry.buffer.empty();
        entry.deadline =
            in.since + (entry.started || in.answered == 0 ? limits_.head_time : limits_.keep_alive);
        if (entry.started) {
            if (auto head = entry.scan.scan(entry.buffer, limits_))
                return end_wait(std::move(entry), *head);
        }
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.u64 = order;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, entry.sock, &e) != 0) {
            close_connection(entry.sock);
            return;
        }
        deadlines_.emplace(entry.deadline, order);
        waiting_.emplace(order, std::move(entry));
        while (waiting_.size() > max_) drop(waiting_.begin(), nullptr);
    }

    // Reads what the connection sent; hands it on once its head is whole or too large, closes
    // it when the client has gone.
    void read_ready(uint64_t order) {
        auto it = waiting_.find(order);
        if (it == waiting_.end()) return read_lingering(order);
        Entry& entry = it->second;
        char chunk[16384];
        for (;;) {
            ssize_t n = ::recv(entry.sock, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) return drop(it, nullptr);
            if (!entry.started) {
                entry.started = true;
                deadlines_.erase({entry.deadline, order});
                entry.deadline = Clock::now() + limits_.head_time;
                deadlines_.emplace(entry.deadline, order);
            }
            entry.buffer.append(chunk, static_cast<size_t>(n));
            if (auto head = entry.scan.scan(entry.buffer, limits_)) {
                Head verdict = *head;
                return drop(it, &verdict);
            }
        }
    }

    // Ends up to a batch of the waits that are past their time (a started head gets its 408, a
    // connection that sent nothing is closed quietly) and of the lingering connections; true
    // when more are past their time.
    bool expire(Clock::time_point now) {
        size_t done = 0;
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            if (done == k_batch) return true;
            auto it = waiting_.find(deadlines_.begin()->second);
            if (it == waiting_.end()) {
                deadlines_.erase(deadlines_.begin());
                continue;
            }
            Head verdict = Head::TooSlow;
            drop(it, it->second.started ? &verdict : nullptr);
            ++done;
        }
        while (!linger_deadlines_.empty() && linger_deadlines_.begin()->first <= now) {
            if (done == k_batch) return true;
            uint64_t order = linger_deadlines_.begin()->second;
            stop_lingering(lingering_.find(order));
            ++done;
        }
        return false;
    }

    // Takes the connection out of the wait: its head ended with `verdict`, or it is closed
    // without one.
    void drop(std::map<uint64_t, Entry>::iterator it, const Head* verdict) {
        Entry entry = std::move(it->second);
        deadlines_.erase({entry.deadline, it->first});
        waiting_.erase(it);
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry.sock, nullptr);
        if (verdict) return end_wait(std::move(entry), *verdict);
        close_connection(entry.sock);
    }

    // A whole head goes to a thread with what was read; a refused one is answered here.
    void end_wait(Entry entry, Head verdict) {
        if (verdict == Head::TooSlow)
            return refuse(entry.sock, 408, "Request Timeout",
                          "The request did not arrive in time.");
        if (verdict == Head::TooLarge)
            return refuse(entry.sock, 431, "Request Header Fields Too Large",
                          "The request's headers are too large.");
        auto waited = std::make_shared<HttpServer::Waited>(
            HttpServer::Waited{entry.sock, std::move(entry.buffer), entry.answered, verdict});
        run_([serve = &serve_, waited] { (*serve)(std::move(*waited)); });
    }

    // The refusal is a few hundred bytes, which an empty socket buffer always takes at once;
    // what does not fit (a client that never reads) is not waited for.
    void refuse(socket_t sock, int status, std::string_view reason, std::string_view text) {
        std::string out = refusal_bytes(status, reason, text);
        (void)!::send(sock, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        start_lingering(sock);
    }

    void start_lingering(socket_t sock) {
        ::shutdown(sock, SHUT_WR);
        uint64_t order = ++order_;
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.u64 = order;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &e) != 0) return close_connection(sock);
        auto deadline = Clock::now() + k_linger;
        lingering_.emplace(order, Lingering{sock, k_linger_bytes, deadline});
        linger_deadlines_.emplace(deadline, order);
        while (lingering_.size() > k_max_lingering) stop_lingering(lingering_.begin());
    }

    void read_lingering(uint64_t order) {
        auto it = lingering_.find(order);
        if (it == lingering_.end()) return; // closed after the event was taken
        char chunk[16384];
        for (;;) {
            ssize_t n = ::recv(it->second.sock, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0 || static_cast<size_t>(n) >= it->second.left) return stop_lingering(it);
            it->second.left -= static_cast<size_t>(n);
        }
    }

    void stop_lingering(std::map<uint64_t, Lingering>::iterator it) {
        if (it == lingering_.end()) return;
        linger_deadlines_.erase({it->second.deadline, it->first});
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.sock, nullptr);
        close_connection(it->second.sock);
        lingering_.erase(it);
    }

    const HttpLimits& limits_;
    const size_t max_;
    std::atomic<size_t>& open_;
    std::function<void(std::function<void()>)> run_; // gives a job a connection thread
    Serve serve_;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread thread_;

    std::mutex mutex_; // guards incoming_ and stopped_
    std::vector<Incoming> incoming_;
    bool stopped_ = true;

    // The waiting thread's own.
    uint64_t order_ = 0;
    std::map<uint64_t, Entry> waiting_; // by order: the longest-waiting first
    std::set<std::pair<Clock::time_point, uint64_t>> deadlines_;
    std::map<uint64_t, Lingering> lingering_;
    std::set<std::pair<Clock::time_point, uint64_t>> linger_deadlines_;
};

HttpServer::HttpServer(HttpLimits limits)
    : limits_(limits), waits_(std::make_unique<HeadWaits>(limits_, open_)) {
    // glibc serves a block of 128 KB or more from mmap and unmaps it when it is freed, but
    // raises that threshold to the size of each such block freed, up to 32 MB: after the first
    // large body, the next ones come from the per-thread arenas, whose free tops malloc_trim
    // does not give back (300 MB and more stayed resident after ten 20 MB bodies). A fixed
    // threshold keeps every large buffer (bodies, their copies, long strings in their values)
    // in mappings of its own that go back to the system when freed. At 64 KB the buffers of the
    // larger answers and of the owner's operations (a list's text while it grows, a compressor's
    // windows, a research's result pages) go there too, instead of leaving holes in the arena
    // between the small blocks that outlive them.
    static std::once_flag fixed;
    std::call_once(fixed, [] {
        ::mallopt(M_MMAP_THRESHOLD, 64 << 10);
        ::mallopt(M_TRIM_THRESHOLD, 256 << 10);
    });
    new_task_queue = [this] {
        auto* threads = new ConnectionThreads(limits_.max_threads, [this] { waits_->stop(); });
        waits_->start([threads](std::function<void()> job) { threads->run(std::move(job)); },
                      [this](Waited waited) { serve(std::move(waited)); });
        return threads;
    };
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits_.keep_alive).count());
    // Runs just before an answer's head is written: an answer given before the request's body
    // was read all tells the client that the connection ends with it.
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (!serving_now || serving_now->request_done()) return;
        res.headers.erase("Keep-Alive");
        if (res.get_header_value("Connection") != "close") res.set_header("Connection", "close");
    });
}

HttpServer::~HttpServer() = default;

void HttpServer::widen_backlog() {
    ::listen(svr_sock_, SOMAXCONN);
}

// Runs on the accepting thread: the connection waits for its first head without a thread.
bool HttpServer::process_and_close_socket(socket_t sock) {
    ++open_;
    waits_->admit(sock, {}, 0);
    return true;
}

// Runs on a connection's thread once its wait for a head ended: answers the request, and the
// ones that follow it already read, then puts the connection back to wait for its next. A
// request whose framing is not plain gets 400; one answered before its body was read all (a
// refusal of the token check, a GET with a body) is the connection's last: what follows it is
// no request. Either way the connection lingers (HeadWaits) rather than being reset.
void HttpServer::serve(Waited waited) {
    socket_t sock = waited.sock;
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ConnectionStream stream(sock, std::move(waited.buffer),
                            to_ms(read_timeout_sec_, read_timeout_usec_),
                            to_ms(write_timeout_sec_, write_timeout_usec_));
    std::optional<Head> head = waited.head;
    size_t answered = waited.answered;
    bool keep = false;
    bool linger = false;
    while (svr_sock_ != INVALID_SOCKET && answered < keep_alive_max_count_) {
        if (head == Head::TooSlow || head == Head::TooLarge) {
            if (head == Head::TooSlow)
                stream.refuse(408, "Request Timeout", "The request did not arrive in time.");
            else
                stream.refuse(431, "Request Header Fields Too Large",
                              "The request's headers are too large.");
            linger = true;
            break;
        }
        if (head != Head::Ready) {
            keep = true; // the next head is not whole yet
            break;
        }
        size_t head_length = stream.head_length(limits_);
        auto framing = body_framing(stream.next_head(head_length));
        if (!framing) {
            stream.refuse(400, "Bad Request", "The request's length or encoding is not valid.");
            linger = true;
            break;
        }
        stream.begin_request(head_length, *framing, payload_max_length_);
        bool closed = false;
        ++answered;
        serving_now = &stream;
        bool ok = process_request(stream, answered == keep_alive_max_count_, closed, nullptr);
        serving_now = nullptr;
        if (stream.bytes_in() >= limits_.large_bytes || stream.bytes_out() >= limits_.large_bytes)
            give_back_memory();
        stream.reset_counts();
        if (!stream.request_done()) {
            linger = true;
            break;
        }
        if (!ok || closed) break;
        head = stream.buffered_head(limits_);
    }
    if (keep && svr_sock_ != INVALID_SOCKET)
        return waits_->admit(sock, stream.take_unread(), answered);
    if (linger) return waits_->linger(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    --open_;
}

void give_back_memory() {
    ::malloc_trim(0);
}

} // namespace qv
