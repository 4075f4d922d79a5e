// The audit's crawl of a 1,000-page site served by nginx on loopback, with the AI stages off:
// discovery, the two home probes, every page fetched six at a time and analysed. The whole run
// (link graph, checks and scores added) is timed too. On the same site in the same program,
// `wget --mirror` and `linkchecker` are timed as references ("wget_s", "linkchecker_s"). The
// last bench takes the whole program's audit and wget in turns on a site of 300-word articles
// (see below).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audit/audit_fetch.h"
#include "audit/audit_site.h"
#include "audit/crawler.h"
#include "audit/nginx_site.h"
#include "audit/page_analysis.h"
#include "audit/scans.h"
#include "bench_fixture.h"
#include "fakes/page_events.h"
#include "program_process.h"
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
    size_t pages = 0;
    for (auto _ : state) {
        std::vector<qv::RoastPage> read;
        std::mutex guard;
        qv::fetch_audit_pages(qv::page_client(), addresses, [&](size_t, qv::AuditFetch fetch) {
            qv::RoastPage page = qv::analyse_page_html(fetch.html, fetch.final_url, "127.0.0.1");
            std::lock_guard lock(guard);
            read.push_back(std::move(page));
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

// A site of 1,000 article pages of 300 words each, drawn from a vocabulary of syllables with
// and without accents by a seeded generator, so that every page takes part in the
// near-duplicate and competing-page checks and most tags hold text outside ASCII;
// every 40th page is a near copy of the page before it. The home page links to every page and
// each page to three others; the sitemap lists them all.
void write_content_site(const qv::test_support::NginxSite& site, size_t pages) {
    std::mt19937 random(20240611);
    std::vector<std::string> vocabulary;
    // Syllables of the languages the owner writes in, accents included, so that titles,
    // descriptions, alt texts and body words are mostly not ASCII.
    const char* syllables[] = {"ka",      "lo",      "mi",     "ne",      "ru",      "sa",
                               "ti",      "vo",      "ber",    "dan",     "fel",     "gor",
                               "hin",     "jus",     "kel",    "mor",     "pra",     "qui",
                               "sel",     "tor",     "\u00e9", "\u00e8n", "\u00fcr", "\u00f1o",
                               "\u00e7a", "\u00f8s", "\u00ef", "\u00e1l"};
    for (const char* a : syllables)
        for (const char* b : syllables)
            for (const char* c : {"", "n", "s", "ta"}) vocabulary.push_back(std::string(a) + b + c);
    auto words = [&](size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i)
            out += (i ? " " : "") + vocabulary[random() % vocabulary.size()];
        return out;
    };
    const std::string base = site.base_url();
    std::string home_links, sitemap = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset>";
    std::string previous;
    for (size_t i = 1; i < pages; ++i) {
        const std::string path = "/articles/a" + std::to_string(i) + ".html";
        sitemap += "<url><loc>" + base + path + "</loc></url>\n";
        home_links += "<li><a href=\"" + path + "\">" + std::to_string(i) + "</a></li>";
        std::string text = words(300);
        if (i % 40 == 0 && !previous.empty())
            text = previous.substr(0, previous.rfind(' ', previous.size() - 20)) + " " + words(3);
        previous = text;
        // One picture for all pages, so wget fetches it once.
        std::string body = "<p>" + text + "</p><img src=\"/logo.png\" alt=\"" + words(2) + "\">";
        for (int l = 0; l < 3; ++l)
            body += " <a href=\"/articles/a" + std::to_string(random() % (pages - 1) + 1) +
                    ".html\">more</a>";
        site.write(path, qv::test_support::audit_site_page(
                             "Guide " + std::to_string(i) + ": " + words(4), body));
    }
    sitemap += "</urlset>\n";
    site.write("index.html",
               qv::test_support::audit_site_page("Home", "<ul>" + home_links + "</ul>"));
    site.write("sitemap.xml", sitemap);
    site.write("robots.txt", "User-agent: *\nAllow: /\nSitemap: " + base + "/sitemap.xml\n");
    site.write("logo.png", "\x89PNG\r\n\x1a\n");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One audit in the running program as the audits view runs it: its event stream opened,
// roast_start sent, and roast_get asked on each "data-changed" until the scan is no longer
// running. The last scan row read, or none (and `error` set).
std::optional<qv::Json> run_program_audit(const qv::bench::ProgramProcess& program,
                                          const qv::Json& start_args, std::string& error) {
    qv::PageEvents events(program.port, program.token, "roast");
    if (!events.connected()) {
        error = "the event stream did not open";
        return std::nullopt;
    }
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(60, 0);
    const httplib::Headers headers = {{"Authorization", "Bearer " + program.token}};
    auto call = [&](const std::string& command, const qv::Json& args) -> std::optional<qv::Json> {
        auto answered =
            client.Post("/api/invoke/" + command, headers, qv::json_dump(args), "application/json");
        if (!answered || answered->status != 200) {
            error = command + " failed" + (answered ? ": " + answered->body : std::string());
            return std::nullopt;
        }
        auto parsed = qv::parse_json(answered->body);
        if (!parsed.ok()) {
            error = command + " answered no JSON: " + parsed.error();
            return std::nullopt;
        }
        return std::move(parsed).value();
    };
    auto changes = [](const std::vector<qv::PageEvent>& seen) {
        return std::count_if(seen.begin(), seen.end(),
                             [](const qv::PageEvent& e) { return e.first == "data-changed"; });
    };
    const std::optional<qv::Json> id = call("roast_start", start_args);
    if (!id) return std::nullopt;
    for (std::ptrdiff_t read = 0;;) {
        if (!events.wait_until([&](const auto& seen) { return changes(seen) > read; },
                               std::chrono::seconds(120))) {
            error = "no data-changed arrived";
            return std::nullopt;
        }
        read = changes(events.events());
        std::optional<qv::Json> scan = call("roast_get", {{"id", *id}});
        if (!scan) return std::nullopt;
        if ((*scan)["status"] != "running") return scan;
    }
}

// The whole audit of the 1,000-page content site with the form's page limit (800 pages read),
// beside `wget --mirror` of the same site, taken in turns in the same run. The audit is the
// program as the owner runs it: started on its data folder (made by an earlier start, outside the
// time), the audits view's event stream opened, roast_start sent as the view's form sends it and
// the scan read back on each "data-changed" until it has ended; timed from the start of the
// process to the answer that shows the scan done, as wget is timed from its start to its exit.
// audit_s and wget_s: the medians; startup_s: the median time to the program's address line;
// ratio: audit_s over wget_s (goal: 1/1.3 or less).
void BM_AuditAgainstWget(benchmark::State& state) {
    static qv::test_support::NginxSite site("", 2);
    static bool started = false;
    if (!started) {
        write_content_site(site, k_pages);
        site.start();
        started = true;
    }
    qv::bench::BenchFolder data("crawl-program");
    std::string error;
    if (auto first = qv::bench::start_program(data.path(), error))
        first->stop();
    else
        return state.SkipWithError(error.c_str());
    const qv::Json start_args = {
        {"siteId", nullptr},
        {"url", site.base_url()},
        {"options",
         {{"checks", {"technical", "onpage", "content", "links", "cannibalization"}},
          {"include", qv::Json::array()},
          {"exclude", qv::Json::array()},
          {"max_pages", 800},
          {"budget_usd", 1},
          {"tone", "savage"},
          {"extra_prompt", ""},
          {"pagespeed_key", ""},
          {"lang", "en"}}}};
    std::vector<double> audits, mirrors, startups;
    uint64_t pages = 0, duplicates = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto program = qv::bench::start_program(data.path(), error);
        if (!program) return state.SkipWithError(error.c_str());
        startups.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::optional<qv::Json> scan = run_program_audit(*program, start_args, error);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        program->stop();
        if (!scan) return state.SkipWithError(error.c_str());
        if ((*scan)["status"] != "done")
            return state.SkipWithError(("the scan ended as " + (*scan)["status"].dump()).c_str());
        const qv::Json& result = (*scan)["result"];
        pages = result["pages_crawled"].get<uint64_t>();
        for (const auto& issue : result["issues"])
            if (issue["kind"] == "duplicate_content") duplicates = issue["count"].get<uint64_t>();
        state.SetIterationTime(s);
        audits.push_back(s);
        qv::bench::BenchFolder into("wget");
        mirrors.push_back(timed_command("wget --mirror --no-verbose -e robots=off -P '" +
                                        into.path().string() + "' '" + site.base_url() + "/'"));
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["duplicate_pairs"] = static_cast<double>(duplicates);
    state.counters["audit_s"] = median(audits);
    state.counters["startup_s"] = median(startups);
    state.counters["wget_s"] = median(mirrors);
    state.counters["ratio"] = median(audits) / median(mirrors);
}
BENCHMARK(BM_AuditAgainstWget)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
