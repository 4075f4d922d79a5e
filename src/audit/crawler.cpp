#include "audit/crawler.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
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

constexpr const char* k_protocols = "http,https";
constexpr std::string_view k_refused_address = "Only http and https addresses can be fetched";

using SteadyClock = std::chrono::steady_clock;

bool curl_ready() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code == CURLE_OK;
}

uint64_t elapsed_ms(SteadyClock::time_point since) {
    auto d = SteadyClock::now() - since;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The address as libcurl will get it: parsed first, absolute http or https only. None refuses it.
std::optional<std::string> request_address(std::string_view address) {
    auto url = parse_url(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    if (url->hostname().empty()) return std::nullopt;
    return url->href();
}

// What one transfer received. Headers are those of the last answer: each status line starts a
// new set (redirects followed by libcurl, 1xx answers).
struct Sink {
    HttpHeaders headers;
    std::string body;
    uint64_t body_bytes = 0;
    size_t kept_limit = 0;
    bool stop_when_full = false;
    bool stop_at_body = false;
    bool stopped = false; // we ended the transfer ourselves; the answer stands
    // When set, the kept part of the body goes here instead of into `body`.
    const std::function<bool(std::string_view)>* stream = nullptr;

    void reset() {
        headers.clear();
        body.clear();
        body_bytes = 0;
        stopped = false;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        sink->headers.clear();
        return size * count;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return size * count;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    sink->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->stop_at_body && n > 0) {
        sink->stopped = true;
        return 0;
    }
    const uint64_t before = sink->body_bytes;
    sink->body_bytes += n;
    if (sink->stream) {
        if (before < sink->kept_limit) {
            std::string_view piece(data, std::min<uint64_t>(n, sink->kept_limit - before));
            if (!(*sink->stream)(piece)) {
                sink->stopped = true;
                return 0;
            }
        }
    } else if (sink->body.size() < sink->kept_limit) {
        sink->body.append(data, std::min(n, sink->kept_limit - sink->body.size()));
    }
    if (sink->stop_when_full && sink->body_bytes > sink->kept_limit) {
        sink->stopped = true;
        return 0;
    }
    return n;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void set_common(CURL* h, const AuditClient& client, Sink& sink, char* error_buffer) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, k_protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, k_protocols);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
    if (client.max_redirects > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(client.max_redirects));
    }
    if (client.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, client.user_agent->c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    sink.kept_limit = client.body_kept;
    sink.stop_when_full = client.stop_when_full;
}

std::string describe(CURLcode code, const char* error_buffer) {
    std::string text = error_buffer && error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    return text;
}

// The answer's status when the transfer ended with one.
std::optional<int> answered_status(CURL* h, CURLcode code, const Sink& sink) {
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.stopped)) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) return std::nullopt;
    return static_cast<int>(status);
}

uint64_t ttfb_of(CURL* h) {
    curl_off_t us = 0;
    curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &us);
    return us > 0 ? static_cast<uint64_t>(us) / 1000 : 0;
}

bool header_byte_ok(unsigned char c) {
    return c == '\t' || (c >= 0x21 && c <= 0x7e) || c == ' ';
}

// One page fetch moving through its redirects.
struct PageTransfer {
    size_t position = 0;
    std::string current;
    uint8_t redirects = 0;
    SteadyClock::time_point started;
    Easy easy;
    Sink sink;
    char error[CURL_ERROR_SIZE] = {};
};

AuditFetch failed_fetch(const PageTransfer& t, std::string error) {
    AuditFetch f;
    f.final_url = t.current;
    f.redirects = t.redirects;
    f.load_ms = elapsed_ms(t.started);
    f.fetch_error = std::move(error);
    return f;
}

AuditFetch answered_fetch(const PageTransfer& t, int status) {
    AuditFetch f;
    f.final_url = t.current;
    f.status = static_cast<uint16_t>(std::clamp(status, 0, 65535));
    f.redirects = t.redirects;
    f.ttfb_ms = ttfb_of(t.easy.get());
    f.cache_control = audit_header(t.sink.headers, "cache-control");
    f.x_robots_tag = audit_header(t.sink.headers, "x-robots-tag");
    f.content_type = audit_header(t.sink.headers, "content-type");
    f.html_bytes = t.sink.body_bytes;
    f.html = valid_utf8(t.sink.body);
    f.load_ms = elapsed_ms(t.started);
    return f;
}

// The next address of a redirect answer, or none when this answer is the final one.
std::optional<std::string> redirect_target(const PageTransfer& t, int status) {
    constexpr uint8_t k_max_redirects = 6;
    if (status < 300 || status > 399 || t.redirects >= k_max_redirects) return std::nullopt;
    std::optional<std::string_view> location;
    for (const auto& [name, value] : t.sink.headers)
        if (equals_ignoring_ascii_case(name, "location")) {
            location = value;
            break;
        }
    if (!location) return std::nullopt;
    for (unsigned char c : *location)
        if (!header_byte_ok(c)) return std::nullopt;
    auto base = parse_url(t.current);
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
    if (!curl_ready()) {
        response.error = "Could not start the HTTP client";
        return response;
    }
    Easy easy(curl_easy_init());
    if (!easy) {
        response.error = "Could not start the HTTP client";
        return response;
    }
    Sink sink;
    char error[CURL_ERROR_SIZE] = {};
    set_common(easy.get(), client, sink, error);
    sink.stop_at_body = !read_body;
    sink.stream = stream;
    curl_easy_setopt(easy.get(), CURLOPT_URL, target->c_str());
    HeaderList list;
    for (const auto& [name, value] : headers) {
        std::string line = name + ": " + value;
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (!head) break;
        (void)list.release();
        list.reset(head);
    }
    if (list) curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list.get());
    CURLcode code = curl_easy_perform(easy.get());
    auto status = answered_status(easy.get(), code, sink);
    if (!status) {
        response.error = describe(code, error);
        return response;
    }
    response.status = *status;
    response.headers = std::move(sink.headers);
    response.body = std::move(sink.body);
    response.body_bytes = sink.body_bytes;
    response.ttfb_ms = ttfb_of(easy.get());
    char* effective = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) response.final_url = effective;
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
    in_flight = std::max<size_t>(in_flight, 1);
    CURLM* multi = curl_ready() ? curl_multi_init() : nullptr;
    size_t next = 0;
    if (!multi) {
        // Without a multi handle nothing can be fetched; every page records the failure.
        for (; next < addresses.size(); ++next) {
            PageTransfer t;
            t.current = addresses[next];
            t.started = SteadyClock::now();
            on_fetched(next, failed_fetch(t, "Could not start the HTTP client"));
        }
        return;
    }
    std::vector<std::unique_ptr<PageTransfer>> active;
    std::vector<Easy> spare; // finished handles keep their connection caches warm

    // Puts the transfer's current address on the wire; false when it was refused outright.
    auto send = [&](PageTransfer& t) -> bool {
        auto target = request_address(t.current);
        if (!target) return false;
        t.sink.reset();
        t.error[0] = 0;
        curl_easy_setopt(t.easy.get(), CURLOPT_URL, target->c_str());
        return curl_multi_add_handle(multi, t.easy.get()) == CURLM_OK;
    };
    auto finish = [&](std::unique_ptr<PageTransfer> t, AuditFetch fetch) {
        on_fetched(t->position, std::move(fetch));
        curl_easy_reset(t->easy.get());
        spare.push_back(std::move(t->easy));
    };
    // A refused address ends its fetch at once, as a failed request.
    auto refuse = [&](std::unique_ptr<PageTransfer> t) {
        AuditFetch fetch = failed_fetch(*t, std::string(k_refused_address));
        finish(std::move(t), std::move(fetch));
    };
    auto start_pending = [&] {
        while (active.size() < in_flight && next < addresses.size()) {
            auto t = std::make_unique<PageTransfer>();
            t->position = next;
            t->current = addresses[next];
            ++next;
            t->started = SteadyClock::now();
            if (!spare.empty()) {
                t->easy = std::move(spare.back());
                spare.pop_back();
            } else {
                t->easy.reset(curl_easy_init());
            }
            if (!t->easy) {
                on_fetched(t->position, failed_fetch(*t, "Could not start the HTTP client"));
                continue;
            }
            set_common(t->easy.get(), client, t->sink, t->error);
            curl_easy_setopt(t->easy.get(), CURLOPT_PRIVATE, t.get());
            if (!send(*t)) {
                refuse(std::move(t));
                continue;
            }
            active.push_back(std::move(t));
        }
    };
    start_pending();
    while (!active.empty()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        bool any_done = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            any_done = true;
            CURL* h = msg->easy_handle;
            CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi, h);
            auto it = std::find_if(active.begin(), active.end(),
                                   [h](const auto& t) { return t->easy.get() == h; });
            if (it == active.end()) continue;
            std::unique_ptr<PageTransfer> t = std::move(*it);
            active.erase(it);
            auto status = answered_status(h, code, t->sink);
            if (!status) {
                AuditFetch fetch = failed_fetch(*t, describe(code, t->error));
                finish(std::move(t), std::move(fetch));
                continue;
            }
            if (auto target = redirect_target(*t, *status)) {
                t->current = *target;
                ++t->redirects;
                if (!send(*t)) {
                    refuse(std::move(t));
                    continue;
                }
                active.push_back(std::move(t));
                continue;
            }
            AuditFetch fetch = answered_fetch(*t, *status);
            finish(std::move(t), std::move(fetch));
        }
        if (any_done) start_pending();
        if (!active.empty() && !any_done) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    spare.clear();
    curl_multi_cleanup(multi);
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
