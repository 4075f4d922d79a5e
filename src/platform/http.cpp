#include "platform/http.h"

#include "platform/ascii.h"
#include "platform/utf8.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qv {
namespace {

constexpr const char* k_protocols = "http,https";

// A token as HTTP defines it for methods and field names.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                      std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// CR and LF would let a value start a header (or a request) of its own; NUL cuts it short.
bool is_safe_value(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (equals_ignoring_ascii_case(n, name)) return true;
    return false;
}

Result<void> check_request(const HttpRequest& request) {
    if (!is_token(request.method)) return Error("invalid HTTP method");
    if (request.url.find('\0') != std::string::npos) return Error("invalid URL");
    if (!starts_with_ignoring_ascii_case(request.url, "http://") &&
        !starts_with_ignoring_ascii_case(request.url, "https://"))
        return Error("unsupported URL scheme (only http and https are allowed)");
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name)) return Error("invalid HTTP header name");
        if (!is_safe_value(value)) return Error("invalid value for HTTP header " + name);
    }
    if (request.user_agent && !is_safe_value(*request.user_agent))
        return Error("invalid user agent");
    if (request.max_redirects < 0) return Error("invalid redirect limit");
    return Ok();
}

Result<void> init_curl_once() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return Error("could not start the HTTP client");
    return Ok();
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Our own texts per failure class: curl's messages and its error buffer often name the host or
// the whole URL, and URLs can carry keys.
std::string transport_error(CURLcode code, long os_errno) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "could not resolve host";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "could not resolve proxy";
    case CURLE_COULDNT_CONNECT:
        switch (os_errno) {
        case ECONNREFUSED:
            return "error sending request: connection refused";
        case ENETUNREACH:
            return "error sending request: network unreachable";
        case EHOSTUNREACH:
            return "error sending request: host unreachable";
        default:
            return "error sending request: could not connect";
        }
    case CURLE_OPERATION_TIMEDOUT:
        return "operation timed out";
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first URL's scheme was checked before sending, so this came from a redirect.
        return "redirect to an unsupported URL scheme (only http and https are allowed)";
    case CURLE_URL_MALFORMAT:
        return "invalid URL";
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    case CURLE_SEND_ERROR:
        return "error sending request";
    case CURLE_RECV_ERROR:
        return "error reading response";
    case CURLE_GOT_NOTHING:
        return "connection closed before any answer";
    case CURLE_PARTIAL_FILE:
        return "connection closed before the end of the answer";
    case CURLE_WEIRD_SERVER_REPLY:
        return "invalid HTTP answer";
    case CURLE_BAD_CONTENT_ENCODING:
        return "could not decode the answer's content encoding";
    case CURLE_PROXY:
        return "proxy error";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "HTTP/2 error";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "TLS error: certificate not trusted";
    case CURLE_SSL_CONNECT_ERROR:
        return "TLS error: handshake failed";
    case CURLE_SSL_CACERT_BADFILE:
        return "TLS error: could not load the system certificates";
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return "TLS error";
    case CURLE_OUT_OF_MEMORY:
        return "out of memory";
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        return "answer could not be stored";
    default:
        return "HTTP request failed (curl error " + std::to_string(static_cast<int>(code)) + ")";
    }
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct BodySink {
    HttpResponse* response;
    std::optional<size_t> limit;
    BodyOverflow on_overflow;
    bool over_limit = false;
    const HttpRequest* request = nullptr;
    CURL* handle = nullptr;
    size_t streamed = 0; // bytes handed to on_body_piece
    bool stopped = false;
    bool ended_at_body = false; // stop_at_body ended the transfer
    // The stall limit: when a body byte last arrived, and whether the limit ended the exchange.
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
    curl_off_t bytes_seen = 0;
    bool stalled = false;
};

// curl calls this about once a second, and whenever data moves.
int on_transfer_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* sink = static_cast<BodySink*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received != sink->bytes_seen) {
        sink->bytes_seen = received;
        sink->last_byte = now;
        return 0;
    }
    if (now - sink->last_byte < sink->request->stall_timeout) return 0;
    sink->stalled = true;
    return 1;
}

std::string stall_text(std::chrono::milliseconds limit) {
    const auto seconds = (limit.count() + 999) / 1000;
    return "no data arrived for " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

// Hands one piece to the caller's sink instead of keeping it; false when the caller stops.
bool hand_piece(BodySink* sink, const char* data, size_t bytes) {
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    sink->response->status = static_cast<int>(status);
    sink->streamed += bytes;
    if (sink->request->on_body_piece(*sink->response, std::string_view(data, bytes))) return true;
    sink->stopped = true;
    return false;
}

// curl hands this the body after undoing any Content-Encoding (unless the request keeps it as
// it arrives), so the limit counts decoded bytes and a compressed bomb stops at the same size as
// a plain answer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    const HttpRequest& request = *sink->request;
    if (request.stop_at_body && bytes > 0) {
        sink->ended_at_body = true;
        return 0; // fewer bytes taken than offered makes curl stop the transfer at once
    }
    std::string& body = sink->response->body;
    const size_t held = request.on_body_piece ? sink->streamed : body.size();
    const size_t room = sink->limit ? *sink->limit - std::min(held, *sink->limit) : bytes;
    const bool over = bytes > room;
    if (over && sink->on_overflow == BodyOverflow::Fail) {
        sink->over_limit = true;
        return 0;
    }
    sink->response->body_bytes += bytes;
    const size_t take = std::min(bytes, room);
    if (take > 0) {
        if (request.on_body_piece) {
            if (!hand_piece(sink, data, take)) return 0;
        } else {
            // Doubling past the limit would hold up to twice the largest body the call accepts.
            if (sink->limit && body.size() + take > body.capacity())
                body.reserve(
                    std::min(*sink->limit, std::max(body.size() + take, 2 * body.capacity())));
            body.append(data, take);
        }
    }
    if (over && sink->on_overflow == BodyOverflow::Truncate) {
        sink->over_limit = true;
        return 0;
    }
    return bytes;
}

std::string size_text(size_t bytes) {
    constexpr size_t k_kib = 1024;
    constexpr size_t k_mib = 1024 * k_kib;
    if (bytes >= k_mib && bytes % k_mib == 0) return std::to_string(bytes / k_mib) + " MiB";
    if (bytes >= k_kib && bytes % k_kib == 0) return std::to_string(bytes / k_kib) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The host part of a URL, as curl reads it ("[::1]" for an IPv6 address).
std::optional<std::string> host_of(const char* url) {
    if (!url) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    if (!parts) return std::nullopt;
    const unsigned flags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(parts.get(), CURLUPART_URL, url, flags) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return std::nullopt;
    std::string out(host);
    curl_free(host);
    return out;
}

// --- the guard on outside addresses ---

constexpr std::string_view k_local_address_refused =
    "refused to connect to a local or private network address";

// The address as a 32-bit number, first byte highest.
uint32_t ipv4_at(const unsigned char* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

bool is_public_ipv4(uint32_t address) {
    struct Range {
        uint32_t base;
        int bits;
    };
    static constexpr Range k_not_public[] = {
        {0x00000000, 8},  // "this network", 0.0.0.0 among it
        {0x0A000000, 8},  // private
        {0x64400000, 10}, // shared address space of carrier-grade NAT
        {0x7F000000, 8},  // loopback
        {0xA9FE0000, 16}, // link-local, where cloud metadata services answer
        {0xAC100000, 12}, // private
        {0xC0000000, 24}, // protocol assignments
        {0xC0000200, 24}, // documentation
        {0xC0586300, 24}, // 6to4 relays
        {0xC0A80000, 16}, // private
        {0xC6120000, 15}, // benchmarking
        {0xC6336400, 24}, // documentation
        {0xCB007100, 24}, // documentation
        {0xE0000000, 4},  // multicast
        {0xF0000000, 4},  // reserved, and the broadcast address
    };
    for (const auto& [base, bits] : k_not_public)
        if ((address & (~uint32_t{0} << (32 - bits))) == base) return false;
    return true;
}

bool is_public_ipv6(const unsigned char* b) {
    auto zero = [b](int from, int to) {
        return std::all_of(b + from, b + to, [](unsigned char c) { return c == 0; });
    };
    if (zero(0, 10) && b[10] == 0xFF && b[11] == 0xFF) return is_public_ipv4(ipv4_at(b + 12));
    if (zero(0, 12)) return false; // unspecified, loopback, IPv4-compatible
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {
        if (zero(4, 12)) return is_public_ipv4(ipv4_at(b + 12)); // NAT64
        return false;                                            // NAT64 for local use
    }
    if (b[0] == 0x01 && zero(1, 8)) return false;                                   // discard only
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false; // docs
    if (b[0] == 0x20 && b[1] == 0x02) return is_public_ipv4(ipv4_at(b + 2));        // 6to4
    if ((b[0] & 0xFE) == 0xFC) return false;                                        // unique local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;                        // link-local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false; // old site-local
    if (b[0] == 0xFF) return false;                          // multicast
    return true;
}

bool is_public_socket_address(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return is_public_ipv4(ntohl(v4.sin_addr.s_addr));
    }
    if (address.ss_family == AF_INET6)
        return is_public_ipv6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr.s6_addr);
    return false;
}

std::string numeric_host(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return text;
}

// The test fakes that stand in for outside pages listen on 127.0.0.1: with
// QUORVANE_ALLOW_LOOPBACK_FETCH=1 in the environment an outside fetch may connect to that one
// address, and every other local address stays refused. Read on each request, so a test can
// clear it to see the guard at work.
bool loopback_allowed_for_tests() {
    const char* set = std::getenv("QUORVANE_ALLOW_LOOPBACK_FETCH");
    return set && std::string_view(set) == "1";
}

// Behind a proxy curl connects to the proxy, and the proxy to the target: the guard then sees
// the proxy alone, which the owner chose and which often sits on the local network, so the
// addresses of the proxies named in the environment (the variables curl reads) stay allowed.
void allow_proxies(std::vector<std::string>& allowed) {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::optional<std::string> host = host_of(value);
        if (!host || host->empty()) continue;
        if (host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host->c_str(), nullptr, &hints, &found) != 0) continue;
        for (const addrinfo* a = found; a; a = a->ai_next)
            allowed.push_back(numeric_host(a->ai_addr, a->ai_addrlen));
        freeaddrinfo(found);
    }
}

// Test-only hooks, read on each request and inert unless set. QUORVANE_TEST_CONNECT_TO holds
// libcurl connect-to entries ("HOST:PORT:CONNECT-HOST:CONNECT-PORT", several separated by ","):
// a test points a made-up HTTPS host such as shop.test:443 at a fake on a loopback port while
// the request keeps its host name for TLS and the Host header. QUORVANE_TEST_CA_FILE names a
// PEM file whose certificates are trusted besides the system store, for the test's own
// certificate authority.
struct TestHooks {
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> connect_to{nullptr, curl_slist_free_all};
    std::optional<std::string> ca_file;
};

TestHooks test_hooks() {
    TestHooks hooks;
    if (const char* set = std::getenv("QUORVANE_TEST_CONNECT_TO"); set && *set) {
        std::string_view rest(set);
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string entry(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (entry.empty()) continue;
            if (curl_slist* head = curl_slist_append(hooks.connect_to.get(), entry.c_str())) {
                (void)hooks.connect_to.release();
                hooks.connect_to.reset(head);
            }
        }
    }
    if (const char* file = std::getenv("QUORVANE_TEST_CA_FILE"); file && *file)
        hooks.ca_file = file;
    return hooks;
}

struct AddressGuard {
    std::vector<std::string> allowed; // numeric addresses allowed although not public
    bool refused = false;
};

// Called for every connection curl opens, the first and those of redirects alike, with the
// address it is about to connect to: refusing here covers names that resolve to a local address
// and names that resolve differently from one lookup to the next.
curl_socket_t open_guarded_socket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
    auto* guard = static_cast<AddressGuard*>(user);
    sockaddr_storage target{};
    std::memcpy(&target, &address->addr,
                std::min<size_t>(address->addrlen, sizeof(sockaddr_storage)));
    if (!is_public_socket_address(target)) {
        const std::string numeric =
            numeric_host(reinterpret_cast<const sockaddr*>(&target), address->addrlen);
        if (numeric.empty() || std::find(guard->allowed.begin(), guard->allowed.end(), numeric) ==
                                   guard->allowed.end()) {
            guard->refused = true;
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

// Called once per header line of every answer curl reads: informational (1xx) answers, each
// redirect and a proxy's CONNECT reply come first, so a status line starts the list afresh.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<HttpResponse*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    HttpHeaders& headers = response->headers;
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // Obsolete line folding continues the previous value.
        if (!headers.empty()) {
            auto more = trim_blanks(line);
            if (!more.empty()) headers.back().second.append(" ").append(more);
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(trim_blanks(line.substr(colon + 1))));
    }
    return size * count;
}

// The IANA registry's codes with the phrases HTTP libraries and browsers print for them.
constexpr std::pair<int, std::string_view> k_reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

} // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equals_ignoring_ascii_case(n, name)) return std::string_view(v);
    return std::nullopt;
}

namespace {

// Everything libcurl reads or writes while it runs one request; it stays in place until the
// transfer ends.
struct Transfer {
    explicit Transfer(const HttpRequest& r) : request(r) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const HttpRequest& request;
    HttpResponse response;
    BodySink sink{&response, request.max_body_bytes, request.on_overflow};
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    TestHooks hooks;
    AddressGuard guard;
    char error[CURL_ERROR_SIZE] = {};
};

// Sets every option of `t`'s request on `h`, a new handle or one reset since its last request.
Result<void> prepare_transfer(CURL* h, Transfer& t) {
    const HttpRequest& request = t.request;

    // A header list with an empty value after the colon removes one that curl would add itself:
    // "Expect: 100-continue" costs a round trip (or a one-second stall) on large bodies, and the
    // form Content-Type must not appear unless the caller chose it. An empty value of the
    // caller's own is written "Name;", curl's way of sending a header with nothing after it.
    std::vector<std::string> lines;
    if (!has_header(request.headers, "Expect")) lines.emplace_back("Expect:");
    if (!has_header(request.headers, "Content-Type")) lines.emplace_back("Content-Type:");
    for (const auto& [name, value] : request.headers)
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    for (const auto& line : lines) {
        curl_slist* head = curl_slist_append(t.header_list.get(), line.c_str());
        if (!head) return Error("out of memory");
        (void)t.header_list.release();
        t.header_list.reset(head);
    }

    t.sink.request = &request;
    t.sink.handle = h;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, k_protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, k_protocols);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.header_list.get());
    if (request.decode_body) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    if (request.max_redirects > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    }
    if (request.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent->c_str());
    if (request.stall_timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_transfer_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t.sink);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t.response);
    if (request.error_text == TransportErrorText::Library)
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
    t.hooks = test_hooks();
    if (t.hooks.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, t.hooks.connect_to.get());
    if (t.hooks.ca_file) {
        // The system bundle stays trusted through the directory of its hashed certificates.
        curl_easy_setopt(h, CURLOPT_CAINFO, t.hooks.ca_file->c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (request.origin == AddressOrigin::Outside) {
        if (loopback_allowed_for_tests()) t.guard.allowed.emplace_back("127.0.0.1");
        allow_proxies(t.guard.allowed);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_guarded_socket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t.guard);
    }

    // POST goes through curl's own POST mode so that a 301/302/303 turns it into a GET, as
    // browsers do; a custom method would be repeated on every redirect.
    // (A body on any other method needs the custom method too, or curl would send a POST.)
    const bool plain_get = request.method == "GET" && request.body.empty();
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST" && !plain_get)
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        }
    }
    t.sink.last_byte = std::chrono::steady_clock::now();
    return Ok();
}

// The outcome of `t` once libcurl has ended it on `h` with `code`.
Result<HttpResponse> finish_transfer(CURL* h, Transfer& t, CURLcode code) {
    const HttpRequest& request = t.request;
    const BodySink& sink = t.sink;
    if (sink.stalled) return Error(stall_text(request.stall_timeout), ErrorKind::Unavailable);
    if (sink.stopped && !request.stop_keeps_answer) return Error("The download was stopped.");
    if (sink.over_limit && request.on_overflow == BodyOverflow::Fail) {
        char* current = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &current);
        return Error("The answer of " + host_of(current).value_or("the server") +
                         " is larger than " + size_text(*request.max_body_bytes) + ".",
                     ErrorKind::TooLarge);
    }
    // Only local addresses were on offer; curl reports that as a failed connection.
    if (code == CURLE_COULDNT_CONNECT && t.guard.refused)
        return Error(std::string(k_local_address_refused), ErrorKind::Invalid);
    const bool ended_by_us = sink.over_limit || sink.stopped || sink.ended_at_body;
    if (code != CURLE_OK && !ended_by_us) {
        if (request.error_text == TransportErrorText::Library)
            return Error(t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code)));
        long os_errno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        return Error(transport_error(code, os_errno));
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    char* final_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
    t.response.final_url = final_url ? final_url : request.url;
    curl_off_t first_byte_us = 0;
    curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &first_byte_us);
    t.response.time_to_first_byte = std::chrono::microseconds(first_byte_us);
    return std::move(t.response);
}

// One checked request on `h`: a new easy handle, or a session's handle reset since its last one.
Result<HttpResponse> send_on(CURL* h, const HttpRequest& request) {
    Transfer t(request);
    QV_TRY(prepare_transfer(h, t));
    return finish_transfer(h, t, curl_easy_perform(h));
}

Result<void> check_origin(const HttpRequest& request, AddressOrigin origin) {
    if (request.origin != origin) return Error("request of another address origin");
    return Ok();
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// A batch's own counter for wake-ups, which curl's wait watches beside the transfers' sockets.
class BatchSignal {
public:
    BatchSignal() = default;
    BatchSignal(const BatchSignal&) = delete;
    BatchSignal& operator=(const BatchSignal&) = delete;
    ~BatchSignal() {
        if (fd_ >= 0) ::close(fd_);
    }

    // False when the counter cannot be made.
    bool open() {
        fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return fd_ >= 0;
    }
    int fd() const { return fd_; }

    // Waits until a transfer's socket is ready, curl's time-out is due or the counter was
    // signalled, at most 100 ms, and lets curl act on its transfers. False when waiting failed.
    bool wait_and_act(CURLM* multi) {
        curl_waitfd signal{fd_, CURL_WAIT_POLLIN, 0};
        int ready = 0;
        if (curl_multi_poll(multi, &signal, 1, 100, &ready) != CURLM_OK) return false;
        if (signal.revents) {
            uint64_t counted = 0;
            (void)::read(fd_, &counted, sizeof counted);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        return true;
    }

private:
    int fd_ = -1;
};

// One request of a batch on the wire.
struct BatchTransfer {
    BatchTransfer(size_t t, HttpRequest r) : tag(t), request(std::move(r)) {}
    size_t tag;
    HttpRequest request;
    Transfer transfer{request};
    std::unique_ptr<CURL, EasyDeleter> easy;
};

} // namespace

Result<HttpResponse> http_send(const HttpRequest& request) {
    QV_TRY(check_request(request));
    QV_TRY(init_curl_once());
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return Error("out of memory");
    return send_on(handle.get(), request);
}

HttpSession::HttpSession(AddressOrigin origin) : origin_(origin) {}

HttpSession::~HttpSession() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Result<HttpResponse> HttpSession::send(const HttpRequest& request) {
    QV_TRY(check_request(request));
    QV_TRY(check_origin(request, origin_));
    QV_TRY(init_curl_once());
    if (!handle_) handle_ = curl_easy_init();
    if (!handle_) return Error("out of memory");
    // The options go, the open connections stay.
    curl_easy_reset(static_cast<CURL*>(handle_));
    return send_on(static_cast<CURL*>(handle_), request);
}

namespace {

// Makes a batch's wait return: one count added to its event counter.
void signal_batch(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    (void)::write(fd, &one, sizeof one);
}

} // namespace

void BatchWakeup::wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    signal_batch(signal_fd_);
}

void BatchWakeup::end_supply() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    signal_batch(signal_fd_);
}

void BatchWakeup::attach(int signal_fd) {
    std::lock_guard lock(mutex_);
    signal_fd_ = signal_fd;
    // A wake-up or the end that came before the batch ran is not missed by its first wait.
    if (woken_ || ended_) signal_batch(signal_fd_);
}

void BatchWakeup::detach() {
    std::lock_guard lock(mutex_);
    signal_fd_ = -1;
}

bool BatchWakeup::take_wake() {
    std::lock_guard lock(mutex_);
    return std::exchange(woken_, false);
}

bool BatchWakeup::supply_ended() {
    std::lock_guard lock(mutex_);
    return ended_;
}

void http_send_many(AddressOrigin origin, size_t max_parallel, const NextRequest& next,
                    const RequestDone& on_done, BatchWakeup* wakeup) {
    max_parallel = std::max<size_t>(max_parallel, 1);
    std::unique_ptr<CURLM, MultiDeleter> multi;
    if (init_curl_once().ok()) multi.reset(curl_multi_init());
    BatchSignal signal;
    if (multi && !signal.open()) multi.reset();
    std::vector<std::unique_ptr<BatchTransfer>> active;
    // Ended transfers' handles, reset: taking one again skips making a handle per request.
    std::vector<std::unique_ptr<CURL, EasyDeleter>> spare;
    // The wake-up may only reach the batch's counter while it exists.
    struct Attached {
        BatchWakeup* wakeup;
        ~Attached() {
            if (wakeup) wakeup->detach();
        }
    } attached{wakeup};
    if (wakeup && multi) wakeup->attach(signal.fd());

    auto put_on_wire = [&](BatchTransfer& b) -> Result<void> {
        if (!multi) return Error("could not start the HTTP client");
        QV_TRY(check_request(b.request));
        QV_TRY(check_origin(b.request, origin));
        if (!spare.empty()) {
            b.easy = std::move(spare.back());
            spare.pop_back();
        } else {
            b.easy.reset(curl_easy_init());
        }
        if (!b.easy) return Error("out of memory");
        QV_TRY(prepare_transfer(b.easy.get(), b.transfer));
        if (curl_multi_add_handle(multi.get(), b.easy.get()) != CURLM_OK)
            return Error("out of memory");
        return Ok();
    };
    auto give_back = [&](BatchTransfer& b) {
        if (!b.easy) return;
        curl_easy_reset(b.easy.get());
        spare.push_back(std::move(b.easy));
    };
    // Starts a request and whatever follows it when it ends before reaching the wire.
    auto start = [&](size_t tag, HttpRequest request) {
        std::optional<HttpRequest> pending = std::move(request);
        while (pending) {
            auto b = std::make_unique<BatchTransfer>(tag, std::move(*pending));
            pending.reset();
            if (Result<void> ready = put_on_wire(*b); !ready.ok()) {
                give_back(*b);
                pending = on_done(tag, std::move(ready).take_error());
                continue;
            }
            active.push_back(std::move(b));
        }
    };
    bool supply_ended = false;
    auto supply_over = [&] { return supply_ended || (wakeup && wakeup->supply_ended()); };
    auto fill = [&] {
        while (!supply_over() && active.size() < max_parallel) {
            std::optional<TaggedRequest> more = next();
            if (!more) {
                // A supply with a wake-up only waits; its end is told by end_supply().
                if (!wakeup) supply_ended = true;
                break;
            }
            start(more->tag, std::move(more->request));
        }
    };

    fill();
    while (!active.empty() || !supply_over()) {
        // Waits for the transfers' sockets, curl's next time-out or a wake-up, and lets curl act
        // on what is ready (at once when a request was just added).
        if (!multi || !signal.wait_and_act(multi.get()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int left = 0;
        bool any_done = false;
        while (!active.empty()) {
            CURLMsg* message = curl_multi_info_read(multi.get(), &left);
            if (!message) break;
            if (message->msg != CURLMSG_DONE) continue;
            any_done = true;
            CURL* h = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi.get(), h);
            auto it = std::find_if(active.begin(), active.end(),
                                   [h](const auto& b) { return b->easy.get() == h; });
            if (it == active.end()) continue;
            std::unique_ptr<BatchTransfer> ended = std::move(*it);
            active.erase(it);
            Result<HttpResponse> outcome = finish_transfer(h, ended->transfer, code);
            give_back(*ended);
            if (std::optional<HttpRequest> follow = on_done(ended->tag, std::move(outcome)))
                start(ended->tag, std::move(*follow));
        }
        const bool woken = wakeup && wakeup->take_wake();
        if (any_done || woken) fill();
    }
}

bool is_public_address(std::string_view address) {
    const std::string text(address);
    unsigned char bytes[sizeof(in6_addr)];
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return is_public_ipv4(ipv4_at(bytes));
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return is_public_ipv6(bytes);
    return false;
}

std::string body_text(const HttpResponse& response) {
    return valid_utf8(response.body);
}

std::optional<std::string_view> reason_phrase(int code) {
    for (const auto& [known, phrase] : k_reason_phrases)
        if (known == code) return phrase;
    return std::nullopt;
}

std::string status_line(int code) {
    auto phrase = reason_phrase(code);
    return std::to_string(code) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

std::string service_base(std::string_view service, std::string_view default_base) {
    std::string variable = "QUORVANE_";
    for (char c : service) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        variable += !alnum ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    variable += "_BASE";
    const char* set = std::getenv(variable.c_str());
    std::string base = set && *set ? std::string(set) : std::string(default_base);
    return without_trailing_slashes(base);
}

std::string url_encode_component(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool unreserved = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                          (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += k_hex[c >> 4];
            out += k_hex[c & 0x0F];
        }
    }
    return out;
}

} // namespace qv
