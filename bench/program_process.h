#pragma once
// The real program started as a child on a data folder, for the benches that measure it from
// outside: its port and token from the address line it prints, and a clean stop.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

extern char** environ;

namespace qv::bench {

struct ProgramProcess {
    pid_t pid = -1;
    int port = 0;
    std::string token;
    int output = -1; // the read end of its standard output

    // SIGTERM, then waits for the exit; the exit status, or -1 when it was not running.
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        close(output);
        pid = -1;
        return status;
    }
};

// The resident memory of a process in MB, from /proc; -1 when it cannot be read.
inline double resident_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Starts `binary` (this build's program unless named) on `data` with a free port; none (and
// `error` set) when it does not print its address.
inline std::optional<ProgramProcess> start_program(const std::filesystem::path& data,
                                                   std::string& error,
                                                   const char* binary = QV_BINARY) {
    static const std::regex k_address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
    int out[2];
    if (pipe(out) != 0) {
        error = "pipe failed";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string data_arg = data.string();
    const char* argv[] = {binary, "--data-dir",   data_arg.c_str(), "--port",
                          "0",    "--no-browser", "--no-window",    nullptr};
    ProgramProcess program;
    const int spawned = posix_spawn(&program.pid, binary, &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        error = "spawn failed";
        return std::nullopt;
    }
    program.output = out[0];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    std::smatch m;
    if (!std::regex_search(line, m, k_address)) {
        kill(program.pid, SIGKILL);
        waitpid(program.pid, nullptr, 0);
        close(out[0]);
        error = "no address line";
        return std::nullopt;
    }
    program.port = std::stoi(m[1]);
    program.token = m[2].str();
    return program;
}

} // namespace qv::bench
