#include "audit/url_rules.h"

#include "audit/analysis_detail.h"
#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/url.h"

#include <algorithm>

namespace qv {
namespace {

bool is_tracking_parameter(const std::string& name) {
    return name.rfind("utm_", 0) == 0 || name == "gclid" || name == "fbclid";
}

} // namespace

namespace audit_detail {

std::string compare_form(Url url) {
    url.set_hash("");
    if (url.query()) {
        FormPairs pairs = parse_form_urlencoded(*url.query());
        std::erase_if(pairs, [](const auto& pair) { return is_tracking_parameter(pair.first); });
        url.set_search(pairs.empty() ? std::string() : serialize_form_urlencoded(pairs));
    }
    return without_trailing_slashes(url.href());
}

std::string host_of(const Url& url) {
    if (url.host_kind() == HostKind::None || url.host_kind() == HostKind::Empty) return "";
    const std::string hostname = url.hostname();
    std::string_view rest = hostname;
    while (rest.starts_with("www.")) rest.remove_prefix(4);
    return ascii_lower(rest);
}

} // namespace audit_detail

std::string url_compare_form(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return std::string(address);
    return audit_detail::compare_form(std::move(*url));
}

bool same_normalized_text(std::string_view a, std::string_view b) {
    return url_compare_form(a) == url_compare_form(b);
}

std::string url_host(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return "";
    return audit_detail::host_of(*url);
}

std::string url_path(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return "";
    return url->pathname();
}

std::string_view classify_url(std::string_view address) {
    static const Regex paged = Regex::built_in("/page/\\d+/?$");
    const std::string lower = to_lower(address);
    auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (contains("/attachment/") || contains("attachment_id=")) return "attachment";
    if (contains("/tag/")) return "tag";
    if (contains("/author/")) return "author";
    if (contains("/category/") || contains("/categorie/")) return "category";
    if (paged.is_match(lower)) return "paged";
    if (contains("?s=") || contains("/feed") || contains("/wp-json")) return "utility";
    return "content";
}

} // namespace qv
