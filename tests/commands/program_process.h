#pragma once
// The real program (QV_BINARY) started as a child of the test, its output captured.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qv::testing {

using namespace std::chrono_literals;

// The real program, started with its output captured. A program still running a minute after
// the test stopped waiting is killed, so a start that should fail but serves instead fails the
// test rather than hanging it.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> argv_text = {QV_BINARY};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QV_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
    }
    ~Program() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) {
        if (pid_ > 0) kill(pid_, number);
    }

    // Reads until `done()` holds or both streams have ended; false when a minute passes first.
    bool read_until(const std::function<bool()>& done) {
        auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!done() && (fds_[0] >= 0 || fds_[1] >= 0)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            pollfd polls[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
            if (poll(polls, 2, static_cast<int>(left.count())) < 0) return false;
            for (int i = 0; i < 2; ++i) {
                if (fds_[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                ssize_t n = read(fds_[i], buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
                } else {
                    close(fds_[i]);
                    fds_[i] = -1;
                }
            }
        }
        return true;
    }
    // The exit status once the program has ended (both streams closed), or none when it was
    // ended by a signal or is still running a minute on.
    std::optional<int> exit_status() {
        if (!read_until([] { return false; })) return std::nullopt;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        status_ = status;
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
    }

    std::string out, err;

private:
    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    std::optional<int> status_;
};

} // namespace qv::testing
