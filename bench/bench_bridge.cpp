// The bridge's costs as the front end feels them: one immediate command's round trip over a
// kept-alive loopback connection, the same on a new connection while 200 half-open connections
// and 200 idle event streams are held (goal: under 50 ms), and a cold start of the program up
// to its first served page.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "commands/interface_commands.h"
#include "fakes/raw_connection.h"
#include "shell/bridge.h"

extern char** environ;


namespace {

class BenchApp final : public qv::App {
public:
    void emit(std::string_view, const nlohmann::json&) override {}
    void spawn(std::function<void()> task) override { task(); }
    const qv::Folders& folders() const override { return folders_; }

private:
    qv::Folders folders_;
};

void ImmediateCommandRoundTrip(benchmark::State& state) {
    qv::CommandTable table;
    qv::register_interface_commands(table);
    qv::StateRegistry states;
    qv::EventHub hub;
    BenchApp app;
    qv::WorkerPool pool(4);
    qv::Bridge bridge(table, states, app, pool, hub, qv::ui_files(), {.port = 0});
    if (!bridge.start().ok()) return state.SkipWithError("bridge did not start");
    httplib::Client client("127.0.0.1", bridge.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // as browsers do
    httplib::Headers headers = {{"Authorization", "Bearer " + bridge.token()}};
    for (auto _ : state) {
        auto res = client.Post("/api/invoke/content_languages", headers, "{}", "application/json");
        if (!res || res->status != 200) return state.SkipWithError("call failed");
        benchmark::DoNotOptimize(res->body);
    }
}
BENCHMARK(ImmediateCommandRoundTrip)->Unit(benchmark::kMicrosecond);

// 100 connections that sent nothing, 100 that sent half a head and 200 idle event streams are
// held while each iteration makes one call on a new connection. The held connections are made
// again before the bridge's 5 s head time-out would close them. "max_ms" is the slowest call.
void ImmediateCommandWhileConnectionsAreHeld(benchmark::State& state) {
    qv::CommandTable table;
    qv::register_interface_commands(table);
    qv::StateRegistry states;
    qv::EventHub hub;
    BenchApp app;
    qv::WorkerPool pool(4);
    qv::Bridge bridge(table, states, app, pool, hub, qv::ui_files(), {.port = 0});
    if (!bridge.start().ok()) return state.SkipWithError("bridge did not start");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
    std::vector<std::unique_ptr<qv::RawConnection>> held, streams;
    auto hold = [&] {
        held.clear();
        for (int i = 0; i < 100; ++i) {
            held.push_back(std::make_unique<qv::RawConnection>(bridge.port()));
            held.push_back(std::make_unique<qv::RawConnection>(bridge.port()));
            held.back()->send("POST /api/invoke/content_languages HTTP/1.1\r\n" + host);
        }
    };
    hold();
    for (int i = 0; i < 200; ++i) {
        streams.push_back(std::make_unique<qv::RawConnection>(bridge.port()));
        streams.back()->send("GET /api/events?stream=b" + std::to_string(i) + " HTTP/1.1\r\n" +
                             host + "Authorization: Bearer " + bridge.token() + "\r\n\r\n");
    }
    for (auto& s : streams)
        if (!s->read_until(": ready", std::chrono::seconds(10)))
            return state.SkipWithError("an event stream did not open");
    httplib::Headers headers = {{"Authorization", "Bearer " + bridge.token()}};
    auto held_since = std::chrono::steady_clock::now();
    double slowest = 0;
    for (auto _ : state) {
        if (std::chrono::steady_clock::now() - held_since > std::chrono::seconds(3)) {
            state.PauseTiming();
            hold();
            held_since = std::chrono::steady_clock::now();
            state.ResumeTiming();
        }
        auto start = std::chrono::steady_clock::now();
        httplib::Client client("127.0.0.1", bridge.port());
        client.set_tcp_nodelay(true);
        auto res = client.Post("/api/invoke/content_languages", headers, "{}", "application/json");
        if (!res || res->status != 200) return state.SkipWithError("call failed");
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    }
    state.counters["max_ms"] = slowest;
}
BENCHMARK(ImmediateCommandWhileConnectionsAreHeld)->Unit(benchmark::kMicrosecond);

// Spawns the real binary on a fresh data folder and measures until "/" answers 200.
void StartUpToFirstServedPage(benchmark::State& state) {
    namespace fs = std::filesystem;
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
    for (auto _ : state) {
        fs::path data = fs::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()));
        fs::remove_all(data);
        int out[2];
        if (pipe(out) != 0) return state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string data_arg = data.string();
        const char* argv[] = {QV_BINARY,     "--data-dir", data_arg.c_str(), "--port", "0",
                              "--no-browser", nullptr};
        auto start = std::chrono::steady_clock::now();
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
        httplib::Client client("127.0.0.1", std::stoi(m[1]));
        auto res = client.Get("/", {{"Authorization", "Bearer " + m[2].str()}});
        auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        close(out[0]);
        fs::remove_all(data);
        if (!res || res->status != 200) return state.SkipWithError("page not served");
    }
}
BENCHMARK(StartUpToFirstServedPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
