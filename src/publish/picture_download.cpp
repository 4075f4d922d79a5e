#include "publish/picture_download.h"

#include <chrono>

#include "platform/crypto.h"
#include "platform/http.h"
#include "platform/url.h"

namespace qv {

namespace {

constexpr int k_attempts = 4;

bool starts_with_bytes(std::string_view body, size_t at, std::string_view magic) {
    return body.size() >= at + magic.size() && body.substr(at, magic.size()) == magic;
}

// The type of raster picture a browser shows that the bytes begin like; none for anything else.
// An error page, a login form, an SVG (which may carry script) or an empty answer served with
// status 200 must not end up in an article as its picture, and the type is the bytes' own: a
// server's label may name another picture type, or none.
std::optional<std::string_view> picture_type(std::string_view body) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(body, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png"sv;
    if (starts_with_bytes(body, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg"sv;
    if (starts_with_bytes(body, 0, "GIF87a"sv) || starts_with_bytes(body, 0, "GIF89a"sv))
        return "image/gif"sv;
    if (starts_with_bytes(body, 0, "RIFF"sv) && starts_with_bytes(body, 8, "WEBP"sv))
        return "image/webp"sv;
    if (starts_with_bytes(body, 0, "BM"sv) && body.size() >= 26) return "image/bmp"sv;
    if (starts_with_bytes(body, 4, "ftyp"sv)) {
        for (std::string_view brand : {"avif"sv, "avis"sv})
            if (starts_with_bytes(body, 8, brand)) return "image/avif"sv;
        for (std::string_view brand : {"heic"sv, "heix"sv})
            if (starts_with_bytes(body, 8, brand)) return "image/heic"sv;
        if (starts_with_bytes(body, 8, "mif1"sv)) return "image/heif"sv;
    }
    return std::nullopt;
}

std::optional<std::string> stock_host() {
    auto base = parse_url(service_base("pixabay", "https://pixabay.com"));
    if (!base || base->hostname().empty()) return std::nullopt;
    return base->hostname();
}

} // namespace

std::optional<std::string> download_image(std::string_view url, Clock& clock) {
    // An address that is no http(s) address at all fails the same way on every attempt.
    auto parsed = parse_url(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
    HttpRequest request;
    request.url = std::string(url);
    request.user_agent = "Velkrondo/1.0";
    request.timeout = std::chrono::seconds(30);
    // Picture hosts and CDNs redirect to the file itself; every hop is checked as an outside
    // address.
    request.max_redirects = 10;
    request.max_body_bytes = k_max_picture_bytes;
    request.on_overflow = BodyOverflow::Fail;
    request.origin = AddressOrigin::Outside;

    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        auto response = http_send(request);
        const bool answered = response.ok() && response->status >= 200 && response->status <= 299;
        if (answered) {
            if (auto type = picture_type(response->body))
                return "data:" + std::string(*type) + ";base64," + base64_encode(response->body);
            // The server answered, with something that is no picture (a page, an SVG): it
            // answers the same on every attempt.
            return std::nullopt;
        }
        // A local address stays refused however often it is tried, and so does a picture over
        // the size limit.
        if (!response.ok() && (response.error_kind() == ErrorKind::Invalid ||
                               response.error_kind() == ErrorKind::TooLarge))
            return std::nullopt;
        if (attempt + 1 < k_attempts) clock.sleep(std::chrono::milliseconds(1500) * (attempt + 1));
    }
    return std::nullopt;
}

bool is_stock_picture_address(std::string_view url) {
    if (!url.starts_with("http")) return false;
    auto parsed = parse_url(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return false;
    auto stock = stock_host();
    if (!stock) return false;
    const std::string host = parsed->hostname();
    if (host == *stock) return true;
    // Subdomains only of a name: "1.127.0.0.1" is no subdomain of an address.
    return parsed->host_kind() == HostKind::Domain && host.size() > stock->size() &&
           host.ends_with("." + *stock);
}

} // namespace qv
