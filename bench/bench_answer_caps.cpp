// Memory of the calls that read what a server sends: a model answering a gigabyte, a gzip bomb
// (about a megabyte that decodes to a gigabyte) and a link-check target of the same size. Each
// model call must fail with the cap's text and each link check must decide by the status alone,
// while the peak resident memory of the whole process (fake servers included) stays far below
// what the answers would take. The peak is VmHWM of /proc/self/status, reset before each case.
//
// Counters: peak_MB is VmHWM after the call, start_MB the resident memory when it began.

#include "ai/chat.h"
#include "fakes/fake_server.h"
#include "fakes/gzip.h"
#include "fakes/temp_folder.h"
#include "generation/article_run.h"
#include "generation/pipeline_run.h"
#include "generation/step_runner.h"
#include "store/startup.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr size_t k_gib = size_t{1} << 30;
constexpr double k_memory_goal_mb = 200;
const std::string k_model_cap_text = "The answer of 127.0.0.1 is larger than 32 MiB.";

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// Writing 5 to clear_refs sets the peak back to the present resident size.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Peak {
    double start_mb;
    double peak_mb;
};

template <typename Call> Peak measure(Call&& call) {
    reset_peak();
    const double start = static_cast<double>(status_kb("VmRSS")) / 1024;
    call();
    return Peak{start, static_cast<double>(status_kb("VmHWM")) / 1024};
}

void report(benchmark::State& state, const Peak& peak, const std::string& outcome,
            bool as_expected) {
    state.counters["start_MB"] = peak.start_mb;
    state.counters["peak_MB"] = peak.peak_mb;
    state.SetLabel(outcome);
    if (!as_expected)
        state.SkipWithError(("unexpected outcome: " + outcome).c_str());
    else if (peak.peak_mb >= k_memory_goal_mb)
        state.SkipWithError(("peak resident memory over 200 MB: " + outcome).c_str());
}

// A gigabyte that is never held: the fake makes it 64 KiB at a time.
qv::StreamedAnswer gigabyte_of(char fill, std::string head = {}) {
    return qv::StreamedAnswer{200, {}, k_gib, [head, fill](size_t offset) {
                                  if (offset < head.size()) return head.substr(offset);
                                  return std::string(64 * 1024, fill);
                              }};
}

const std::string& gzip_bomb() {
    static const std::string bomb = qv::testing::gzip_zeros(k_gib);
    return bomb;
}

qv::FakeAnswer gzip_bomb_answer() {
    return qv::FakeAnswer{200, {{"Content-Encoding", "gzip"}}, gzip_bomb(), {}};
}

void model_call(benchmark::State& state, bool bomb) {
    qv::FakeServer model;
    if (bomb)
        model.on("POST", "/v1/messages", gzip_bomb_answer());
    else
        model.stream("POST", "/v1/messages",
                     gigabyte_of('x', R"({"content":[{"type":"text","text":")"));
    const qv::ProviderConfig config{"anthropic", "sk-bench", "claude-bench", model.base_url()};
    for (auto _ : state) {
        std::string outcome;
        const Peak peak = measure([&] {
            auto answer = qv::chat_completion(config, qv::ChatClient{}, "system", "user", 0.7,
                                              qv::ChatMode::Text);
            outcome = answer.ok() ? "answered " + std::to_string(answer->size()) + " bytes"
                                  : answer.error();
        });
        report(state, peak, outcome, outcome == k_model_cap_text);
    }
}

void BM_ModelAnswerOfOneGigabyte(benchmark::State& state) {
    model_call(state, false);
}
void BM_ModelAnswerGzipBomb(benchmark::State& state) {
    model_call(state, true);
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "bench_answer_caps: %s\n", what);
    std::abort();
}

// The validate_links step of a brief whose article links to one page on the fake. The page
// refuses HEAD, so the check asks with a GET, which meets the gigabyte.
void link_check(benchmark::State& state, bool bomb) {
    qv::testing::TempFolder folder;
    qv::FakeServer web;
    web.on("HEAD", "/page", qv::FakeAnswer{405, {}, "", {}});
    if (bomb)
        web.on("GET", "/page", gzip_bomb_answer());
    else
        web.stream("GET", "/page", gigabyte_of('x', "<html><body><p>"));
    // The page stands for an outside address; the fake listens on 127.0.0.1.
    ::setenv("QUORVANE_ALLOW_LOOPBACK_FETCH", "1", 1);
    auto opened = qv::open_store(folder.path());
    check(opened.ok(), "the store did not open");
    std::shared_ptr<qv::Db> db = *opened;
    int64_t brief = 0;
    {
        auto held = db->lock();
        check(qv::set_setting(held, "anthropic_api_key", "sk-ant-bench").ok(), "settings");
        check(qv::execute(held, "INSERT INTO sites (name, domain, language) VALUES ('Site', "
                                "'example.com', 'en')")
                  .ok(),
              "site");
        check(qv::execute(held, "INSERT INTO briefs (site_id, title, focus_keyword) VALUES (1, "
                                "'Coffee grinders', 'best coffee grinder')")
                  .ok(),
              "brief");
        brief = qv::query_int(held, "SELECT last_insert_rowid()").value().value_or(0);
    }
    auto input = qv::load_brief_run_input(*db, qv::BriefId(brief), std::nullopt);
    check(input.ok(), "no run input");
    const qv::RunContext context = qv::make_run_context(*input);
    const std::string target = web.base_url() + "/page";
    const qv::Step step{"validate_links", "validate_links", "", true, qv::Json::object()};
    for (auto _ : state) {
        qv::RunState run;
        run.article = {{"content", "<p><a href=\"" + target + "\">the page</a></p>"}};
        std::string outcome;
        const Peak peak = measure([&] {
            auto done = qv::run_step(step, context, run);
            outcome = !done.ok() ? done.error()
                      : run.article["content"].get<std::string>().find("href") != std::string::npos
                          ? "link kept"
                          : "link dropped";
        });
        report(state, peak, outcome, outcome == "link kept");
    }
    ::unsetenv("QUORVANE_ALLOW_LOOPBACK_FETCH");
}

void BM_LinkCheckOfOneGigabytePage(benchmark::State& state) {
    link_check(state, false);
}
void BM_LinkCheckOfGzipBomb(benchmark::State& state) {
    link_check(state, true);
}

BENCHMARK(BM_ModelAnswerOfOneGigabyte)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelAnswerGzipBomb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkCheckOfOneGigabytePage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LinkCheckOfGzipBomb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
