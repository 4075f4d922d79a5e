#include "audit/audit_fetch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "audit/url_rules.h"
#include "platform/ascii.h"
#include "platform/url.h"
#include "platform/utf8.h"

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

// Takes the answer's body.
AuditFetch answered_fetch(const PageHops& hops, HttpResponse& answer) {
    AuditFetch f;
    f.final_url = hops.current;
    f.status = static_cast<uint16_t>(std::clamp(answer.status, 0, 65535));
    f.redirects = hops.redirects;
    f.ttfb_ms = ttfb_ms_of(answer);
    f.cache_control = audit_header(answer.headers, "cache-control");
    f.x_robots_tag = audit_header(answer.headers, "x-robots-tag");
    f.content_type = audit_header(answer.headers, "content-type");
    f.html_bytes = answer.body_bytes;
    f.html = is_valid_utf8(answer.body) ? std::move(answer.body) : valid_utf8(answer.body);
    f.load_ms = elapsed_ms(hops.started);
    return f;
}

// The next address of a redirect answer, or none when this answer is the final one.
std::optional<std::string> redirect_target(const PageHops& hops, const HttpResponse& answer) {
    constexpr uint8_t k_max_redirects = 6;
    if (answer.status < 300 || answer.status > 399 || hops.redirects >= k_max_redirects)
        return std::nullopt;
    const std::optional<std::string_view> location = answer.header("location");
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

namespace {

// The permits of a batch of page fetches and the threads that hand each ended fetch on. A permit
// is taken before a page's first request and given back once its fetch has been handed on, so
// at most `permits` pages are fetched or handed on at a time, while the fetch loop keeps reading
// the other answers. Threads are started as fetches wait, up to k_hand_off_threads: each thread
// that allocates gets an allocator arena of its own, whose free top the allocator keeps after
// the crawl, so a few threads serve all the pages.
constexpr size_t k_hand_off_threads = 2;

class PageHandOff {
public:
    PageHandOff(const std::function<void(size_t, AuditFetch)>& on_fetched, size_t permits,
                BatchWakeup& wakeup)
        : on_fetched_(on_fetched), permits_(permits), wakeup_(wakeup) {}
    ~PageHandOff() { join(); }
    PageHandOff(const PageHandOff&) = delete;
    PageHandOff& operator=(const PageHandOff&) = delete;

    bool take_permit() {
        std::lock_guard lock(mutex_);
        if (held_ == permits_) return false;
        ++held_;
        return true;
    }

    // Hands on a fetch whose permit is held.
    void post(size_t position, AuditFetch fetch) {
        std::lock_guard lock(mutex_);
        ended_.emplace_back(position, std::move(fetch));
        // A waiting thread takes it, unless every one of them is already woken for another.
        if (ended_.size() > idle_ && threads_.size() < std::min(permits_, k_hand_off_threads))
            threads_.emplace_back([this] { work(); });
        else
            ready_.notify_one();
    }

    // Returns once every posted fetch has been handed on; rethrows the first exception that
    // escaped `on_fetched`.
    void finish() {
        join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void join() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ended_.empty()) {
                if (closing_) return;
                ++idle_;
                ready_.wait(lock, [this] { return closing_ || !ended_.empty(); });
                --idle_;
                continue;
            }
            auto [position, fetch] = std::move(ended_.front());
            ended_.pop_front();
            lock.unlock();
            try {
                on_fetched_(position, std::move(fetch));
            } catch (...) {
                lock.lock();
                if (!failure_) failure_ = std::current_exception();
                lock.unlock();
            }
            lock.lock();
            --held_;
            lock.unlock();
            wakeup_.wake();
            lock.lock();
        }
    }

    const std::function<void(size_t, AuditFetch)>& on_fetched_;
    const size_t permits_;
    BatchWakeup& wakeup_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<size_t, AuditFetch>> ended_;
    std::vector<std::thread> threads_;
    size_t held_ = 0;
    size_t idle_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
};

} // namespace

void fetch_audit_pages(const AuditClient& client, const std::vector<std::string>& addresses,
                       const std::function<void(size_t, AuditFetch)>& on_fetched,
                       size_t in_flight) {
    in_flight = std::max<size_t>(in_flight, 1);
    BatchWakeup wakeup;
    PageHandOff hand_off(on_fetched, in_flight, wakeup);
    // The fetches under way, by position: each redirect hop is requested and recorded here.
    std::unordered_map<size_t, PageHops> under_way;
    size_t next = 0;
    // A refused address ends its fetch at once, as a failed request, in the order the fetches
    // start.
    auto supply = [&]() -> std::optional<TaggedRequest> {
        while (next < addresses.size()) {
            if (!hand_off.take_permit()) return std::nullopt; // woken when one is given back
            const size_t position = next++;
            PageHops hops{addresses[position], 0, SteadyClock::now()};
            auto target = request_address(hops.current);
            if (!target) {
                hand_off.post(position, failed_fetch(hops, std::string(k_refused_address)));
                continue;
            }
            under_way.emplace(position, std::move(hops));
            return TaggedRequest{position, audit_http_request(client, std::move(*target))};
        }
        wakeup.end_supply();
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
        hand_off.post(position, std::move(*fetch));
        return std::nullopt;
    };
    http_send_many(AddressOrigin::Configured, in_flight, supply, ended, &wakeup);
    hand_off.finish();
}

uint8_t probe_home_compression(const AuditClient& client, std::string_view address) {
    AuditResponse r = audit_request(client, address, {{"Accept-Encoding", "gzip, br"}}, false);
    if (!r.error.empty()) return 2;
    for (const auto& [name, value] : r.headers)
        if (equals_ignoring_ascii_case(name, "content-encoding")) return 1;
    return 0;
}

} // namespace qv
