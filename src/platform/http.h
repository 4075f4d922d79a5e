#pragma once
// HTTP client for every outside service. One libcurl easy handle per request, so requests may run
// on any number of threads at once. Only http and https are spoken, on redirects too; proxies
// come from the usual environment variables and certificates from the system store.

#include "platform/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Header fields in order, names as written (sent) or as received (answers).
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Where a request's address came from. An address from outside (a search result, a model's
// answer, a link in an article, and wherever those redirect) must not lead into the owner's own
// machine or network: each connection such a request opens, redirects included, is checked
// against the address it actually connects to, after name resolution, so a name that resolves
// to a local address is refused as well. Addresses the owner configured (model base URLs,
// webhooks, the owner's sites, the QUORVANE_<SERVICE>_BASE overrides) may lead anywhere.
enum class AddressOrigin {
    Configured,
    Outside,
};

// What a decoded body longer than `max_body_bytes` gives.
enum class BodyOverflow {
    Fail,     // the call fails with "The answer of {host} is larger than {limit}." (TooLarge)
    Truncate, // the transfer stops there; the answer holds the body up to the limit
    Count,    // the answer holds the body up to the limit; the rest is read and only counted
};

// The text of a failed exchange (refused, timed out, a broken answer ...).
enum class TransportErrorText {
    Own,     // a short sentence of ours that names neither the host nor the URL
    Library, // libcurl's own message, which may name the host, its address and port: only for
             // addresses that carry no key, where the message is shown or stored as curl gave it
};

// The cap on an answer of a model or a search service: far past any real one, small enough
// that a runaway or hostile server cannot exhaust memory.
inline constexpr size_t k_max_service_answer_bytes = 32 * 1024 * 1024;

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers; // Content-Type is sent only when listed here
    std::string body;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)}; // whole exchange; 0: no limit
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)}; // 0: libcurl's own
    // No body byte for this long (counted from the request, then from each byte that arrives)
    // ends the exchange with "no data arrived for N seconds" (kind Unavailable, the only error of
    // the client with that kind), however long the whole exchange may take. 0: no such limit.
    std::chrono::milliseconds stall_timeout{0};
    int max_redirects = 0; // redirects followed for this call; 0 answers the redirect itself
    std::optional<std::string> user_agent;
    // Largest body accepted, counted after any Content-Encoding is undone (a small compressed
    // body may decode to gigabytes); the transfer stops as soon as it is passed. None: any.
    std::optional<size_t> max_body_bytes;
    BodyOverflow on_overflow = BodyOverflow::Fail;
    AddressOrigin origin = AddressOrigin::Configured;
    // For downloads too large to hold: when set, the body is handed here piece by piece (decoded)
    // instead of being kept in HttpResponse::body. `head` holds the status and headers of the
    // answer the piece belongs to. Returning false stops the transfer, and the call fails with
    // "The download was stopped."; `max_body_bytes` still counts.
    std::function<bool(const HttpResponse& head, std::string_view piece)> on_body_piece;
    // When on_body_piece returns false the answer so far stands (status, headers, the bytes
    // counted) instead of the call failing.
    bool stop_keeps_answer = false;
    // The transfer ends at the first body byte, and the answer stands with its status and
    // headers and an empty body: for a probe that needs only the head of a GET's answer.
    bool stop_at_body = false;
    // False: no Accept-Encoding is offered unless listed in `headers`, and the body is kept as
    // it arrives, compressed or not; `max_body_bytes` then counts the bytes as they arrive.
    bool decode_body = true;
    TransportErrorText error_text = TransportErrorText::Own;
};

// A request to an address that the owner configured for a site (a receiver, a language
// version): the answer capped at `k_max_service_answer_bytes`, no redirect followed unless the
// caller allows it (POST and PUT bodies never go to a redirect's target).
inline HttpRequest site_request(std::string method, std::string url,
                                std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = timeout;
    request.max_body_bytes = k_max_service_answer_bytes;
    request.on_overflow = BodyOverflow::Fail;
    request.origin = AddressOrigin::Configured;
    return request;
}

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;     // of the last answer only, when redirects were followed
    std::string body;        // decoded from any Content-Encoding
    uint64_t body_bytes = 0; // of the last answer, kept or not, counted as `max_body_bytes` counts
    std::string final_url;
    std::chrono::microseconds time_to_first_byte{0}; // from the start, redirects followed included

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

// Whether an HTTP status is 2xx, the answer that a request did what it asked.
constexpr bool is_success_status(int status) {
    return status >= 200 && status <= 299;
}

// Any status the server answers is a success; an error is a failed exchange (refused, timed out,
// bad header, unsupported scheme, a body over `max_body_bytes`, an outside address that leads
// to a local one ...). Error texts are short and never contain the URL, since keys travel in
// some URLs; the size cap's text names the host. Bad header names or values are refused before
// anything is sent.
Result<HttpResponse> http_send(const HttpRequest& request);

// Requests one after another that keep their connections open between them, so a series of
// requests to one server (the link check of an article) connects once. Every request must be
// of the session's origin: a connection opened to an address the owner configured is never
// reused for an outside one. One thread at a time.
class HttpSession {
public:
    explicit HttpSession(AddressOrigin origin);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // As http_send.
    Result<HttpResponse> send(const HttpRequest& request);

private:
    AddressOrigin origin_;
    void* handle_ = nullptr; // the curl easy handle, made at the first request
};

// A request of a batch and the caller's tag for it, handed back with its outcome.
struct TaggedRequest {
    size_t tag = 0;
    HttpRequest request;
};

// Asked for another request whenever a slot of the batch is free; none ends the supply.
using NextRequest = std::function<std::optional<TaggedRequest>()>;
// Called with each outcome, in completion order. A request returned here (the next hop of a
// redirect followed one at a time) goes out at once in the slot the ended one held, and its
// outcome comes back with the same tag.
using RequestDone =
    std::function<std::optional<HttpRequest>(size_t tag, Result<HttpResponse> outcome)>;

// Lets a batch wait for its supply (see http_send_many): a supply whose next request depends on
// work done on other threads answers none for now, and those threads wake the batch once it may
// ask again. Either call may come from any thread, also before or after the batch runs.
class BatchWakeup {
public:
    BatchWakeup() = default;
    BatchWakeup(const BatchWakeup&) = delete;
    BatchWakeup& operator=(const BatchWakeup&) = delete;

    // The batch asks its supply again, at once if it is waiting.
    void wake();
    // No request follows: the batch ends once every started one has ended.
    void end_supply();

private:
    friend void http_send_many(AddressOrigin, size_t, const NextRequest&, const RequestDone&,
                               BatchWakeup*);
    void attach(int signal_fd);
    void detach();
    bool take_wake();
    bool supply_ended();

    std::mutex mutex_;
    int signal_fd_ = -1; // written to wake the running batch's wait
    bool woken_ = false;
    bool ended_ = false;
};

// Requests at most `max_parallel` at a time, each as http_send would send it, on the calling
// thread, until `next` has no more and every started one has ended. They share one pool of
// connections (and one store of resolved names), so a series of requests to one server
// connects about `max_parallel` times. Every request must be of `origin`, as in HttpSession; one
// of another origin, or one refused before sending, ends at once with its error.
// With `wakeup`, `next` answering none only means none for now: the transfers go on, `next` is
// asked again after each wake() and whenever a request ends, and the batch ends only after
// end_supply(), once the started requests have ended.
void http_send_many(AddressOrigin origin, size_t max_parallel, const NextRequest& next,
                    const RequestDone& on_done, BatchWakeup* wakeup = nullptr);

// Whether a request of AddressOrigin::Outside may connect to this numeric IPv4 or IPv6 address:
// false for loopback, private, shared, link-local, unspecified, multicast, documentation and
// reserved ranges (also inside IPv4-mapped, NAT64 and 6to4 addresses), and for any text that is
// not a numeric address.
bool is_public_address(std::string_view address);

// The body as valid UTF-8 (ill-formed bytes replaced), the form JSON readers need.
std::string body_text(const HttpResponse& response);

// The standard reason phrase of a status code, if it has one.
std::optional<std::string_view> reason_phrase(int code);

// "<code> <reason>", e.g. "404 Not Found"; "599 <unknown status code>" without a phrase.
std::string status_line(int code);

// Base address of a fixed outside service: QUORVANE_<SERVICE>_BASE when set and non-empty (the
// service name upper-cased, other characters than letters and digits as "_"), else
// `default_base`; without trailing "/" either way.
std::string service_base(std::string_view service, std::string_view default_base);

// Percent-encoding for a query value or path segment: every byte but the RFC 3986 unreserved
// characters (letters, digits, "-", ".", "_", "~") becomes %XX.
std::string url_encode_component(std::string_view text);

} // namespace qv
