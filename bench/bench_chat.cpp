// Latency of a short model call while ten long ones are in flight. Every call consults the
// process-wide quirk memory; if a lock were held across a request, the short call would wait
// for the slow ones and its latency would jump from milliseconds to the slow answer's delay.

#include "ai/chat.h"

#include "fakes/fake_server.h"
#include "platform/json.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int k_slow_calls = 10;
constexpr auto k_slow_answer = 2s;

std::string answer_body() {
    return qv::json_dump(
        qv::Json{{"content", qv::Json::array({{{"type", "text"}, {"text", "done"}}})}});
}

// A provider whose "slow" model takes k_slow_answer to answer and every other model answers at
// once; `slow_calls` threads keep calling the slow model until the benchmark ends.
class SlowProvider {
public:
    explicit SlowProvider(int slow_calls) {
        fake_.on("POST", "/v1/messages", [](const qv::RecordedRequest& request) {
            auto body = qv::parse_json(request.body);
            bool slow = body.ok() && (*body)["model"] == "slow";
            return qv::FakeAnswer{200, {}, answer_body(), slow ? k_slow_answer : 0ms};
        });
        for (int i = 0; i < slow_calls; ++i) {
            callers_.emplace_back([this] {
                qv::ChatClient client;
                while (!stop_) {
                    auto r = qv::chat_completion(config("slow"), client, "system", "user", 0.7,
                                                 qv::ChatMode::Text);
                    if (r.ok()) ++slow_answers_;
                }
            });
        }
        // Let every slow call get its request in before measuring.
        fake_.wait_for_requests(static_cast<size_t>(slow_calls), 10s);
    }
    ~SlowProvider() {
        stop_ = true;
        for (auto& t : callers_) t.join();
    }

    qv::ProviderConfig config(const char* model) const {
        return qv::ProviderConfig{"anthropic", "sk-bench", model, fake_.base_url()};
    }
    int slow_answers() const { return slow_answers_; }

private:
    qv::FakeServer fake_;
    std::atomic<bool> stop_{false};
    std::atomic<int> slow_answers_{0};
    std::vector<std::thread> callers_;
};

void run_short_call(benchmark::State& state, int slow_calls) {
    SlowProvider provider(slow_calls);
    qv::ChatClient client;
    const qv::ProviderConfig fast = provider.config("fast");
    const int slow_before = provider.slow_answers();
    double slowest_ms = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto r = qv::chat_completion(fast, client, "system", "user", 0.7, qv::ChatMode::Text);
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (!r.ok()) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
        slowest_ms = std::max(slowest_ms, took.count());
    }
    state.counters["slow_in_flight"] = slow_calls;
    // Slow answers that arrived while the short calls ran: the load was really there.
    state.counters["slow_answered"] = provider.slow_answers() - slow_before;
    state.counters["slowest_short_ms"] = slowest_ms;
}

void BM_ShortChatCall_Alone(benchmark::State& state) {
    run_short_call(state, 0);
}
void BM_ShortChatCall_WhileTenSlowCallsRun(benchmark::State& state) {
    run_short_call(state, k_slow_calls);
}

BENCHMARK(BM_ShortChatCall_Alone)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ShortChatCall_WhileTenSlowCallsRun)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
