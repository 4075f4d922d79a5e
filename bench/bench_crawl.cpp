// The audit's crawl of a 1,000-page site served by nginx on loopback, with the AI stages off:
// discovery, the two home probes, every page fetched six at a time and analysed. The whole run
// (link graph, checks and scores added) is timed too. On the same site in the same program,
// `wget --mirror` and `linkchecker` are timed as references ("wget_s", "linkchecker_s").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audit/audit_site.h"
#include "audit/crawler.h"
#include "audit/nginx_site.h"
#include "audit/page_analysis.h"
#include "audit/scans.h"
#include "bench_fixture.h"
#include "store/startup.h"
#include "store/store.h"

namespace {

constexpr size_t k_pages = 1000;

struct Fixture {
    qv::bench::BenchFolder folder{"crawl"};
    std::shared_ptr<qv::Db> db;
    qv::test_support::NginxSite site{qv::test_support::audit_site_config(), 2};
    qv::RoastOptions options;
    int64_t scan_id = 0;

    Fixture() {
        auto opened = qv::open_store(folder.path(), qv::system_clock(), qv::OpenHooks{});
        if (!opened.ok()) std::abort();
        db = *opened;
        qv::test_support::write_audit_site(site, k_pages);
        site.start();
        // Every category but speed, which asks Google; no AI key is stored, so no AI stage runs.
        options = qv::read_roast_options(
            std::nullopt, site.base_url(),
            {{"checks", {"technical", "onpage", "content", "links", "cannibalization"}},
             {"max_pages", 800}});
        options.max_pages = k_pages; // beyond the form's limit, to read the whole site
        auto held = db->lock();
        (void)qv::execute(held, "INSERT INTO roast_scans (url) VALUES (?1)", {options.url});
        scan_id = qv::query_int(held, "SELECT last_insert_rowid()").value().value_or(0);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Crawl_Ours(benchmark::State& state) {
    Fixture& f = fixture();
    size_t pages = 0;
    for (auto _ : state) {
        auto crawl = qv::crawl_site(*f.db, f.scan_id, f.options);
        if (!crawl.ok()) {
            state.SkipWithError(crawl.error().c_str());
            return;
        }
        pages += crawl->pages.size();
        benchmark::DoNotOptimize(crawl->pages.data());
    }
    state.counters["pages"] = static_cast<double>(pages) / state.iterations();
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Crawl_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The page reads alone: the chosen addresses fetched six at a time and analysed, without the
// discovery, the probes and the progress lines (each one a database commit).
void BM_PageReads_Ours(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::string> addresses = {f.site.base_url()};
    for (size_t i = 1; i <= k_pages - 5; ++i)
        addresses.push_back(f.site.base_url() + "/p" + std::to_string(i) + ".html");
    for (const char* path : {"/missing-a.html", "/missing-b.html", "/old-1.html", "/old-2.html"})
        addresses.push_back(f.site.base_url() + path);
    const qv::RoastPatterns patterns = qv::compile_roast_patterns();
    size_t pages = 0;
    for (auto _ : state) {
        std::vector<qv::RoastPage> read;
        qv::fetch_audit_pages(qv::page_client(), addresses, [&](size_t, qv::AuditFetch fetch) {
            read.push_back(
                qv::analyse_page_html(fetch.html, fetch.final_url, "127.0.0.1", patterns));
        });
        pages += read.size();
        benchmark::DoNotOptimize(read.data());
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageReads_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_WholeRun_Ours(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto result = qv::run_site_audit(*f.db, f.scan_id, f.options);
        if (!result.ok()) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(result->size());
    }
    state.counters["pages_per_s"] = benchmark::Counter(
        static_cast<double>(k_pages * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeRun_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Seconds that `command` took; the program's output is discarded.
double timed_command(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    (void)status;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WgetMirror(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        qv::bench::BenchFolder into("wget");
        double s = timed_command("wget --mirror --no-verbose -e robots=off -P '" +
                                 into.path().string() + "' '" + f.site.base_url() + "/'");
        state.SetIterationTime(s);
        state.counters["wget_s"] = s;
        state.counters["pages_per_s"] = static_cast<double>(k_pages) / s;
    }
}
BENCHMARK(BM_WgetMirror)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_Linkchecker(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        double s = timed_command("linkchecker --no-status '" + f.site.base_url() + "/'");
        state.SetIterationTime(s);
        state.counters["linkchecker_s"] = s;
        state.counters["pages_per_s"] = static_cast<double>(k_pages) / s;
    }
}
BENCHMARK(BM_Linkchecker)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
