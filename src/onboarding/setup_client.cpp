/*
 * Sends the GETs behind the wizard's probes and turns what comes back into UTF-8 text or a host
 * name. setup_get applies the shared limits to each request; page_body_text picks the decoder from
 * the Content-Type and falls back to the plain UTF-8 reading when conversion fails.
 */
#include "onboarding/setup_client.h"

#include "platform/text.h"
#include "platform/url.h"

#include <unicode/ucnv.h>

#include <vector>

namespace qv {
namespace {

// The charset parameter of a Content-Type value, lower case; "" without one.
std::string charset_of(std::string_view content_type) {
    const std::string lower = to_lower(content_type);
    size_t at = lower.find("charset=");
    if (at == std::string::npos) return "";
    std::string value = lower.substr(at + 8);
    if (size_t end = value.find(';'); end != std::string::npos) value.resize(end);
    value = trim(value);
    // The size test keeps value.size() - 2 from wrapping below zero when the value is a lone
    // quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
    return value;
}

} // namespace

Result<HttpResponse> setup_get(const SetupClient& client, const std::string& url, ReadBody read) {
    HttpRequest request;
    request.url = url;
    request.timeout = client.timeout;
    request.connect_timeout = client.timeout;
    request.max_redirects = k_setup_max_redirects;
    request.user_agent = std::string(k_setup_user_agent);
    request.max_body_bytes = read == ReadBody::Yes ? k_setup_max_page_bytes : 0;
    request.on_overflow = BodyOverflow::Truncate;
    request.origin = AddressOrigin::Configured; // the owner's own site
    return http_send(request);
}

std::string page_body_text(const HttpResponse& response) {
    const std::string charset = charset_of(response.header("content-type").value_or(""));
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return body_text(response);
    // An unknown name fails the conversion, and the body is then read as UTF-8.
    UErrorCode status = U_ZERO_ERROR;
    // Four output bytes for each input byte; should that be too little, ICU reports an overflow
    // and the body is read as UTF-8 instead. The sizes are passed as int32_t: a page at the 4 MiB
    // limit needs 16 MiB and 16 bytes, which fits, but a much higher limit would not.
    std::vector<char> out(response.body.size() * 4 + 16);
    int32_t length =
        ucnv_convert("UTF-8", charset.c_str(), out.data(), static_cast<int32_t>(out.size()),
                     response.body.data(), static_cast<int32_t>(response.body.size()), &status);
    if (U_FAILURE(status)) return body_text(response);
    return std::string(out.data(), static_cast<size_t>(length));
}

std::string url_host_name(std::string_view url) {
    std::optional<Url> parsed = parse_url(url);
    if (!parsed) return "";
    return parsed->hostname();
}

} // namespace qv
