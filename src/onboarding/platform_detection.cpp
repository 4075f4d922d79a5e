#include "onboarding/platform_detection.h"

#include "onboarding/domain.h"
#include "onboarding/domain_check.h"
#include "onboarding/setup_client.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/text.h"

#include <utility>

namespace qv {
namespace {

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
    const std::string* link = first_header(headers, "link");
    if (contains("wp-content") || contains("wp-includes") || contains("content=\"wordpress") ||
        (link && to_lower(*link).find("wp-json") != std::string::npos))
        return {"wordpress", {"WordPress files (wp-content / wp-json) found"}};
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

Result<Json> detect_platform(std::string_view input) {
    const std::string domain = normalize_domain(input);
    if (domain.empty()) return Error("Fill in the domain first");
    const SetupClient client{k_site_page_timeout};
    const std::string site = "https://" + domain;

    auto home = setup_get(client, site + "/");
    if (!home.ok()) return Error("Could not reach " + site + " (" + home.error() + ")");
    MarkupPlatform found =
        detect_platform_from_html(page_body_text(*home), detection_headers(home->headers));
    bool plugin_installed = false;

    if (auto health = setup_get(client, site + "/wp-json/quorvane/v1/health");
        health.ok() && is_success_status(health->status) &&
        page_body_text(*health).find("quorvane") != std::string::npos) {
        plugin_installed = true;
        found.platform = "wordpress";
        found.evidence.emplace_back("The Quorvane plugin answers on /wp-json/quorvane/v1/health");
    }
    if (!plugin_installed && found.platform != "wordpress") {
        std::optional<uint16_t> status = fetch_status(client, site + "/quorvane/ingest");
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

    std::string suggested_url;
    if (found.platform == "laravel") suggested_url = site + "/quorvane/ingest";
    if (found.platform == "wordpress") suggested_url = site + "/wp-json/quorvane/v1/article";
    return Json{{"platform", found.platform},
                {"evidence", found.evidence},
                {"plugin_installed", plugin_installed},
                {"suggested_url", suggested_url}};
}

} // namespace qv
