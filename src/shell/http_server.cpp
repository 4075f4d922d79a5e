#include "shell/http_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv {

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

// One connection's socket as httplib's request handling reads and writes it. The head of each
// request is read ahead into `buffer_` under the server's limits; httplib then takes it (and
// whatever followed it) from there before reading on from the socket.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, std::chrono::milliseconds read_timeout,
                     std::chrono::milliseconds write_timeout)
        : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

    enum class Head { Ready, Closed, TooSlow, TooLarge };

    // Reads until a whole request head is buffered. Nothing may arrive for `idle` (the
    // connection is then closed quietly), and once something has, the whole head must be in
    // by `head_time` after it.
    Head read_head(const HttpLimits& limits, std::chrono::milliseconds idle,
                   const std::atomic<socket_t>& server_socket) {
        scan_ = pos_;
        line_start_ = pos_;
        lines_ = 0;
        auto now = Clock::now();
        auto deadline = now + idle;
        bool started = pos_ < buffer_.size();
        if (started) deadline = now + limits.head_time;
        for (;;) {
            if (auto head = scan_head(limits)) return *head;
            if (server_socket == INVALID_SOCKET) return Head::Closed;
            now = Clock::now();
            if (now >= deadline) return started ? Head::TooSlow : Head::Closed;
            // Short slices, so a stopping server is noticed.
            auto slice = std::min<Clock::duration>(deadline - now, 100ms);
            if (!wait_for(sock_, POLLIN, std::chrono::ceil<std::chrono::milliseconds>(slice)))
                continue;
            char chunk[16384];
            ssize_t n = ::recv(sock_, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return Head::Closed;
            if (!started) {
                started = true;
                deadline = Clock::now() + limits.head_time;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
            bytes_in_ += static_cast<size_t>(n);
        }
    }

    // Writes a short answer of the server's own, for a head that was refused.
    void refuse(int status, std::string_view reason, std::string_view text) {
        std::string body = "\"" + std::string(text) + "\"";
        std::string out =
            "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = write(out.data() + sent, out.size() - sent);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    // Closes its side and reads what the client is still sending, for a while, so the close
    // does not reset the connection before the client has read the refusal.
    void drain() {
        ::shutdown(sock_, SHUT_WR);
        auto give_up = Clock::now() + 1s;
        size_t left = 1u << 20;
        char chunk[16384];
        while (left > 0 && Clock::now() < give_up && wait_for(sock_, POLLIN, 100ms)) {
            ssize_t n = ::recv(sock_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            left -= std::min(left, static_cast<size_t>(n));
        }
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

    // A large answer goes out through a small buffer that stays mapped for the connection. The
    // answer's own pages are new (a text of 1 MB or more is a mapping of its own), and the
    // kernel's first read of a page costs about 8 µs on the virtual machines measured: sending a
    // 7.6 MB list straight from its text took 15-25 ms, through the buffer 3 ms with the copy.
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

    // Scans what arrived since the last call. httplib reads the request line, then header
    // lines up to the first line that is exactly CRLF; the head ends there, and httplib never
    // reads further while reading it.
    std::optional<Head> scan_head(const HttpLimits& limits) {
        for (; scan_ < buffer_.size(); ++scan_) {
            if (buffer_[scan_] != '\n') continue;
            size_t length = scan_ + 1 - line_start_;
            bool blank = length == 2 && buffer_[line_start_] == '\r';
            if (lines_ > 0 && blank) {
                ++scan_;
                return Head::Ready;
            }
            ++lines_;
            line_start_ = scan_ + 1;
            if (lines_ > limits.max_header_lines + 1) return Head::TooLarge;
        }
        if (buffer_.size() - pos_ > limits.max_head_bytes) return Head::TooLarge;
        return std::nullopt;
    }

    socket_t sock_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds write_timeout_;
    std::string buffer_; // bytes read ahead; buffer_[pos_..] are not taken yet
    size_t pos_ = 0;
    size_t scan_ = 0;
    size_t line_start_ = 0;
    size_t lines_ = 0;
    size_t bytes_in_ = 0;
    size_t bytes_out_ = 0;
    static constexpr size_t k_stage_bytes = 64 * 1024;
    std::unique_ptr<char[]> stage_; // made by the connection's first large write
};

// The place of the connection this thread serves in the order connections were accepted in.
thread_local uint64_t t_accepted = 0;

// httplib's task queue, which runs each accepted connection: a thread per connection, kept
// for `k_idle` after its connection for the next one, up to `max` threads; connections beyond
// that wait for a thread. httplib enqueues connections as it accepts them; each is numbered
// from `order` here, since threads may start on them in another order.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ConnectionThreads(size_t max, std::atomic<uint64_t>& order)
        : max_(max == 0 ? 1 : max), order_(order) {}

    void enqueue(std::function<void()> fn) override {
        std::list<std::thread> finished;
        uint64_t accepted = ++order_;
        {
            std::lock_guard lock(mutex_);
            finished.splice(finished.end(), finished_);
            jobs_.push_back([fn = std::move(fn), accepted] {
                t_accepted = accepted;
                fn();
            });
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
    std::atomic<uint64_t>& order_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> threads_; // running or idle
    std::list<std::thread> finished_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace

// The connections waiting for a request head, in the order they began to wait: a new
// connection when it was accepted, a kept-alive one when its last answer was written. Each
// waits on a thread of its own; one past `max` shuts the longest-waiting one's socket down,
// which ends that thread's wait at once.
class HttpServer::HeadWaits {
public:
    explicit HeadWaits(size_t max) : max_(max == 0 ? 1 : max) {}

    struct Waiter {
        socket_t sock;
        uint64_t since; // the place in the order
        bool dropped = false;
    };

    void enter(Waiter& w) {
        std::lock_guard lock(mutex_);
        waiting_.emplace(w.since, &w);
        if (waiting_.size() <= max_) return;
        auto oldest = waiting_.begin();
        oldest->second->dropped = true;
        // The socket stays open until its own thread closes it, so the number cannot be reused
        // meanwhile.
        ::shutdown(oldest->second->sock, SHUT_RDWR);
        waiting_.erase(oldest);
    }

    // False when the connection was dropped while it waited.
    bool leave(Waiter& w) {
        std::lock_guard lock(mutex_);
        if (w.dropped) return false;
        waiting_.erase(w.since);
        return true;
    }

private:
    const size_t max_;
    std::mutex mutex_;
    std::map<uint64_t, Waiter*> waiting_;
};

HttpServer::HttpServer(HttpLimits limits)
    : limits_(limits), waits_(std::make_unique<HeadWaits>(limits.max_waiting)) {
    // glibc serves a block of 128 KB or more from mmap and unmaps it when it is freed, but
    // raises that threshold to the size of each such block freed, up to 32 MB: after the first
    // large body, the next ones come from the per-thread arenas, whose free tops malloc_trim
    // does not give back (300 MB and more stayed resident after ten 20 MB bodies). A fixed
    // threshold keeps every large buffer (bodies, their copies, long strings in their values)
    // in mappings of its own that go back to the system when freed.
    static std::once_flag fixed;
    std::call_once(fixed, [] {
        ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 256 << 10);
    });
    new_task_queue = [this] { return new ConnectionThreads(limits_.max_threads, order_); };
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits_.keep_alive).count());
}

HttpServer::~HttpServer() = default;

void HttpServer::widen_backlog() {
    ::listen(svr_sock_, SOMAXCONN);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    ++open_;
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ConnectionStream stream(sock, to_ms(read_timeout_sec_, read_timeout_usec_),
                            to_ms(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    auto idle = limits_.head_time; // a new connection's first head, then the keep-alive wait
    bool first = true;
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        HeadWaits::Waiter waiter{.sock = sock,
                                 .since = first && t_accepted ? t_accepted : ++order_};
        first = false;
        waits_->enter(waiter);
        auto head = stream.read_head(limits_, idle, svr_sock_);
        if (!waits_->leave(waiter)) break;
        if (head == ConnectionStream::Head::TooSlow) {
            stream.refuse(408, "Request Timeout", "The request did not arrive in time.");
            stream.drain();
            break;
        }
        if (head == ConnectionStream::Head::TooLarge) {
            stream.refuse(431, "Request Header Fields Too Large",
                          "The request's headers are too large.");
            stream.drain();
            break;
        }
        if (head != ConnectionStream::Head::Ready) break;
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (stream.bytes_in() >= limits_.large_bytes || stream.bytes_out() >= limits_.large_bytes)
            give_back_memory();
        stream.reset_counts();
        if (!ok || closed) break;
        idle = limits_.keep_alive;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    --open_;
    return ok;
}

void give_back_memory() {
    ::malloc_trim(0);
}

} // namespace qv
