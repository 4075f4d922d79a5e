#pragma once
// The HTTP client of the set-up wizard's probes of the owner's site: plain GETs with a fixed
// user agent, redirects followed (at most 10), no cookies, one total time-out per request.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/result.h"

namespace qv {

inline constexpr std::string_view k_setup_user_agent =
    "Mozilla/5.0 (compatible; QuorvaneSetup/1.0)";
inline constexpr int k_setup_max_redirects = 10;
// A page is read up to this many bytes (after any content encoding is undone); the rest of a
// larger one is not fetched, so a hostile or broken site cannot fill the memory.
inline constexpr size_t k_setup_max_page_bytes = 4 * 1024 * 1024;

// Time-outs of the probes: the domain check, and detection and scanning.
inline constexpr std::chrono::milliseconds k_domain_check_timeout = std::chrono::seconds(8);
inline constexpr std::chrono::milliseconds k_site_page_timeout = std::chrono::seconds(12);

struct SetupClient {
    std::chrono::milliseconds timeout;
};

enum class ReadBody { No, Yes };

// One GET of `url`. With ReadBody::No the transfer stops at the head of the final answer.
Result<HttpResponse> setup_get(const SetupClient& client, const std::string& url,
                               ReadBody read = ReadBody::Yes);

// The body as text, decoded by the character set the answer names in its Content-Type (UTF-8
// when it names none or one that is unknown), undecodable bytes replaced.
std::string page_body_text(const HttpResponse& response);

// The host name of a URL as a browser reads it; "" when the URL has none or does not parse.
std::string url_host_name(std::string_view url);

} // namespace qv
