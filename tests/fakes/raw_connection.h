#pragma once
// A bare TCP connection to a loopback port, for tests and benchmarks that send the bridge what
// no HTTP client library would: nothing at all, half a request head, thousands of headers.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <string>
#include <string_view>

namespace qv {

class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send(std::string_view bytes) {
        while (fd_ >= 0 && !bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return fd_ >= 0;
    }

    // Reads until `text` has arrived, the server closes or `timeout` passes; true when the text
    // is in. Everything read is kept in received().
    bool read_until(std::string_view text, std::chrono::milliseconds timeout) {
        auto give_up = std::chrono::steady_clock::now() + timeout;
        while (received_.find(text) == std::string::npos) {
            if (!read_some(give_up)) return false;
        }
        return true;
    }

    // Waits up to `timeout` for bytes and reads them; false on end of stream, error or
    // time-out.
    bool read_more(std::chrono::milliseconds timeout) {
        return read_some(std::chrono::steady_clock::now() + timeout);
    }

    // True when the server closes the connection within `timeout` (what it sends is kept).
    bool closed_within(std::chrono::milliseconds timeout) {
        auto give_up = std::chrono::steady_clock::now() + timeout;
        while (read_some(give_up)) {
        }
        return eof_;
    }

    const std::string& received() const { return received_; }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // False on end of stream, error or time-out.
    bool read_some(std::chrono::steady_clock::time_point give_up) {
        if (fd_ < 0 || eof_) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        received_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool eof_ = false;
    std::string received_;
};

} // namespace qv
