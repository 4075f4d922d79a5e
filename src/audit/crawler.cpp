#include "audit/crawler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "audit/audit_fetch.h"
#include "audit/discovery.h"
#include "audit/link_graph.h"
#include "audit/page_analysis.h"
#include "audit/scans.h"
#include "audit/url_rules.h"
#include "platform/url.h"
#include "store/store.h"

namespace qv {

namespace {

// The record of one fetched page: analysed when it answered 200 with HTML (or no content type),
// with the fetch's own fields over whatever the analysis put there.
RoastPage page_record(const std::string& address, AuditFetch fetch, std::string_view site_host) {
    RoastPage page;
    if (fetch.status == 200 &&
        (fetch.content_type.empty() || fetch.content_type.find("html") != std::string::npos))
        page = analyse_page_html(fetch.html, fetch.final_url, site_host);
    page.url = address;
    page.final_url = std::move(fetch.final_url);
    page.status = fetch.status;
    page.redirects = fetch.redirects;
    page.ttfb_ms = fetch.ttfb_ms;
    page.load_ms = fetch.load_ms;
    page.html_bytes = fetch.html_bytes;
    page.cache_control = std::move(fetch.cache_control);
    page.x_robots_tag = std::move(fetch.x_robots_tag);
    page.fetch_error = std::move(fetch.fetch_error);
    return page;
}

// Writes the crawl's progress lines in order on a thread of its own, so that the page reads do
// not wait for the database's commits. The view reads the progress every few seconds, so after
// a commit the lines of the next 100 ms wait and share one. finish() returns once every posted
// line is stored.
class ProgressWriter {
public:
    static constexpr std::chrono::milliseconds k_commit_pause{100};

    ProgressWriter(Db& db, int64_t scan_id)
        : db_(db), scan_id_(scan_id), thread_([this] { run(); }) {}
    ~ProgressWriter() { finish(); }
    ProgressWriter(const ProgressWriter&) = delete;
    ProgressWriter& operator=(const ProgressWriter&) = delete;

    void post(std::string stage, int64_t pct) {
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(std::move(stage), pct);
        }
        wake_.notify_one();
    }
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !lines_.empty(); });
            if (lines_.empty()) return;
            std::deque<std::pair<std::string, int64_t>> batch;
            batch.swap(lines_);
            lock.unlock();
            store(batch);
            lock.lock();
            wake_.wait_for(lock, k_commit_pause, [this] { return closing_; });
        }
    }

    // Every line is written, in order; lines that piled up while the last commit ran share one.
    void store(const std::deque<std::pair<std::string, int64_t>>& batch) {
        auto guard = db_.lock();
        (void)in_transaction(guard, [&](Db::Locked& held) -> Result<void> {
            for (const auto& [stage, pct] : batch) set_scan_progress(held, scan_id_, stage, pct);
            return Ok();
        });
    }

    Db& db_;
    int64_t scan_id_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, int64_t>> lines_;
    bool closing_ = false;
    std::thread thread_;
};

} // namespace

Result<CrawlOutcome> crawl_site(Db& db, int64_t scan_id, const RoastOptions& options) {
    const std::string site_host = url_host(options.url);
    if (site_host.empty()) return Error("That does not look like a web address");
    set_scan_progress(db, scan_id, "Finding the pages of the website", 2);

    CrawlOutcome out;
    const AuditClient discovery = discovery_client();
    out.facts = discover_site_pages(discovery, options.url, site_host);
    const std::vector<std::string> chosen =
        select_crawl_urls(out.facts.sitemap_urls, options.url, options);

    AuditFetch probe = fetch_audit_page(discovery, options.url);
    if (probe.status == 0)
        return Error("Could not reach " + options.url + ": " + probe.fetch_error);
    out.home_compression = probe_home_compression(probe_client(), options.url);

    const size_t total = chosen.size();
    size_t done = 0;
    out.pages.reserve(total);
    // A page keeps its links to the chosen pages, and a few others in case one of them names
    // where a chosen page redirects; once every final address is known only those stay.
    std::unordered_set<std::string> crawled;
    for (const std::string& address : chosen) crawled.insert(url_compare_form(address));
    ProgressWriter progress(db, scan_id);
    // Pages are analysed on the fetch's hand-off threads, several at once, while the other
    // fetches go on; the count and the progress lines take turns, in completion order. Each page
    // takes the place of its address among the chosen ones, so that the report lists pages (and
    // the samples of each finding) in the same order on every run, however the fetches end.
    std::vector<std::optional<RoastPage>> placed(total);
    std::mutex collected;
    fetch_audit_pages(page_client(), chosen, [&](size_t position, AuditFetch fetch) {
        // A page whose analysis stops abnormally leaves no record; it still counts as done.
        std::optional<RoastPage> page;
        try {
            page = page_record(chosen[position], std::move(fetch), site_host);
            bound_page_links(*page, crawled, k_other_links_kept);
        } catch (const std::exception&) {
            page.reset();
        }
        std::lock_guard lock(collected);
        placed[position] = std::move(page);
        ++done;
        if (done % 10 == 0 || done == total)
            progress.post("Reading pages " + std::to_string(done) + "/" + std::to_string(total),
                          static_cast<int64_t>(5 + (40 * done) / std::max<size_t>(total, 1)));
    });
    progress.finish();
    for (std::optional<RoastPage>& page : placed)
        if (page) out.pages.push_back(std::move(*page));
    placed.clear();
    for (const RoastPage& page : out.pages) crawled.insert(url_compare_form(page.final_url));
    for (RoastPage& page : out.pages) bound_page_links(page, crawled, 0);
    return out;
}

} // namespace qv
