// The bridge's costs as the front end feels them: one immediate command's round trip over a
// kept-alive loopback connection against the same call on a new connection (goal: kept-alive
// within 1.5x of a new connection and its p50 under 1 ms), the same on a new connection while 200
// or 2,500 half-open connections and 200 idle event streams are held (goal: under 50 ms), the
// same while held heads time out together (goal: under 50 ms), and a cold start of the program up
// to its first served page. The bridge is started as the program
// starts it: bind() first, then start().

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/interface_commands.h"
#include "fakes/raw_connection.h"
#include "shell/bridge.h"

#include "program_process.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchApp final : public qv::App {
public:
    void emit(std::string_view, const nlohmann::json&) override {}
    void spawn(std::function<void()> task) override { task(); }
    const qv::Folders& folders() const override { return folders_; }

private:
    qv::Folders folders_;
};

// A bridge with the interface commands, bound and started in the program's order.
struct BenchBridge {
    qv::CommandTable table;
    qv::StateRegistry states;
    qv::EventHub hub;
    BenchApp app;
    qv::WorkerPool pool{4};
    qv::Bridge bridge{table, states, app, pool, hub, qv::ui_files(), {.port = 0}};

    bool start() {
        qv::register_interface_commands(table);
        return bridge.bind().ok() && bridge.start().ok();
    }
    httplib::Headers headers() const { return {{"Authorization", "Bearer " + bridge.token()}}; }
};

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value at fraction `q` (0..1) of the sorted samples.
double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))];
}

bool call(httplib::Client& client, const httplib::Headers& headers) {
    auto res = client.Post("/api/invoke/content_languages", headers, "{}", "application/json");
    if (!res || res->status != 200) return false;
    benchmark::DoNotOptimize(res->body);
    return true;
}

void ImmediateCommandRoundTrip(benchmark::State& state) {
    BenchBridge b;
    if (!b.start()) return state.SkipWithError("bridge did not start");
    httplib::Client client("127.0.0.1", b.bridge.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // as browsers do
    auto headers = b.headers();
    for (auto _ : state)
        if (!call(client, headers)) return state.SkipWithError("call failed");
}
BENCHMARK(ImmediateCommandRoundTrip)->Unit(benchmark::kMicrosecond);

// Each iteration makes one call over a kept-alive connection and one on a new connection, so
// both see the same machine at the same time; "ratio" is kept-alive p50 over new-connection p50.
void KeptAliveAgainstNewConnection(benchmark::State& state) {
    BenchBridge b;
    if (!b.start()) return state.SkipWithError("bridge did not start");
    httplib::Client kept("127.0.0.1", b.bridge.port());
    kept.set_keep_alive(true);
    kept.set_tcp_nodelay(true);
    auto headers = b.headers();
    std::vector<double> kept_ms, new_ms;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!call(kept, headers)) return state.SkipWithError("kept-alive call failed");
        kept_ms.push_back(millis_since(start));
        start = Clock::now();
        httplib::Client fresh("127.0.0.1", b.bridge.port());
        fresh.set_tcp_nodelay(true);
        if (!call(fresh, headers)) return state.SkipWithError("new-connection call failed");
        new_ms.push_back(millis_since(start));
    }
    state.counters["kept_p50_ms"] = quantile(kept_ms, 0.5);
    state.counters["kept_p99_ms"] = quantile(kept_ms, 0.99);
    state.counters["new_p50_ms"] = quantile(new_ms, 0.5);
    state.counters["ratio"] = quantile(kept_ms, 0.5) / std::max(1e-9, quantile(new_ms, 0.5));
}
BENCHMARK(KeptAliveAgainstNewConnection)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Half of range(0) connections sent nothing and half sent half a head; with 200 idle event
// streams they are held while each iteration makes one call on a new connection. The held
// connections are made again before the bridge's 5 s head time-out would close them. "max_ms"
// is the slowest call.
void ImmediateCommandWhileConnectionsAreHeld(benchmark::State& state) {
    BenchBridge b;
    if (!b.start()) return state.SkipWithError("bridge did not start");
    const int port = b.bridge.port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const auto half_open = state.range(0);
    std::vector<std::unique_ptr<qv::RawConnection>> held, streams;
    auto hold = [&] {
        held.clear();
        for (int64_t i = 0; i < half_open / 2; ++i) {
            held.push_back(std::make_unique<qv::RawConnection>(port));
            held.push_back(std::make_unique<qv::RawConnection>(port));
            held.back()->send("POST /api/invoke/content_languages HTTP/1.1\r\n" + host);
        }
    };
    hold();
    for (int i = 0; i < 200; ++i) {
        streams.push_back(std::make_unique<qv::RawConnection>(port));
        streams.back()->send("GET /api/events?stream=b" + std::to_string(i) + " HTTP/1.1\r\n" +
                             host + "Authorization: Bearer " + b.bridge.token() + "\r\n\r\n");
    }
    for (auto& s : streams)
        if (!s->read_until(": ready", std::chrono::seconds(10)))
            return state.SkipWithError("an event stream did not open");
    auto headers = b.headers();
    auto held_since = Clock::now();
    std::vector<double> took, after_burst;
    bool burst = false;
    for (auto _ : state) {
        if (Clock::now() - held_since > std::chrono::seconds(3)) {
            state.PauseTiming();
            hold();
            held_since = Clock::now();
            burst = true;
            state.ResumeTiming();
        }
        auto start = Clock::now();
        httplib::Client client("127.0.0.1", port);
        client.set_tcp_nodelay(true);
        if (!call(client, headers)) return state.SkipWithError("call failed");
        (burst ? after_burst : took).push_back(millis_since(start));
        burst = false;
    }
    state.counters["p50_ms"] = quantile(took, 0.5);
    state.counters["max_ms"] = quantile(took, 1.0);
    state.counters["after_burst_max_ms"] = quantile(after_burst, 1.0);
}
BENCHMARK(ImmediateCommandWhileConnectionsAreHeld)
    ->Arg(200)
    ->Arg(2500)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(8.0);

// 2,500 connections are made at once, every other one with half a head, and held past the
// bridge's 5 s head time-out: the newest 512 wait for a head (the older ones are closed as new
// ones come), and the 256 of them that sent half a head get their 408s together. Calls on new
// connections run all the while; "timeout_max_ms" is the slowest call from 4.5 s to 6.5 s after
// the connections were made, around the moment the heads time out, "max_ms" the slowest of
// the others. Each iteration holds a new set of connections.
void ImmediateCommandWhileHeldHeadsTimeOut(benchmark::State& state) {
    BenchBridge b;
    if (!b.start()) return state.SkipWithError("bridge did not start");
    const int port = b.bridge.port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    auto headers = b.headers();
    std::vector<double> around, others;
    for (auto _ : state) {
        std::vector<std::unique_ptr<qv::RawConnection>> held;
        for (int i = 0; i < 1250; ++i) {
            held.push_back(std::make_unique<qv::RawConnection>(port));
            held.push_back(std::make_unique<qv::RawConnection>(port));
            held.back()->send("POST /api/invoke/content_languages HTTP/1.1\r\n" + host);
        }
        auto since = Clock::now();
        while (Clock::now() - since < std::chrono::milliseconds(7000)) {
            auto start = Clock::now();
            httplib::Client client("127.0.0.1", port);
            client.set_tcp_nodelay(true);
            if (!call(client, headers)) return state.SkipWithError("call failed");
            double took = millis_since(start);
            double at = std::chrono::duration<double>(start - since).count();
            (at >= 4.5 && at <= 6.5 ? around : others).push_back(took);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    state.counters["p50_ms"] = quantile(others, 0.5);
    state.counters["max_ms"] = quantile(others, 1.0);
    state.counters["timeout_p50_ms"] = quantile(around, 0.5);
    state.counters["timeout_p99_ms"] = quantile(around, 0.99);
    state.counters["timeout_max_ms"] = quantile(around, 1.0);
}
BENCHMARK(ImmediateCommandWhileHeldHeadsTimeOut)->Unit(benchmark::kMillisecond)->Iterations(3);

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
