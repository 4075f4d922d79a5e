#pragma once
// HTTP client for every outside service. One libcurl easy handle per request, so requests may run
// on any number of threads at once. Only http and https are spoken, on redirects too; proxies
// come from the usual environment variables and certificates from the system store.

#include "platform/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Header fields in order, names as written (sent) or as received (answers).
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers; // Content-Type is sent only when listed here
    std::string body;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)}; // whole exchange; 0: no limit
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    int max_redirects = 0; // redirects followed for this call; 0 answers the redirect itself
    std::optional<std::string> user_agent;
    // Largest (decoded) body accepted; a longer answer is cut off and the call fails. None: any.
    std::optional<size_t> max_body_bytes;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers; // of the last answer only, when redirects were followed
    std::string body;    // decoded from any Content-Encoding
    std::string final_url;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

// Any status the server answers is a success; an error is a failed exchange (refused, timed out,
// bad header, unsupported scheme, a body over `max_body_bytes` ...). Error texts are short and
// never contain the URL, since keys travel in some URLs. Bad header names or values are refused
// before anything is sent.
Result<HttpResponse> http_send(const HttpRequest& request);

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
