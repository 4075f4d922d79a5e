/*
 * Checks the addresses a site's application reports against the hosts the owner configured, and
 * words the note or refusal when they disagree. on_site_host is the shared judgement: it reduces
 * both sides to a bare host and a port, then compares them with the webhook address and the
 * domain. The two foreign address functions read the application's JSON answer and ask
 * on_site_host about the addresses in it. unshown_post_note alone goes to the network, to fetch
 * the post's page and look for its title. An empty result from any of the three means there is
 * nothing to tell the owner.
 */
#include "publish/post_address.h"

#include <chrono>

#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/url.h"
#include "publish/site_rules.h"

namespace qv {

namespace {

constexpr auto k_post_page_timeout = std::chrono::seconds(10);
// A post's page is read for its title; a page larger than this is cut there.
constexpr size_t k_post_page_bytes = 2 * 1024 * 1024;

// An address the owner typed, with https:// in front of a bare domain.
std::optional<Url> site_url(std::string_view text) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find("://") == std::string::npos) return parse_url("https://" + trimmed);
    return parse_url(trimmed);
}

std::string bare_host(const Url& url) {
    std::string host = ascii_lower(url.hostname());
    if (host.ends_with('.')) host.pop_back();
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

// The port a browser reaches; 80 and 443 read as one, as a site moved to https keeps its hosts.
int reached_port(const Url& url) {
    // 0 stands for no port, 80 and 443 alike, so these three match each other, while 8080 matches
    // 8080 alone.
    const std::optional<uint16_t> port = url.port_number();
    if (!port || *port == 80 || *port == 443) return 0;
    return *port;
}

// "host[:port]" of the webhook address, as sentences name the site.
std::string site_host_text(const Site& site) {
    // The webhook address goes before the domain. A domain that does not parse is still named, as
    // the owner typed it, so that the sentence has a host in it.
    auto webhook = site_url(site.webhook_url);
    if (webhook) return webhook->host();
    auto domain = site_url(site.domain);
    return domain ? domain->host() : trim(site.domain);
}

std::string site_origin_text(const Site& site) {
    auto webhook = site_url(site.webhook_url);
    return webhook ? webhook->origin() : "https://" + site_host_text(site);
}

// The post's title as a page may print it: as it is, or with the characters HTML escapes.
bool shows_title(std::string_view page, const std::string& title) {
    // A post without a title gives nothing to look for, so its page counts as showing it.
    const std::string wanted = trim(title);
    if (wanted.empty() || page.find(wanted) != std::string_view::npos) return true;
    // The ampersand must be replaced first: done after "<", it would turn "&lt;" into "&amp;lt;",
    // which no page prints for that title.
    std::string escaped = replace_all(wanted, "&", "&amp;");
    escaped = replace_all(std::move(escaped), "<", "&lt;");
    escaped = replace_all(std::move(escaped), ">", "&gt;");
    // Templates differ in how they write quotes, so up to twelve forms are tried, three for the
    // double quote times four for the apostrophe; the last apostrophe form leaves it unescaped.
    for (const char* quote : {"&quot;", "&#34;", "&#034;"})
        for (const char* apostrophe : {"&#039;", "&#39;", "&apos;", "'"}) {
            std::string form = replace_all(escaped, "\"", quote);
            form = replace_all(std::move(form), "'", apostrophe);
            if (page.find(form) != std::string_view::npos) return true;
        }
    return false;
}

} // namespace

bool on_site_host(const Site& site, std::string_view address) {
    auto url = parse_url(address);
    if (!url || url->hostname().empty()) return false;
    const std::string host = bare_host(*url);
    // Host and port must both match within the same setting; the webhook's host with the domain's
    // port is no match. A webhook address that does not parse is passed over, and the domain
    // decides.
    if (auto webhook = site_url(site.webhook_url))
        if (bare_host(*webhook) == host && reached_port(*webhook) == reached_port(*url))
            return true;
    if (auto domain = site_url(site.domain))
        if (bare_host(*domain) == host && reached_port(*domain) == reached_port(*url)) return true;
    return false;
}

std::optional<std::string> foreign_app_url_refusal(const Site& site, const Json& answer) {
    const std::string app_url = json_str_member(answer, "app_url");
    if (app_url.empty() || on_site_host(site, app_url)) return std::nullopt;
    return "The website builds every picture, internal link and canonical address of its posts "
           "from APP_URL, which holds " +
           app_url + ": that is not this site's host (" + site_host_text(site) +
           "). Set APP_URL in the application's .env to the site's public address (" +
           site_origin_text(site) + "), then test again." +
           std::string(k_cached_configuration_note);
}

std::optional<std::string> foreign_address_note(const Site& site, const Json& answer) {
    const std::string app_url = json_str_member(answer, "app_url");
    const std::string permalink = json_str_member(answer, "permalink");
    const std::string tail(k_cached_configuration_note);
    if (!app_url.empty() && !on_site_host(site, app_url))
        return "The post is stored, but the website builds its pictures, links and canonical "
               "address from APP_URL, which holds " +
               app_url + ", not this site's host (" + site_host_text(site) +
               "). Set APP_URL in the application's .env to the site's public address (" +
               site_origin_text(site) + "), then publish again." + tail;
    // Reached when `app_url` is missing or on the site's host, so the permalink is judged by
    // itself here.
    if (!permalink.empty() && !on_site_host(site, permalink))
        return "The post is stored, but the website gave it the address " + permalink +
               ", which is not on this site's host (" + site_host_text(site) +
               "). Set QUORVANE_PERMALINK in the application's .env to an address on the site, "
               "then publish again." +
               tail;
    return std::nullopt;
}

std::optional<std::string> unshown_post_note(const std::string& address, const std::string& title) {
    HttpRequest request = site_request("GET", address, k_post_page_timeout);
    // An address moved to https, or a post moved to a new slug, answers through its redirect.
    request.max_redirects = 5;
    request.max_body_bytes = k_post_page_bytes;
    // Cutting, unlike failing, keeps a long page usable as an answer: its status and its first 2
    // MiB are still checked.
    request.on_overflow = BodyOverflow::Truncate;
    request.headers.emplace_back("Accept", "text/html");
    auto response = http_send(request);
    if (!response.ok()) return std::nullopt;
    // Begins with a colon because it finishes the sentence of either note below.
    const std::string route_tail =
        ": the application shows nothing there yet. Add a route for the posts to its "
        "routes/web.php (the one to copy is below, and in the package README), then open the "
        "address again.";
    // The status is judged before the body, since an error page could print the title as well.
    if (!is_success_status(response->status))
        return "The post is stored on the website, but its address " + address + " answered " +
               status_line(response->status) + route_tail;
    if (!shows_title(body_text(*response), title))
        return "The post is stored on the website, but its address " + address +
               " answers with a page without the post" + route_tail;
    return std::nullopt;
}

} // namespace qv
