// The generation run's own cost: one iteration of generate_article for a brief on the default
// article pipeline, against a local model that answers at once. What is measured is everything
// the program does around the model: loading, the prompt, the step lines, cleaning and storing
// the article, the quality report and the decision. With a model that answers at once, the wall
// time should stay within 1.5 times the CPU time (`wall_per_cpu`): what is left over is waiting,
// for the disk above all. The CPU time is the process's, so the fake's few answers count too.

#include "generation/article_run.h"

#include "fakes/fake_server.h"
#include "fakes/temp_folder.h"
#include "platform/json.h"
#include "store/startup.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// An article of about 1,500 words in twelve sections, as a write step returns it.
std::string article_answer(const std::string& link_base) {
    std::string content = "<p>Finding the best coffee grinder starts with the burr.</p>";
    for (int section = 0; section < 12; ++section) {
        content += "<h2>Section " + std::to_string(section) + " on the best coffee grinder</h2>";
        for (int p = 0; p < 4; ++p)
            content += "<p>A steel burr gives even grounds, so the cup tastes sweet and clean "
                       "every morning. Hand mills are quiet and cheap, while electric ones save "
                       "time. See <a href=\"" +
                       link_base + "/guide\">the guide</a>.</p>";
    }
    const qv::Json article = {
        {"title", "Best Coffee Grinder for Every Kitchen"},
        {"content", content},
        {"meta_title", "Best Coffee Grinder: the buyer's guide for home baristas"},
        {"meta_description", "The best coffee grinder for your kitchen: burr or blade."},
        {"faq_items", {{{"question", "Burr or blade?"}, {"answer", "Burr."}}}}};
    const qv::Json body = {{"content", {{{"type", "text"}, {"text", article.dump()}}}}};
    return body.dump();
}

double process_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "bench_generation_run: %s\n", what);
    std::abort();
}

void BM_GenerateArticleDefaultPipeline(benchmark::State& state) {
    qv::testing::TempFolder folder;
    qv::FakeServer model;
    model.on("POST", "/v1/messages", qv::FakeAnswer{200, {}, article_answer(model.base_url()), {}});
    // The article's outside link leads to the fake as well, and so do the public model addresses
    // that the polish pass calls: nothing of the run leaves this machine.
    model.on("HEAD", "/guide", qv::FakeAnswer{200, {}, "", {}});
    ::setenv("QUORVANE_ANTHROPIC_BASE", model.base_url().c_str(), 1);
    ::setenv("QUORVANE_OPENAI_BASE", model.base_url().c_str(), 1);
    // The article's link is an outside address: the fake on 127.0.0.1 stands for it.
    ::setenv("QUORVANE_ALLOW_LOOPBACK_FETCH", "1", 1);
    auto opened = qv::open_store(folder.path());
    check(opened.ok(), "the store did not open");
    std::shared_ptr<qv::Db> db = *opened;
    qv::BriefId brief;
    {
        auto held = db->lock();
        check(qv::set_setting(held, "anthropic_api_key", "sk-ant-bench").ok(), "settings");
        check(qv::set_setting(held, "anthropic_base_url", model.base_url()).ok(), "settings");
        check(qv::execute(held, "INSERT INTO sites (name, domain, language) VALUES ('Site', "
                                "'example.com', 'en')")
                  .ok(),
              "site");
        check(qv::execute(held, "INSERT INTO briefs (site_id, title, focus_keyword) VALUES (1, "
                                "'Coffee grinders', 'best coffee grinder')")
                  .ok(),
              "brief");
        brief = qv::BriefId(qv::query_int(held, "SELECT last_insert_rowid()").value().value_or(0));
    }
    double wall_ms = 0, cpu_ms = 0;
    for (auto _ : state) {
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_ms();
        auto outcome = qv::generate_article(*db, brief, std::nullopt);
        cpu_ms += process_cpu_ms() - cpu_start;
        wall_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
                .count();
        check(outcome.ok(), "the run failed");
        state.PauseTiming();
        {
            // Every iteration writes a new article for a fresh brief, with a short log.
            auto held = db->lock();
            (void)qv::execute(held, "DELETE FROM articles");
            (void)qv::execute(held, "DELETE FROM logs");
            (void)qv::execute(held, "UPDATE briefs SET status='pending', article_id=NULL");
        }
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wall_ms / runs;
    state.counters["cpu_ms"] = cpu_ms / runs;
    state.counters["wall_per_cpu"] = cpu_ms > 0 ? wall_ms / cpu_ms : 0;
}
BENCHMARK(BM_GenerateArticleDefaultPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
