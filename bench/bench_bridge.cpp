// The bridge's costs as the front end feels them: one immediate command's round trip over a
// kept-alive loopback connection, the same on a new connection while 200 half-open connections
// and 200 idle event streams are held (goal: under 50 ms), and a cold start of the program up
// to its first served page.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands/interface_commands.h"
#include "fakes/raw_connection.h"
#include "shell/bridge.h"

#include "program_process.h"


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
    for (auto _ : state) {
        fs::path data = fs::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()));
        fs::remove_all(data);
        auto start = std::chrono::steady_clock::now();
        std::string error;
        auto program = qv::bench::start_program(data, error);
        if (!program) return state.SkipWithError(error.c_str());
        httplib::Client client("127.0.0.1", program->port);
        auto res = client.Get("/", {{"Authorization", "Bearer " + program->token}});
        auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        program->stop();
        fs::remove_all(data);
        if (!res || res->status != 200) return state.SkipWithError("page not served");
    }
}
BENCHMARK(StartUpToFirstServedPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
