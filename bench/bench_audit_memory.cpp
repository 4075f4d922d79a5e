// The program's resident memory around one site audit, started with roast_start and followed
// with roast_get as the audits view does, against hostile sites served by nginx on loopback:
//
// - ManyLinks/N: N pages read, each a 2.5 MB page of 100,000 internal links, on a site whose
//   sitemap lists all 100,000 linked pages (goal for 200 pages: under 300 MB at the peak and
//   under 60 MB after the run);
// - SitemapBomb/N/onhost: a sitemap index naming N sitemaps of 50 MB each, full of tiny <loc>
//   entries: off the site's host (onhost 0) or distinct pages of the site (onhost 1) (goal for
//   eight: under 200 MB at the peak).
//
// Counters: idle_MB before the scan starts, peak_MB (VmHWM of the program: its largest resident
// size since it started), done_MB as the scan reads done and after_1s_MB a second later.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audit/nginx_site.h"
#include "platform/json.h"
#include "program_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double status_mb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    return -1;
}

// One scan of `site` in a fresh program, its memory figures in the counters.
void measure_scan(benchmark::State& state, const qv::test_support::NginxSite& site,
                  uint64_t max_pages) {
    fs::path data =
        fs::temp_directory_path() / ("qv-bench-audit-memory-" + std::to_string(getpid()));
    fs::remove_all(data);
    setenv("QUORVANE_API_URL", "http://127.0.0.1:9", 1);
    std::string error;
    auto program = qv::bench::start_program(data, error);
    if (!program) return state.SkipWithError(error.c_str());
    const pid_t pid = program->pid;
    const httplib::Headers headers = {{"Authorization", "Bearer " + program->token}};
    httplib::Client client("127.0.0.1", program->port);
    client.set_read_timeout(60, 0);
    auto call = [&](const std::string& command, const qv::Json& args) -> std::optional<qv::Json> {
        auto answered =
            client.Post("/api/invoke/" + command, headers, qv::json_dump(args), "application/json");
        if (!answered || answered->status != 200) return std::nullopt;
        auto parsed = qv::parse_json(answered->body);
        if (!parsed.ok()) return std::nullopt;
        return std::move(parsed).value();
    };

    double idle = 0, done = 0, after_1s = 0;
    std::string status;
    for (auto _ : state) {
        std::this_thread::sleep_for(500ms); // start-up work settles
        idle = status_mb(pid, "VmRSS");
        const auto start = Clock::now();
        // Every category but speed, which asks Google; no AI key is stored.
        auto id =
            call("roast_start",
                 {{"siteId", nullptr},
                  {"url", site.base_url()},
                  {"options",
                   {{"checks", {"technical", "onpage", "content", "links", "cannibalization"}},
                    {"max_pages", max_pages}}}});
        if (!id) break;
        while (Clock::now() - start < 300s) {
            auto scan = call("roast_get", {{"id", *id}});
            if (!scan) break;
            status = scan->value("status", "");
            if (status != "running") break;
            std::this_thread::sleep_for(20ms);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        done = status_mb(pid, "VmRSS");
        std::this_thread::sleep_for(1s);
        after_1s = status_mb(pid, "VmRSS");
    }
    state.counters["idle_MB"] = idle;
    state.counters["peak_MB"] = status_mb(pid, "VmHWM");
    state.counters["done_MB"] = done;
    state.counters["after_1s_MB"] = after_1s;
    program->stop();
    fs::remove_all(data);
    if (status != "done") state.SkipWithError(("the scan ended as '" + status + "'").c_str());
}

// Every /p/N answers the same 2.5 MB page of 100,000 links; the sitemap lists every linked page.
void ManyLinks(benchmark::State& state) {
    constexpr int k_links = 100'000;
    qv::test_support::NginxSite site(
        "    location /p/ { default_type text/html; try_files /page.html =404; }\n");
    std::string page = "<!DOCTYPE html><html lang=\"en\"><head><title>A page of links</title>"
                       "</head><body><h1>Links</h1><p>";
    for (int i = 0; i < k_links; ++i) page += "<a href=\"/p/" + std::to_string(i) + "\">p</a>\n";
    page += "</p></body></html>";
    std::string sitemap = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset>";
    for (int i = 0; i < k_links; ++i)
        sitemap += "<url><loc>" + site.base_url() + "/p/" + std::to_string(i) + "</loc></url>\n";
    sitemap += "</urlset>\n";
    site.write("page.html", page);
    site.write("index.html", page);
    site.write("sitemap.xml", sitemap);
    site.write("robots.txt", "User-agent: *\nSitemap: " + site.base_url() + "/sitemap.xml\n");
    site.start();
    state.counters["page_MB"] = static_cast<double>(page.size()) / (1 << 20);
    measure_scan(state, site, static_cast<uint64_t>(state.range(0)));
}
BENCHMARK(ManyLinks)
    ->Arg(50)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void SitemapBomb(benchmark::State& state) {
    const int sitemaps = static_cast<int>(state.range(0));
    const bool on_host = state.range(1) != 0;
    qv::test_support::NginxSite site(
        "    location ~ ^/bomb-[0-9]+\\.xml$ { try_files /bomb.xml =404; }\n");
    std::string index = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sitemapindex>";
    for (int i = 0; i < sitemaps; ++i)
        index += "<sitemap><loc>" + site.base_url() + "/bomb-" + std::to_string(i) +
                 ".xml</loc></sitemap>\n";
    index += "</sitemapindex>\n";
    constexpr size_t k_bomb_bytes = 50u << 20;
    std::string bomb = "<urlset>";
    bomb.reserve(k_bomb_bytes + 64);
    const std::string prefix = on_host ? "<loc>" + site.base_url() + "/" : "<loc>";
    for (uint64_t i = 0; bomb.size() < k_bomb_bytes; ++i)
        bomb += prefix + std::to_string(i) + "</loc>";
    bomb += "</urlset>";
    site.write("bomb.xml", bomb);
    site.write("sitemap.xml", index);
    site.write("index.html", "<html><head><title>Home</title></head><body>Home</body></html>");
    site.write("robots.txt", "User-agent: *\nSitemap: " + site.base_url() + "/sitemap.xml\n");
    site.start();
    measure_scan(state, site, 50);
}
BENCHMARK(SitemapBomb)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
