/*
 * Works out a site's platform in two stages: text, header and cookie markers of the home page
 * first, then probes of known addresses that can confirm or overrule them. A single result is
 * passed through the probes, which may replace its platform and add a line of evidence, so their
 * order matters. An unrecognised site can cost six requests in a row, each with its own 12-second
 * limit. The answer ends with the receiver address suggested for the platform found, if it has
 * one.
 */
#include "onboarding/platform_detection.h"

#include "onboarding/domain.h"
#include "onboarding/domain_check.h"
#include "onboarding/setup_client.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/text.h"
#include "store/plugin_routes.h"

#include <utility>

namespace qv {
namespace {

// The fingerprint is sought in the lower-cased page, so it must itself be lower case; the name
// appears in the result as it stands, as in "unsupported:Wix".
struct Builder {
    std::string_view fingerprint;
    std::string_view name;
};
// Hosted site builders our receivers cannot run on, tried in this order.
constexpr Builder k_site_builders[] = {
    {"wixstatic.com", "Wix"},
    {"static1.squarespace.com", "Squarespace"},
    {"squarespace-cdn.com", "Squarespace"},
    {"data-wf-site", "Webflow"},
    {"cdn.jsdelivr.net/npm/@webflow", "Webflow"},
    {"jimdo", "Jimdo"},
    {"weebly.com", "Weebly"},
};

const std::string* first_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (n == name) return &v;
    return nullptr;
}

// An empty value does not count, so a header that detection_headers blanked is treated as missing.
bool first_header_set(const HttpHeaders& headers, std::string_view name) {
    const std::string* value = first_header(headers, name);
    return value && !value->empty();
}

// The final answer's headers as detection reads them: names in lower case, and a value holding
// anything but visible ASCII and tabs as the empty text.
HttpHeaders detection_headers(const HttpHeaders& received) {
    HttpHeaders out;
    for (const auto& [name, value] : received) {
        std::string lower = ascii_lower(name);
        bool visible = true;
        for (unsigned char c : value)
            if (c != '\t' && (c < 0x20 || c > 0x7e)) visible = false;
        out.emplace_back(std::move(lower), visible ? value : std::string());
    }
    return out;
}

} // namespace

std::vector<std::string> collect_set_cookie_headers(const HttpHeaders& headers) {
    std::vector<std::string> out;
    for (const auto& [name, value] : headers)
        if (name == "set-cookie") out.push_back(to_lower(value));
    return out;
}

MarkupPlatform detect_platform_from_html(std::string_view page, const HttpHeaders& headers) {
    const std::string html = to_lower(page);
    auto contains = [&html](std::string_view needle) {
        return html.find(needle) != std::string::npos;
    };
    if (contains("cdn.shopify.com") || contains("shopify.theme") ||
        first_header_set(headers, "x-shopid") || first_header_set(headers, "x-shopify-stage"))
        return {"shopify", {"Shopify theme files / headers found"}};
    for (const Builder& builder : k_site_builders) {
        if (contains(builder.fingerprint)) {
            const std::string name(builder.name);
            return {"unsupported:" + name, {name + " markers found"}};
        }
    }
    // Only the first Link header is read. Its value is lowered below because detection_headers
    // lowers names alone.
    const std::string* link = first_header(headers, "link");
    if (contains("wp-content") || contains("wp-includes") || contains("content=\"wordpress") ||
        (link && to_lower(*link).find("wp-json") != std::string::npos))
        return {"wordpress", {"WordPress files (wp-content / wp-json) found"}};
    // The separator keeps a marker from being matched across the end of one cookie and the start
    // of the next.
    std::string cookies;
    for (const std::string& cookie : collect_set_cookie_headers(headers)) {
        if (!cookies.empty()) cookies += ';';
        cookies += cookie;
    }
    if (cookies.find("laravel_session") != std::string::npos ||
        cookies.find("xsrf-token") != std::string::npos)
        return {"laravel", {"Laravel session cookie found"}};
    return {"unknown", {}};
}

namespace {

// The folder a WordPress lives in when the owner typed one after the domain ("host/blog" or
// "https://host/blog/"): "/blog", without a trailing slash; "" for none.
std::string site_folder(std::string_view input) {
    const std::string trimmed = trim(input);
    std::string_view text = trimmed;
    if (size_t sep = text.rfind("://"); sep != std::string_view::npos) text.remove_prefix(sep + 3);
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return "";
    std::string_view path = text.substr(slash);
    if (size_t end = path.find_first_of("?#"); end != std::string_view::npos)
        path = path.substr(0, end);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// Whether the answer is the plugin's health answer, which names the plugin.
bool plugin_health(const Result<HttpResponse>& health) {
    // A success status alone is not enough, since a site may answer unknown addresses with an
    // ordinary page.
    return health.ok() && is_success_status(health->status) &&
           page_body_text(*health).find("quorvane") != std::string::npos;
}

// Whether WordPress answers its REST index with a page that is no JSON: Plain permalinks, where
// every /wp-json/ address shows the home page and only ?rest_route= reaches the REST API.
bool rest_index_is_a_page(const SetupClient& client, const std::string& site) {
    auto index = setup_get(client, site + "/wp-json/");
    // No answer or an error status proves nothing about permalinks, so the caller keeps the pretty
    // route.
    if (!index.ok() || !is_success_status(index->status)) return false;
    return !parse_json(page_body_text(*index)).ok();
}

} // namespace

Result<Json> detect_platform(std::string_view input) {
    const std::string domain = normalize_domain(input);
    if (domain.empty()) return Error("Fill in the domain first");
    const SetupClient client{k_site_page_timeout};
    const std::string site = "https://" + domain + site_folder(input);

    auto home = setup_get(client, site + "/");
    // Any status passes here, so a home page answering 404 or 503 is still examined.
    if (!home.ok()) return Error("Could not reach " + site + " (" + home.error() + ")");
    MarkupPlatform found =
        detect_platform_from_html(page_body_text(*home), detection_headers(home->headers));
    bool plugin_installed = false;
    // The plugin's routes: pretty permalinks, else the address that works with Plain ones.
    std::string_view route = k_plugin_routes;

    // Tried whatever the markup showed: a health answer overrules even Shopify or Laravel markers,
    // whose evidence stays in the list. The second address is tried only for a WordPress or
    // unknown site.
    if (plugin_health(setup_get(client, site + std::string(k_plugin_routes) + "/health"))) {
        plugin_installed = true;
        found.platform = "wordpress";
        found.evidence.emplace_back("The Quorvane plugin answers on /wp-json/quorvane/v1/health");
    } else if ((found.platform == "wordpress" || found.platform == "unknown") &&
               plugin_health(
                   setup_get(client, site + std::string(k_plugin_plain_routes) + "/health"))) {
        plugin_installed = true;
        found.platform = "wordpress";
        route = k_plugin_plain_routes;
        found.evidence.emplace_back(
            "The Quorvane plugin answers on /index.php?rest_route=/quorvane/v1/health");
    }
    if (!plugin_installed && found.platform != "wordpress") {
        std::optional<uint16_t> status = fetch_status(client, site + "/quorvane/ingest");
        // The probe is a GET, and 401, 405 and 503 are taken as signs of the route; a 404 or an
        // ordinary 200 page is not. It also runs for Shopify and hosted builders, and a match
        // turns them into "laravel".
        if (status && (*status == 401 || *status == 405 || *status == 503)) {
            plugin_installed = true;
            found.platform = "laravel";
            found.evidence.push_back(
                "The Quorvane ingest route exists (/quorvane/ingest answered " +
                std::to_string(*status) + ")");
        }
    }
    if (found.platform == "unknown" && fetch_status(client, site + "/wp-json/") == 200) {
        found.platform = "wordpress";
        found.evidence.emplace_back("WordPress REST API answers on /wp-json/");
    }
    // Comes after the platform is settled, so a site known only by its /wp-json/ answer is covered
    // too. With the plugin found, the route that worked is already set.
    if (found.platform == "wordpress" && !plugin_installed && rest_index_is_a_page(client, site))
        route = k_plugin_plain_routes;

    std::string suggested_url;
    if (found.platform == "laravel") suggested_url = site + "/quorvane/ingest";
    if (found.platform == "wordpress") suggested_url = site + std::string(route) + "/article";
    return Json{{"platform", found.platform},
                {"evidence", found.evidence},
                {"plugin_installed", plugin_installed},
                {"suggested_url", suggested_url}};
}

} // namespace qv
