/*
 * Runs a real nginx as a child process on a loopback port, with its configuration, logs and site
 * files in a temporary folder. The constructor fixes the port and creates the root folder, so the
 * address is known before anything runs. `start()` writes the configuration, forks, and records
 * the process id only once the port accepts a connection. The destructor relies on that id: zero
 * or below means there is no server to stop.
 */
#include "audit/nginx_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv::test_support {

namespace {

constexpr const char* k_nginx = "/usr/sbin/nginx";

bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Binding to port 0 lets the kernel choose a free port, which `getsockname` reads back. The socket
// never listens and is closed before returning, so nginx can bind the port afterwards.
int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) std::abort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Nothing listens on the port just released, so a connection to it is refused.
std::string refused_address() {
    return "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/";
}

// Members are initialised in the order the class declares them, so `folder_` must stay declared
// before `root_`, which is built from its path.
NginxSite::NginxSite(std::string server_config, int workers)
    : root_(folder_.path() / "site"), server_config_(std::move(server_config)), workers_(workers),
      port_(free_loopback_port()) {
    // Run as root, nginx serves from worker processes of another user: they must reach the files.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(root_);
}

NginxSite::~NginxSite() {
    // Without this check `kill(-1, ...)` would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGQUIT);
    int status = 0;
    // SIGQUIT asks nginx to finish its open requests first. It gets 100 waits of 20 ms, about two
    // seconds, before SIGKILL; either way `waitpid` collects the child so that no zombie is left.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

void NginxSite::write(std::string_view path, std::string_view content) const {
    // `relative_path()` drops the leading slash. Joining `root_` with an absolute path such as
    // "/a.html" would discard `root_` and write outside the site.
    std::filesystem::path file = root_ / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
}

void NginxSite::start() {
    const std::filesystem::path dir = folder_.path();
    // Every attempt keeps the same port, because site files may already contain the address from
    // `base_url()`.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
        std::ofstream conf(dir / "nginx.conf");
        conf << "worker_processes " << workers_ << ";\n"
             << "error_log " << (dir / "error.log").string() << ";\n"
             << "pid " << (dir / "nginx.pid").string() << ";\n"
             << "events { worker_connections 4096; }\n"
             << "http {\n"
             << "  include /etc/nginx/mime.types;\n"
             << "  default_type application/octet-stream;\n"
             << "  client_body_temp_path " << (dir / "body").string() << ";\n"
             << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
             << "  log_format plain '$request_method $request_uri $status';\n"
             << "  access_log " << (dir / "access.log").string() << " plain;\n"
             << "  keepalive_requests 100000;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    root " << root_.string() << ";\n"
             << server_config_ << "\n"
             << "  }\n"
             << "}\n";
        // Closing flushes the file, so nginx reads a complete configuration.
        conf.close();
        pid_t pid = ::fork();
        if (pid == 0) {
            // "daemon off;" keeps nginx in the foreground, so the forked id is the nginx master
            // that the destructor signals and waits for. `execl` returns only on failure; `_exit`
            // then ends the child without running the exit handlers it inherited from the test
            // program.
            std::string prefix = dir.string(), config = (dir / "nginx.conf").string(),
                        errors = (dir / "error.log").string();
            ::execl(k_nginx, k_nginx, "-p", prefix.c_str(), "-c", config.c_str(), "-e",
                    errors.c_str(), "-g", "daemon off;", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0) std::abort();
        // Up to 250 polls 20 ms apart, about five seconds for each attempt.
        for (int i = 0; i < 250; ++i) {
            if (accepts(port_)) {
                pid_ = pid;
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) break; // it could not start; try again
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ <= 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    if (pid_ <= 0) {
        std::fprintf(stderr, "nginx did not start in %s\n", dir.c_str());
        std::abort();
    }
}

std::string NginxSite::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Reads the file afresh on each call; if it does not exist the list is empty.
std::vector<std::string> NginxSite::access_log() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_.path() / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace qv::test_support
