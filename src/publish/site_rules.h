#pragma once
// The small shared rules of talking to the owner's sites: which receiver a site runs, how a
// site's answer is judged and read, and the address of a sibling route of the receiver. All pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "platform/json.h"
#include "records/json_text.h"     // value_to_text, which the site rules read answers with
#include "records/plugin_answer.h" // is_plugin_answer, which the publish road reads answers with
#include "store/site_row.h"

namespace qv {

// The receiver kinds, as stored in the `platform` member of a site's settings.
inline constexpr std::string_view k_platform_wordpress = "wordpress"; // the blog plugin
inline constexpr std::string_view k_platform_laravel = "laravel";     // the framework package
inline constexpr std::string_view k_platform_shopify = "shopify";     // the store app
inline constexpr std::string_view k_platform_custom = "custom";       // the owner's endpoint

// "custom", "laravel" or "shopify" when the site's settings say exactly that; "wordpress" for
// anything else (missing, unreadable settings, another word, another letter case).
std::string site_platform_settings(const Site& site);

// The site's platform in a log line: "WordPress", "the Laravel site", "the store", "your API".
std::string platform_name(std::string_view platform);
// The remote id in a log line: "wordpress id 5" on a blog-plugin site, "Laravel post 5",
// "store post 5", "your API's id 5" on the others.
std::string remote_id_label(std::string_view platform, std::string_view id);

// The remote id in a custom endpoint's answer: the dotted `id_path` when it leads somewhere,
// else `wordpress_post_id`, `post_id`, `id`, `data.id`, `data.post_id`; the first that gives a
// non-empty text.
std::optional<std::string> response_post_id(const Json& answer, std::string_view id_path);

// The string elements of the answer's `image_warnings` array, in order.
std::vector<std::string> response_image_warnings(const Json& answer);

// A copy of the site whose `webhook_url` has its last path segment replaced by `endpoint`
// (".../v1/article" becomes ".../v1/queue-link").
Site sibling_endpoint_url(const Site& site, std::string_view endpoint);

// `webhook_url` up to its last "/" (the whole text without one): where the blog plugin's
// sibling routes such as "/health" hang.
std::string receiver_base(const Site& site);

// For an answer whose body is an HTML page (a proxy's or a host's, not the receiver's words):
// its status line, and ": " with the page's title when it has one that is not just the status.
std::optional<std::string> html_error_reason(const HttpResponse& response);

// "Site answered 404 Not Found: <reason>", the reason cut to `max_chars` characters: an HTML
// page's title, a receiver's JSON refusal's message (`receiver_error_message`), else the body.
// Nothing follows the status where the title or message only repeats it. Every road that turns
// a blog plugin's or framework package's refusal into text goes through here.
std::string site_answered(const HttpResponse& response, size_t max_chars);

// What the owner is told when the site refused an article of `bytes` as too large (413): its
// size, and which limits to raise (PHP's, the web server's, or those of the owner's own API).
std::string too_large_text(std::string_view platform, uint64_t bytes);

// The site's `api_key`.
std::string site_key(const Site& site);

// What the owner is told when the site has the blog plugin but not switched on, when the plugin
// refuses the site's key, and when the address answers with something that is not the plugin
// (WordPress with Plain permalinks answers every /wp-json/ address with its home page).
inline constexpr std::string_view k_plugin_not_active =
    "The Quorvane plugin is not active on this site. In WordPress, open Plugins and activate "
    "Quorvane, then check again.";
inline constexpr std::string_view k_plugin_secret_differs =
    "The secret code on the website differs from the one in Quorvane. Copy your secret code from "
    "Quorvane, paste it in WordPress under Quorvane \xE2\x86\x92 Settings \xE2\x86\x92 Webhook "
    "Secret, save, and check again.";
inline constexpr std::string_view k_not_the_plugin =
    "The website answered with a page of its own instead of the Quorvane plugin, so nothing "
    "reached the plugin. If WordPress uses Plain permalinks, use the address that the plugin's "
    "settings page shows (it ends in index.php?rest_route=/quorvane/v1/article), then check "
    "again.";
// What the owner is told when the framework package's address answers with something that is
// not the package (the host application's own page, a login).
inline constexpr std::string_view k_not_the_package =
    "The address answered with a page of its own instead of the Quorvane package. Check that it "
    "ends in /quorvane/ingest and that the package is installed in your application, then test "
    "again.";

// The end of every sentence that asks the owner to change a framework application's .env: a
// cached configuration (config:cache, optimize) reads .env no more until it is made again.
inline constexpr std::string_view k_cached_configuration_note =
    " If the application's configuration is cached (php artisan config:cache or optimize), run "
    "php artisan config:cache again, or the change does nothing.";

// The framework package's own refusal of a request, in the owner's words: by its `code`, or by
// the sentence of an older package that sends none. A clock refusal that names the site's time
// says which clock is off and by how much, against `now_seconds` (this computer's Unix time).
// None for an answer that is not such a refusal (a conflict of 409 is `post_conflict`'s, a
// validation error of the framework's stays with `site_answered`).
std::optional<std::string> package_refusal_text(const HttpResponse& response, int64_t now_seconds);

// This computer's wall clock in Unix seconds, the clock the signatures are stamped with.
int64_t wall_clock_seconds();

// WordPress's answer for a route that no active plugin registered: 404 "rest_no_route".
bool is_no_such_route(const HttpResponse& response);

// The blog plugin's own sentence when it refused a signed request for its time stamp or as one it
// received before (401 with code "qv_stale_request" or "qv_replayed_request"); nullopt for any
// other answer, a wrong secret included. A clock refusal that carries the site's time
// (`data.site_time`) is said as how far the website's clock is from this computer's, measured
// against the time stamp `sent` carried.
std::optional<std::string> plugin_signature_refusal(const HttpRequest& sent,
                                                    const HttpResponse& response);

// The owner's sentence for a website whose clock is `site_minus_ours` seconds from this
// computer's: which way, by how many minutes (hours from two hours on), and what to do.
std::string clock_offset_text(int64_t site_minus_ours);

// A refusal (401 or 403) of a request to the blog plugin that did not come from the plugin's own
// check: a page of the web server (a host's rule for /wp-json/, a firewall), or WordPress or a
// security plugin refusing the REST API to visitors (`rest_not_logged_in`, `rest_disabled`,
// `rest_forbidden` …) before the plugin saw the request. The plugin's own refusals carry a code
// that starts with "qv_".
struct RestBlock {
    enum class By { WebServer, WordPress };
    By by = By::WebServer;
    std::string what; // the web server's status line, or WordPress's code
};
std::optional<RestBlock> rest_api_block(const HttpResponse& response);

// What the owner is told when a block stopped the request: what blocks it, then the address
// where the plugin answers (`working`, which the sentence ends with), or what to ask for.
std::string rest_block_text(const RestBlock& block, const std::optional<std::string>& working);
// What the owner is told after an article went past a block to the address that works.
std::string rest_block_detour_text(const RestBlock& block, const std::string& address);

} // namespace qv
