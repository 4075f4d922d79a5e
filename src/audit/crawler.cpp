#include "audit/crawler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "audit/discovery.h"
#include "audit/link_graph.h"
#include "audit/page_analysis.h"
#include "audit/scans.h"
#include "audit/url_rules.h"
#include "platform/ascii.h"
#include "platform/url.h"
#include "platform/utf8.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_refused_address = "Only http and https addresses can be fetched";

using SteadyClock = std::chrono::steady_clock;

uint64_t elapsed_ms(SteadyClock::time_point since) {
    auto d = SteadyClock::now() - since;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The address as it is requested: parsed first, absolute http or https only. None refuses it.
std::optional<std::string> request_address(std::string_view address) {
    auto url = parse_url(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    if (url->hostname().empty()) return std::nullopt;
    return url->href();
}

// A GET of `address` (a request_address) with the client's settings. The body is kept as it
// arrives, never decoded, and a failure keeps the HTTP library's own text: the audit stores both.
// The whole exchange's time-out bounds the connection too.
HttpRequest audit_http_request(const AuditClient& client, std::string address) {
    HttpRequest request;
    request.url = std::move(address);
    request.timeout = client.timeout;
    request.connect_timeout = std::chrono::milliseconds(0);
    request.max_redirects = client.max_redirects;
    request.user_agent = client.user_agent;
    request.max_body_bytes = client.body_kept;
    request.on_overflow = client.stop_when_full ? BodyOverflow::Truncate : BodyOverflow::Count;
    request.decode_body = false;
    request.error_text = TransportErrorText::Library;
    // Owners audit their staging sites, on private and loopback hosts.
    request.origin = AddressOrigin::Configured;
    return request;
}

uint64_t ttfb_ms_of(const HttpResponse& response) {
    const auto us = response.time_to_first_byte.count();
    return us > 0 ? static_cast<uint64_t>(us) / 1000 : 0;
}

bool header_byte_ok(unsigned char c) {
    return c == '\t' || (c >= 0x21 && c <= 0x7e) || c == ' ';
}

// One page fetch moving through its redirects.
struct PageHops {
    std::string current;
    uint8_t redirects = 0;
    SteadyClock::time_point started;
};

AuditFetch failed_fetch(const PageHops& hops, std::string error) {
    AuditFetch f;
    f.final_url = hops.current;
    f.redirects = hops.redirects;
    f.load_ms = elapsed_ms(hops.started);
    f.fetch_error = std::move(error);
    return f;
}

AuditFetch answered_fetch(const PageHops& hops, const HttpResponse& answer) {
    AuditFetch f;
    f.final_url = hops.current;
    f.status = static_cast<uint16_t>(std::clamp(answer.status, 0, 65535));
    f.redirects = hops.redirects;
    f.ttfb_ms = ttfb_ms_of(answer);
    f.cache_control = audit_header(answer.headers, "cache-control");
    f.x_robots_tag = audit_header(answer.headers, "x-robots-tag");
    f.content_type = audit_header(answer.headers, "content-type");
    f.html_bytes = answer.body_bytes;
    f.html = valid_utf8(answer.body);
    f.load_ms = elapsed_ms(hops.started);
    return f;
}

// The next address of a redirect answer, or none when this answer is the final one.
std::optional<std::string> redirect_target(const PageHops& hops, const HttpResponse& answer) {
    constexpr uint8_t k_max_redirects = 6;
    if (answer.status < 300 || answer.status > 399 || hops.redirects >= k_max_redirects)
        return std::nullopt;
    std::optional<std::string_view> location;
    for (const auto& [name, value] : answer.headers)
        if (equals_ignoring_ascii_case(name, "location")) {
            location = value;
            break;
        }
    if (!location) return std::nullopt;
    for (unsigned char c : *location)
        if (!header_byte_ok(c)) return std::nullopt;
    auto base = parse_url(hops.current);
    if (!base) return std::nullopt;
    auto target = parse_url(*location, &*base);
    if (!target) return std::nullopt;
    return target->href();
}

} // namespace

AuditClient discovery_client() {
    AuditClient c;
    c.max_redirects = 5;
    c.timeout = std::chrono::seconds(20);
    c.user_agent = std::string(k_audit_user_agent);
    c.body_kept = k_discovery_body_kept;
    c.stop_when_full = true;
    return c;
}

AuditClient probe_client() {
    AuditClient c;
    c.max_redirects = 5;
    c.timeout = std::chrono::seconds(15);
    c.body_kept = 0;
    return c;
}

AuditClient page_client() {
    AuditClient c;
    c.user_agent = std::string(k_audit_user_agent);
    return c;
}

std::string audit_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [n, value] : headers) {
        if (!equals_ignoring_ascii_case(n, name)) continue;
        for (unsigned char c : value)
            if (!header_byte_ok(c)) return "";
        return value;
    }
    return "";
}

namespace {

AuditResponse perform_request(const AuditClient& client, std::string_view address,
                              const HttpHeaders& headers, bool read_body,
                              const std::function<bool(std::string_view)>* stream) {
    AuditResponse response;
    response.final_url = std::string(address);
    auto target = request_address(address);
    if (!target) {
        response.error = std::string(k_refused_address);
        return response;
    }
    HttpRequest request = audit_http_request(client, std::move(*target));
    request.headers = headers;
    request.stop_at_body = !read_body;
    if (stream) {
        request.on_body_piece = [stream](const HttpResponse&, std::string_view piece) {
            return (*stream)(piece);
        };
        request.stop_keeps_answer = true;
    }
    Result<HttpResponse> answer = http_send(request);
    if (!answer.ok()) {
        response.error = answer.error();
        return response;
    }
    response.status = answer->status;
    response.headers = std::move(answer->headers);
    response.body = std::move(answer->body);
    response.body_bytes = answer->body_bytes;
    response.ttfb_ms = ttfb_ms_of(*answer);
    response.final_url = std::move(answer->final_url);
    return response;
}

} // namespace

AuditResponse audit_request(const AuditClient& client, std::string_view address,
                            const HttpHeaders& headers, bool read_body) {
    return perform_request(client, address, headers, read_body, nullptr);
}

AuditResponse audit_request_streamed(const AuditClient& client, std::string_view address,
                                     const std::function<bool(std::string_view)>& on_body) {
    return perform_request(client, address, {}, true, &on_body);
}

AuditFetch fetch_audit_page(const AuditClient& client, std::string_view address) {
    AuditFetch out;
    fetch_audit_pages(client, {std::string(address)},
                      [&](size_t, AuditFetch fetch) { out = std::move(fetch); });
    return out;
}

void fetch_audit_pages(const AuditClient& client, const std::vector<std::string>& addresses,
                       const std::function<void(size_t, AuditFetch)>& on_fetched,
                       size_t in_flight) {
    // The fetches under way, by position: each redirect hop is requested and recorded here.
    std::unordered_map<size_t, PageHops> under_way;
    size_t next = 0;
    // A refused address ends its fetch at once, as a failed request, in the order the fetches
    // start.
    auto supply = [&]() -> std::optional<TaggedRequest> {
        while (next < addresses.size()) {
            const size_t position = next++;
            PageHops hops{addresses[position], 0, SteadyClock::now()};
            auto target = request_address(hops.current);
            if (!target) {
                on_fetched(position, failed_fetch(hops, std::string(k_refused_address)));
                continue;
            }
            under_way.emplace(position, std::move(hops));
            return TaggedRequest{position, audit_http_request(client, std::move(*target))};
        }
        return std::nullopt;
    };
    auto ended = [&](size_t position, Result<HttpResponse> outcome) -> std::optional<HttpRequest> {
        auto it = under_way.find(position);
        if (it == under_way.end()) return std::nullopt;
        PageHops& hops = it->second;
        std::optional<AuditFetch> fetch;
        if (!outcome.ok()) {
            fetch = failed_fetch(hops, outcome.error());
        } else if (auto next_hop = redirect_target(hops, *outcome)) {
            hops.current = std::move(*next_hop);
            ++hops.redirects;
            if (auto target = request_address(hops.current))
                return audit_http_request(client, std::move(*target));
            fetch = failed_fetch(hops, std::string(k_refused_address));
        } else {
            fetch = answered_fetch(hops, *outcome);
        }
        under_way.erase(it);
        on_fetched(position, std::move(*fetch));
        return std::nullopt;
    };
    http_send_many(AddressOrigin::Configured, std::max<size_t>(in_flight, 1), supply, ended);
}

uint8_t probe_home_compression(const AuditClient& client, std::string_view address) {
    AuditResponse r = audit_request(client, address, {{"Accept-Encoding", "gzip, br"}}, false);
    if (!r.error.empty()) return 2;
    for (const auto& [name, value] : r.headers)
        if (equals_ignoring_ascii_case(name, "content-encoding")) return 1;
    return 0;
}

namespace {

// The record of one fetched page: analysed when it answered 200 with HTML (or no content type),
// with the fetch's own fields over whatever the analysis put there.
RoastPage page_record(const std::string& address, AuditFetch fetch, std::string_view site_host,
                      const RoastPatterns& patterns) {
    RoastPage page;
    if (fetch.status == 200 &&
        (fetch.content_type.empty() || fetch.content_type.find("html") != std::string::npos))
        page = analyse_page_html(fetch.html, fetch.final_url, site_host, patterns);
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
// not wait for the database's commits. finish() returns once every posted line is stored.
class ProgressWriter {
public:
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

    // The patterns are thread-safe and the same for every page, so one compiled set serves the
    // whole crawl.
    const RoastPatterns patterns = compile_roast_patterns();
    const size_t total = chosen.size();
    size_t done = 0;
    out.pages.reserve(total);
    // A page keeps its links to the chosen pages, and a few others in case one of them names
    // where a chosen page redirects; once every final address is known only those stay.
    std::unordered_set<std::string> crawled;
    for (const std::string& address : chosen) crawled.insert(url_compare_form(address));
    ProgressWriter progress(db, scan_id);
    fetch_audit_pages(page_client(), chosen, [&](size_t position, AuditFetch fetch) {
        // A page whose analysis stops abnormally leaves no record; it still counts as done.
        try {
            RoastPage page = page_record(chosen[position], std::move(fetch), site_host, patterns);
            bound_page_links(page, crawled, k_other_links_kept);
            out.pages.push_back(std::move(page));
        } catch (const std::exception&) {
        }
        ++done;
        if (done % 10 == 0 || done == total)
            progress.post("Reading pages " + std::to_string(done) + "/" + std::to_string(total),
                          static_cast<int64_t>(5 + (40 * done) / std::max<size_t>(total, 1)));
    });
    progress.finish();
    for (const RoastPage& page : out.pages) crawled.insert(url_compare_form(page.final_url));
    for (RoastPage& page : out.pages) bound_page_links(page, crawled, 0);
    return out;
}

} // namespace qv
