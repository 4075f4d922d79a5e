#pragma once
// The audit's HTTP side: one request with the settings of one of the audit's three clients, the
// one-hop-at-a-time page fetch, and many page fetches with at most six in flight over one pool
// of connections, each handed on to one of a few threads as it ends. Only absolute http and https
// addresses are requested, on redirects too; an address that is anything else fails like an
// unreachable one. Private and loopback hosts are allowed: owners audit their staging sites.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_types.h"
#include "platform/http.h"
#include "store/db.h"

namespace qv {

inline constexpr std::string_view k_audit_user_agent =
    "Mozilla/5.0 (compatible; QuorvaneAudit/1.0)";
// Page bodies are kept up to this size for analysis; the rest is only counted.
inline constexpr size_t k_page_body_kept = 3'000'000;
// robots.txt and sitemaps: the transfer stops once this much is kept.
inline constexpr size_t k_discovery_body_kept = 50 * 1024 * 1024;
inline constexpr size_t k_page_fetches_in_flight = 6;
// Internal links of a page to addresses the crawl did not ask for, kept until the crawl ends.
inline constexpr size_t k_other_links_kept = 1000;

// The settings of one of the audit's clients.
struct AuditClient {
    int max_redirects = 0; // followed by the HTTP client itself; 0: every 3xx is the answer
    std::chrono::milliseconds timeout{std::chrono::seconds(25)}; // one whole request, body included
    std::optional<std::string> user_agent;
    size_t body_kept = k_page_body_kept;
    bool stop_when_full = false; // stop the transfer once `body_kept` bytes are kept
};

// robots.txt, sitemaps and the home reachability probe.
AuditClient discovery_client();
// The compression probe.
AuditClient probe_client();
// The page fetches.
AuditClient page_client();

// One answer, or `error` when none came.
struct AuditResponse {
    int status = 0;
    HttpHeaders headers; // of the last answer, values as received (bytes)
    std::string body;    // at most `body_kept` bytes, never decoded
    uint64_t body_bytes = 0;
    std::string final_url;
    uint64_t ttfb_ms = 0;
    std::string error;
};

// One GET with `client`. The body is read unless `read_body` is false (the transfer then stops
// at its first body byte, which still counts as an answer).
AuditResponse audit_request(const AuditClient& client, std::string_view address,
                            const HttpHeaders& headers = {}, bool read_body = true);

// One GET whose body is handed to `on_body` piece by piece as it arrives instead of being kept
// (the answer's `body` stays empty; `body_bytes` counts as usual). The pieces together are the
// body `audit_request` would keep; `on_body` returns false to end the transfer, and the answer
// then stands. Bodies of redirects followed by the client are not handed on.
AuditResponse audit_request_streamed(const AuditClient& client, std::string_view address,
                                     const std::function<bool(std::string_view)>& on_body);

// The first value of header `name` when every byte of it is visible ASCII or a tab, else "".
std::string audit_header(const HttpHeaders& headers, std::string_view name);

// The outcome of fetching one address; a failure is recorded inside.
struct AuditFetch {
    std::string final_url;
    uint16_t status = 0;
    uint8_t redirects = 0;
    uint64_t ttfb_ms = 0;
    uint64_t load_ms = 0;
    std::string html; // the first 3,000,000 bytes as UTF-8, bad sequences replaced
    uint64_t html_bytes = 0;
    std::string cache_control;
    std::string x_robots_tag;
    std::string content_type;
    std::string fetch_error;
};

// Redirects followed one hop at a time, at most 6; a further 3xx is the answer.
AuditFetch fetch_audit_page(const AuditClient& client, std::string_view address);

// Every address fetched as fetch_audit_page does, at most `in_flight` at a time; the requests
// run on this thread. `on_fetched(position, fetch)` is called as each fetch ends, on a few
// threads of its own (so it must be safe to call concurrently), and the call returns once every
// one of them has returned. A page's slot stays taken until its call returns, so work done
// there counts against the limit, while the other fetches go on and are timed on their own.
void fetch_audit_pages(const AuditClient& client, const std::vector<std::string>& addresses,
                       const std::function<void(size_t position, AuditFetch fetch)>& on_fetched,
                       size_t in_flight = k_page_fetches_in_flight);

// 0 when the answer had no Content-Encoding header, 1 when it had one, 2 without an answer.
uint8_t probe_home_compression(const AuditClient& client, std::string_view address);

} // namespace qv
