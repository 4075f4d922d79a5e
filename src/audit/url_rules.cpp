/*
 * Reduces addresses to forms the audit can compare, and sorts them into kinds of page. The public
 * functions parse the text and hand the parsed URL to the audit_detail helpers, which code that
 * already holds a Url can call directly. classify_url does not parse at all: it searches the
 * lower-cased text, so it also gives an answer for text that is no valid URL.
 */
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

// Works on its own copy of the URL. The query is written anew even when nothing is dropped, so
// different encodings of the same pairs compare equal; the order of the pairs still counts.
// Example: "/a/?utm_source=x&id=2#top" becomes "/a/?id=2", where the slash before the query stays
// because only the end of the text is cut.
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
    // Two addresses that do not parse are therefore equal only when their texts are identical.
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

namespace {

// Whether the lower-cased address ends in "/page/" and a number, with or without one "/" after
// it: the expression /page/\d+/?$, read by hand when the number is ASCII digits. A digit of
// another script (\d is Unicode's) goes to the expression.
bool is_paged(std::string_view lower) {
    static const Regex paged = Regex::built_in("/page/\\d+/?$");
    std::string_view number = lower;
    // Only one slash is taken off, so "/page/3//" is not paged.
    if (number.ends_with('/')) number.remove_suffix(1);
    size_t digits = 0;
    while (digits < number.size() && is_ascii_digit(number[number.size() - 1 - digits])) ++digits;
    const std::string_view before = number.substr(0, number.size() - digits);
    // A byte from 0x80 up belongs to a character outside ASCII, possibly a digit the loop could
    // not count, so the expression decides.
    if (!before.empty() && static_cast<unsigned char>(before.back()) >= 0x80)
        return paged.is_match(lower);
    // "/page/12/" leaves "/page/" before two digits and matches; "/page/" alone has no digits and
    // does not.
    return digits > 0 && before.ends_with("/page/");
}

} // namespace

// The first match wins, so the order of the tests is part of the result: "/tag/shoes/page/2" is
// "tag", not "paged". The cannibalisation score counts only "content" pages, so a new kind taken
// out of "content" changes that score as well.
std::string_view classify_url(std::string_view address) {
    const std::string lower = to_lower(address);
    auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (contains("/attachment/") || contains("attachment_id=")) return "attachment";
    if (contains("/tag/")) return "tag";
    if (contains("/author/")) return "author";
    if (contains("/category/") || contains("/categorie/")) return "category";
    if (is_paged(lower)) return "paged";
    if (contains("?s=") || contains("/feed") || contains("/wp-json")) return "utility";
    return "content";
}

} // namespace qv
