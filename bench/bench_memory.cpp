// The program's resident memory around large request bodies: idle after start, at the peak of a
// burst of ten 20 MB bodies sent at once on new connections, and again 250 ms and 1 s after the
// burst has been answered (goal: under 40 MB within a second). Before the bridge gave large
// bodies' memory back, eight 22 MB bodies left about 4 GB resident.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

double resident_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

void ResidentMemoryAroundTenTwentyMegabyteBodies(benchmark::State& state) {
    namespace fs = std::filesystem;
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
    fs::path data = fs::temp_directory_path() / ("qv-bench-memory-" + std::to_string(getpid()));
    fs::remove_all(data);
    int out[2];
    if (pipe(out) != 0) return state.SkipWithError("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string data_arg = data.string();
    const char* argv[] = {QV_BINARY,      "--data-dir", data_arg.c_str(), "--port", "0",
                          "--no-browser", nullptr};
    pid_t pid;
    if (posix_spawn(&pid, QV_BINARY, &actions, nullptr, const_cast<char* const*>(argv),
                    environ) != 0)
        return state.SkipWithError("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    std::smatch m;
    if (!std::regex_search(line, m, address)) {
        kill(pid, SIGKILL);
        return state.SkipWithError("no address line");
    }
    const int port = std::stoi(m[1]);
    const httplib::Headers headers = {{"Authorization", "Bearer " + m[2].str()}};
    // An argument the command does not read, as large as an article with data-URI images.
    const std::string body = R"({"pad":")" + std::string(20u << 20, 'a') + R"("})";

    double idle = 0, peak = 0, after_250ms = 0, after_1s = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(500ms); // start-up work settles
        idle = resident_mb(pid);
        std::atomic<int> answered{0};
        std::atomic<bool> sending{true};
        std::thread sampler([&] {
            while (sending) {
                peak = std::max(peak, resident_mb(pid));
                std::this_thread::sleep_for(5ms);
            }
        });
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> senders;
        for (int i = 0; i < 10; ++i) {
            senders.emplace_back([&] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(60, 0);
                client.set_write_timeout(60, 0);
                auto res = client.Post("/api/invoke/content_languages", headers, body,
                                       "application/json");
                if (res && res->status == 200) answered++;
            });
        }
        for (auto& t : senders) t.join();
        sending = false;
        sampler.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (answered != 10) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return state.SkipWithError("a large call failed");
        }
        std::this_thread::sleep_for(250ms);
        after_250ms = resident_mb(pid);
        std::this_thread::sleep_for(750ms);
        after_1s = resident_mb(pid);
    }
    state.counters["idle_MB"] = idle;
    state.counters["peak_MB"] = peak;
    state.counters["after_250ms_MB"] = after_250ms;
    state.counters["after_1s_MB"] = after_1s;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    close(out[0]);
    fs::remove_all(data);
}
BENCHMARK(ResidentMemoryAroundTenTwentyMegabyteBodies)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
