// The program's resident memory around large request bodies: idle after start, at the peak of a
// burst of ten 20 MB bodies sent at once on new connections, and again 250 ms and 1 s after the
// burst has been answered (goal: under 40 MB within a second). Before the bridge gave large
// bodies' memory back, eight 22 MB bodies left about 4 GB resident.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"

namespace {

using namespace std::chrono_literals;

void ResidentMemoryAroundTenTwentyMegabyteBodies(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path data = fs::temp_directory_path() / ("qv-bench-memory-" + std::to_string(getpid()));
    fs::remove_all(data);
    std::string error;
    auto program = qv::bench::start_program(data, error);
    if (!program) return state.SkipWithError(error.c_str());
    const pid_t pid = program->pid;
    const int port = program->port;
    const httplib::Headers headers = {{"Authorization", "Bearer " + program->token}};
    // An argument the command does not read, as large as an article with data-URI images.
    const std::string body = R"({"pad":")" + std::string(20u << 20, 'a') + R"("})";

    double idle = 0, peak = 0, after_250ms = 0, after_1s = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(500ms); // start-up work settles
        idle = qv::bench::resident_mb(pid);
        std::atomic<int> answered{0};
        std::atomic<bool> sending{true};
        std::thread sampler([&] {
            while (sending) {
                peak = std::max(peak, qv::bench::resident_mb(pid));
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
                auto res =
                    client.Post("/api/invoke/content_languages", headers, body, "application/json");
                if (res && res->status == 200) answered++;
            });
        }
        for (auto& t : senders) t.join();
        sending = false;
        sampler.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (answered != 10) {
            program->stop();
            return state.SkipWithError("a large call failed");
        }
        std::this_thread::sleep_for(250ms);
        after_250ms = qv::bench::resident_mb(pid);
        std::this_thread::sleep_for(750ms);
        after_1s = qv::bench::resident_mb(pid);
    }
    state.counters["idle_MB"] = idle;
    state.counters["peak_MB"] = peak;
    state.counters["after_250ms_MB"] = after_250ms;
    state.counters["after_1s_MB"] = after_1s;
    program->stop();
    fs::remove_all(data);
}
BENCHMARK(ResidentMemoryAroundTenTwentyMegabyteBodies)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
