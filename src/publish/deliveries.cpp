#include "publish/deliveries.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/request_signature.h"
#include "platform/text.h"
#include "platform/url.h"
#include "publish/payloads.h"
#include "publish/picture_download.h"
#include "publish/site_rules.h"
#include "store/plugin_routes.h"

namespace qv {

namespace {

constexpr auto k_version_check_timeout = std::chrono::seconds(10);

// A remote post id that is a plain decimal number, as the framework package and the store answer.
std::optional<int64_t> decimal_post_number(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n <= 0) return std::nullopt;
    return n;
}

// A refusal's body, read for its code and names; an object either way.
Json json_or_empty(const HttpResponse& response) {
    auto parsed = parse_json(body_text(response));
    return parsed.ok() && parsed->is_object() ? std::move(parsed).value() : Json::object();
}

// The JSON object a receiver answers with; a 2xx answer that is anything else (a web page, an
// empty body) is not the receiver's and fails with `not_ours`, so that nothing is recorded as
// sent that the site never took.
Result<Json> receiver_json(const HttpResponse& response, std::string_view not_ours) {
    auto parsed = parse_json(body_text(response));
    if (!parsed.ok() || !parsed->is_object()) return Error(std::string(not_ours));
    return std::move(parsed).value();
}

// The addresses of one attribute quote kind, in the order found: the text from behind each
// `opener` up to the next `quote`. A missing closing quote ends the pass.
void collect_sources(const std::string& content, std::string_view opener, char quote,
                     std::vector<std::string>& found) {
    size_t from = 0;
    while (true) {
        const size_t at = content.find(opener, from);
        if (at == std::string::npos) return;
        const size_t start = at + opener.size();
        const size_t end = content.find(quote, start);
        if (end == std::string::npos) return;
        std::string address = content.substr(start, end - start);
        if (!address.empty() && is_stock_picture_address(address) &&
            std::find(found.begin(), found.end(), address) == found.end())
            found.push_back(std::move(address));
        from = end;
    }
}

// A version piece as an unsigned 32-bit number: an optional "+" and decimal digits; anything
// else (empty, letters, a lone sign, too large) reads as 0.
uint32_t version_piece(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return 0;
    uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(value);
}

std::vector<uint32_t> version_numbers(std::string_view version) {
    std::vector<uint32_t> numbers;
    size_t start = 0;
    while (true) {
        const size_t dot = version.find('.', start);
        numbers.push_back(version_piece(version.substr(start, dot - start)));
        if (dot == std::string_view::npos) return numbers;
        start = dot + 1;
    }
}

} // namespace

RehostedArticle inline_pixabay_images(SentArticle article, Clock& clock) {
    RehostedArticle out{std::move(article), {}};
    Article& row = out.article.article;

    const std::string featured = row.featured_image.value_or("");
    if (is_stock_picture_address(featured)) {
        if (auto data = download_image(featured, clock))
            row.featured_image = std::move(*data);
        else
            out.warnings.push_back(
                "The featured image could not be downloaded from Pixabay; the website will try "
                "it itself");
    }

    std::string content = std::move(row.content);
    std::vector<std::string> addresses;
    collect_sources(content, "src=\"", '"', addresses);
    collect_sources(content, "src='", '\'', addresses);
    for (const std::string& address : addresses) {
        if (auto data = download_image(address, clock))
            content = replace_all(std::move(content), address, *data);
        else
            out.warnings.push_back("A Pixabay picture in the article could not be downloaded (" +
                                   address + "); the website will try it itself");
    }
    row.content = std::move(content);
    return out;
}

std::optional<std::string> check_plugin_version(const Site& site) {
    HttpRequest request =
        site_request("GET", receiver_base(site) + "/health", k_version_check_timeout);
    request.max_redirects = 10;
    auto response = http_send(request);
    if (!response.ok()) return std::nullopt;
    auto answer = parse_json(body_text(*response));
    if (!answer.ok()) return std::nullopt;
    auto version = json_optional_str(*answer, "version");
    if (!version) return std::nullopt;

    static constexpr std::array<uint32_t, 3> k_minimum = {2, 4, 1};
    const std::vector<uint32_t> numbers = version_numbers(*version);
    if (!std::lexicographical_compare(numbers.begin(), numbers.end(), k_minimum.begin(),
                                      k_minimum.end()))
        return std::nullopt;
    return "The Quorvane plugin on the website is version " + *version +
           ": it cannot store the pictures. Install the newest plugin (Integrations \xE2\x86\x92 "
           "download the plugin zip)";
}

namespace {

Result<HttpRequest> signed_request(const Site& site, const Json& body) {
    const std::string& url = site.webhook_url;
    if (url.empty()) return Error("This site has no webhook URL", ErrorKind::Invalid);
    HttpRequest request = site_request("POST", url, k_delivery_timeout);
    request.body = json_dump(body);
    request.headers.emplace_back("Content-Type", "application/json");
    const std::string key = site_key(site);
    if (!key.empty()) {
        // The blog plugin checks the signatures alone; the secret itself goes only to the
        // framework package, whose versions before 1.4.0 check nothing else.
        if (site.platform() != "wordpress")
            request.headers.emplace_back("Authorization", "Bearer " + key);
        add_signature_headers(request.headers, key, request.body);
    }
    return request;
}

Result<HttpResponse> signed_post(const Site& site, const Json& body) {
    QV_ASSIGN_OR_RETURN(HttpRequest request, signed_request(site, body));
    return http_send(request);
}

// The blog plugin's answer to one article POST, judged. The failures are the connection check's
// sentences: the owner can act on them, not on WordPress's JSON.
Result<Json> plugin_article_answer(const HttpRequest& sent, const HttpResponse& response,
                                   const Json& body) {
    if (is_no_such_route(response)) return Error(std::string(k_plugin_not_active));
    if (auto refusal = plugin_signature_refusal(sent, response)) return Error(std::move(*refusal));
    if (response.status == 401 || response.status == 403)
        return Error(std::string(k_plugin_secret_differs));
    if (response.status == 413)
        return Error(too_large_text(k_platform_wordpress, json_dump(body).size()));
    if (response.status == 409)
        if (auto conflict = post_conflict(json_or_empty(response), json_str_member(body, "slug"),
                                          value_to_text(json_member(body, "wordpress_post_id"))))
            return *conflict;
    if (!is_success_status(response.status)) return Error(site_answered(response, 200));
    QV_ASSIGN_OR_RETURN(Json answer, receiver_json(response, k_not_the_plugin));
    if (!is_plugin_answer(answer)) return Error(std::string(k_not_the_plugin));
    return answer;
}

// Whether a WordPress refusal is the wrong-secret answer of a plugin that predates its own
// refusal codes: such a plugin leaves a wrong signature to WordPress, which answers
// `rest_forbidden`, while its public health route at the same address still answers.
bool refused_by_older_plugin(const Site& site, const RestBlock& block) {
    if (block.by != RestBlock::By::WordPress || block.what != "rest_forbidden") return false;
    auto health = plugin_health_at(receiver_base(site));
    return health && !names_own_refusals(*health);
}

} // namespace

Result<Json> post_signed_json(const Site& site, const Json& body) {
    QV_ASSIGN_OR_RETURN(HttpResponse response, signed_post(site, body));
    // The blog plugin's sibling routes (the queue link) past a block of /wp-json/, as articles.
    if (auto block =
            site.platform() == k_platform_wordpress ? rest_api_block(response) : std::nullopt) {
        if (refused_by_older_plugin(site, *block))
            return Error(std::string(k_plugin_secret_differs));
        const std::optional<std::string> other = plugin_index_address(site);
        if (!other) return Error(rest_block_text(*block, std::nullopt));
        Site there = site;
        there.webhook_url = *other;
        QV_ASSIGN_OR_RETURN(response, signed_post(there, body));
        if (rest_api_block(response)) return Error(rest_block_text(*block, std::nullopt));
    }
    if (site_platform_settings(site) == k_platform_laravel)
        if (auto refusal = package_refusal_text(response, wall_clock_seconds()))
            return Error(std::move(*refusal));
    // 404 and 405 both say the receiver has no such route (an older plugin or package).
    if (response.status == 404 || response.status == 405)
        return Error(site_answered(response, 200), ErrorKind::NotFound);
    if (!is_success_status(response.status)) return Error(site_answered(response, 200));
    return receiver_json(response, k_not_a_receiver_answer);
}

std::optional<Json> plugin_health_at(const std::string& base) {
    HttpRequest request = site_request("GET", base + "/health", std::chrono::seconds(15));
    // Sites commonly move their routes from http to https; the health answer is what counts.
    request.max_redirects = 10;
    auto response = http_send(request);
    if (!response.ok() || !is_success_status(response->status)) return std::nullopt;
    auto health = parse_json(body_text(*response));
    if (!health.ok() || json_str_member(*health, "plugin") != "quorvane") return std::nullopt;
    return std::move(health).value();
}

bool names_own_refusals(const Json& health) {
    return json_int64(json_member(health, "time")).has_value();
}

std::optional<std::string> plugin_index_address(const Site& site) {
    const std::string pretty = std::string(k_plugin_routes) + "/";
    const std::string& url = site.webhook_url;
    const size_t at = url.rfind(pretty);
    if (at == std::string::npos || url.find_first_of("?#", at) != std::string::npos)
        return std::nullopt;
    const std::string route = url.substr(at + pretty.size());
    if (route.empty() || route.find('/') != std::string::npos) return std::nullopt;
    const std::string plain = url.substr(0, at) + std::string(k_plugin_plain_routes);
    if (!plugin_health_at(plain)) return std::nullopt;
    return plain + "/" + route;
}

Result<PluginDelivery> post_plugin_article(const Site& site, const Json& body) {
    QV_ASSIGN_OR_RETURN(HttpRequest request, signed_request(site, body));
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    const std::optional<RestBlock> block = rest_api_block(response);
    if (!block) {
        QV_ASSIGN_OR_RETURN(Json answer, plugin_article_answer(request, response, body));
        return PluginDelivery{std::move(answer), ""};
    }
    if (refused_by_older_plugin(site, *block)) return Error(std::string(k_plugin_secret_differs));
    // A host that blocks /wp-json/ (or WordPress that refuses it while index.php?rest_route= gets
    // through) still lets the article reach the plugin at its other address.
    const std::optional<std::string> other = plugin_index_address(site);
    if (!other) return Error(rest_block_text(*block, std::nullopt));
    Site there = site;
    there.webhook_url = *other;
    QV_ASSIGN_OR_RETURN(HttpRequest detour, signed_request(there, body));
    QV_ASSIGN_OR_RETURN(HttpResponse answered, http_send(detour));
    if (rest_api_block(answered)) return Error(rest_block_text(*block, std::nullopt));
    QV_ASSIGN_OR_RETURN(Json answer, plugin_article_answer(detour, answered, body));
    return PluginDelivery{std::move(answer), rest_block_detour_text(*block, *other)};
}

Result<Json> send_ingest_article(const Site& site, const SentArticle& article, bool published) {
    Json payload = build_ingest_payload(article, published);
    // The site's own post of the article, by which the package finds it again after a change of
    // slug instead of storing a second post beside it.
    const std::string remote_id = article.article.wordpress_post_id.value_or("");
    if (auto own = decimal_post_number(remote_id)) payload["post_id"] = *own;
    const std::string body = json_dump(payload);
    const std::string key = site_key(site);
    const std::string& url = site.webhook_url;
    if (url.empty()) return Error("This site has no webhook URL", ErrorKind::Invalid);
    HttpRequest request = site_request("POST", url, k_delivery_timeout);
    request.headers.emplace_back("Accept", "application/json");
    request.headers.emplace_back("Content-Type", "application/json");
    apply_ingest_auth(request, key, body);
    request.body = body;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    if (site_platform_settings(site) == k_platform_laravel)
        if (auto refusal = package_refusal_text(response, wall_clock_seconds()))
            return Error(std::move(*refusal));
    if (response.status == 409)
        if (auto conflict = post_conflict(json_or_empty(response), article.article.slug, remote_id))
            return *conflict;
    if (response.status == 413)
        return Error(too_large_text(site_platform_settings(site), request.body.size()));
    if (!is_success_status(response.status)) return Error(site_answered(response, 300));
    return receiver_json(response, k_not_a_receiver_answer);
}

Result<CustomAnswer> send_custom_request(const SentArticle& article, const Site& site,
                                         bool published, std::string_view status_word) {
    const Json custom = custom_settings(site);
    const std::string remote_id = article.article.wordpress_post_id.value_or("");

    std::string url;
    std::string method;
    const std::string update_url = json_str_member(custom, "update_url");
    const bool updating = !trim(update_url).empty() && !remote_id.empty();
    if (updating) {
        url = update_url;
        url = replace_all(std::move(url), "{id}", remote_id);
        method = json_optional_str(custom, "update_method").value_or("PUT");
    } else {
        url = site.webhook_url;
        method = json_optional_str(custom, "method").value_or("POST");
    }
    if (url.empty())
        return Error("This site has no address to send articles to", ErrorKind::Invalid);

    QV_ASSIGN_OR_RETURN(Json payload, build_custom_payload(article, site, published, status_word));
    const std::string body = json_dump(payload);

    // Only PATCH and PUT are honoured; a GET or DELETE with an article body makes no sense.
    const std::string upper = to_upper(method);
    HttpRequest request =
        site_request(upper == "PATCH" || upper == "PUT" ? upper : "POST", url, k_delivery_timeout);
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Accept", "application/json");
    apply_custom_auth(request, custom, site_key(site), body);
    request.body = body;

    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    const std::string text = body_text(response);
    // An update of a record the endpoint no longer has (a restored or moved site) can only be
    // mended by sending the article as a new one.
    if (response.status == 404 && updating)
        return Error("Your API has no record " + remote_id +
                         " of this article any more (it answered 404). " + k_send_as_new_offer,
                     ErrorKind::Conflict);
    if (response.status == 413)
        return Error(too_large_text(k_platform_custom, request.body.size()));
    if (!is_success_status(response.status)) {
        // An error page says no more than its status and title; its markup helps no owner.
        if (auto page = html_error_reason(response)) return Error("Your API answered " + *page);
        return Error("Your API answered " + std::to_string(response.status) + ": " +
                     cut_code_points(text, 300));
    }
    auto parsed = parse_json(text);
    if (parsed.ok()) return CustomAnswer{response.status, std::move(parsed).value()};
    return CustomAnswer{response.status, Json{{"raw", cut_code_points(text, 300)}}};
}

std::optional<Error> post_conflict(const Json& answer, std::string_view sent_slug,
                                   std::string_view sent_post) {
    const std::string code = json_str_member(answer, "code");
    if (code == "slug_taken") {
        std::string slug = json_str_member(answer, "slug");
        if (slug.empty()) slug = sent_slug;
        // The framework package names the address when a page of the host's own blog holds it;
        // a path of the package's own posts (QUORVANE_PERMALINK) is the other way out.
        const std::string address = json_str_member(answer, "address");
        if (!address.empty())
            return Error("The address " + address +
                             " already shows a post of the site's own blog, so the article was "
                             "not stored. Choose another slug, or give the package's posts a path "
                             "of their own with QUORVANE_PERMALINK in the application's .env (for "
                             "example QUORVANE_PERMALINK=\"{APP_URL}/news/{category}/{slug}\"), "
                             "then publish again." +
                             std::string(k_cached_configuration_note),
                         ErrorKind::Invalid);
        return Error(k_slug_taken_on_site_start + slug + k_slug_taken_on_site_end,
                     ErrorKind::Invalid);
    }
    if (code == "post_of_other_article" || code == "post_in_trash") {
        std::string post = value_to_text(json_member(answer, "post_id"));
        if (post.empty()) post = sent_post;
        return Error(code == "post_in_trash" ? post_in_trash_text(post)
                                             : post_of_other_article_text(post),
                     ErrorKind::Conflict);
    }
    return std::nullopt;
}

std::string post_in_trash_text(std::string_view post) {
    return "The website's post " + std::string(post) + k_post_in_trash_end;
}

std::optional<std::string> trashed_post_in_refusal(std::string_view error) {
    constexpr std::string_view start = "Post ";
    constexpr std::string_view end = ", which holds this article, is in the trash;";
    if (!error.starts_with(start)) return std::nullopt;
    const size_t digits_end = error.find(end, start.size());
    if (digits_end == std::string_view::npos) return std::nullopt;
    const std::string_view post = error.substr(start.size(), digits_end - start.size());
    if (!decimal_post_number(post)) return std::nullopt;
    return std::string(post);
}

Result<PluginPost> read_plugin_post(const Site& site, std::string_view post_id) {
    HttpRequest request = site_request("GET", receiver_base(site) + "/post/" + std::string(post_id),
                                       k_version_check_timeout);
    request.headers.emplace_back("Accept", "application/json");
    const std::string key = site_key(site);
    if (!key.empty()) add_signature_headers(request.headers, key, "");
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    if (is_no_such_route(response)) return Error(std::string(k_plugin_not_active));
    if (auto refusal = plugin_signature_refusal(request, response)) return Error(std::move(*refusal));
    if (!is_success_status(response.status)) return Error(site_answered(response, 200));
    QV_ASSIGN_OR_RETURN(Json answer, receiver_json(response, k_not_the_plugin));
    if (!is_plugin_answer(answer) || json_member(answer, "success") != Json(true))
        return Error(std::string(k_not_the_plugin));
    std::string url = json_str_member(answer, "url");
    if (!is_plain_web_address(url)) url.clear();
    return PluginPost{std::move(url), json_str_member(answer, "post_status")};
}

std::string post_of_other_article_text(std::string_view post) {
    return "The website's post " + std::string(post) +
           " now holds another article, so it was left as it is. " + k_send_as_new_offer;
}

bool has_inline_pictures(const Article& article) {
    const std::string featured = article.featured_image.value_or("");
    if (featured.size() >= 5 && featured.rfind("data:", 0) == 0) return true;
    return article.content.find("data:image/") != std::string::npos;
}

} // namespace qv
