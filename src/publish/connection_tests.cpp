#include "publish/connection_tests.h"

#include <chrono>
#include <optional>
#include <utility>

#include "platform/http.h"
#include "platform/request_signature.h"
#include "platform/text.h"
#include "publish/deliveries.h"
#include "publish/payloads.h"
#include "publish/post_address.h"
#include "publish/site_rules.h"

namespace qv {

namespace {

// The draft that a custom endpoint receives; it says itself that the owner may delete it.
SentArticle custom_test_article() {
    SentArticle sent;
    Article& article = sent.article;
    article.id = ArticleId(0);
    article.title = "Quorvane connection test (you can delete this)";
    article.slug = "quorvane-connection-test";
    article.content =
        "<p>This is a test article sent by Quorvane Desktop to check the connection.</p>";
    article.excerpt = "Connection test";
    article.meta_title = "Quorvane connection test";
    article.meta_description = "Connection test";
    article.focus_keyword = "test";
    article.secondary_keywords = "[]";
    article.faq_items = "[]";
    article.article_type = "cluster";
    article.content_intent = "informational";
    return sent;
}

// The signed read of a cluster that no site has, at the plugin's routes `base`.
Result<std::pair<HttpRequest, HttpResponse>> signed_cluster_read(const std::string& base,
                                                                 const std::string& key) {
    HttpRequest request =
        site_request("GET", base + "/cluster/quorvane-connection-check", std::chrono::seconds(15));
    request.max_redirects = 10;
    request.headers.emplace_back("Accept", "application/json");
    // Signed only: a bearer token would put the secret itself into every request.
    if (!key.empty()) add_signature_headers(request.headers, key, "");
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    return std::pair{std::move(request), std::move(response)};
}

// For a block of the signed read at the site's address: the plugin's other address, when its
// health answers there and a signed read there is not blocked as well.
std::optional<std::string> unblocked_address(const Site& site) {
    auto other = plugin_index_address(site);
    if (!other) return std::nullopt;
    Site there = site;
    there.webhook_url = *other;
    auto read = signed_cluster_read(receiver_base(there), site_key(site));
    if (!read.ok() || rest_api_block(read->second)) return std::nullopt;
    return other;
}

// The plugin's health route says that it answers and names itself; a signed read of a cluster
// that no site has proves the key: the plugin answers 404 "Cluster not found" to the right key
// and refuses a wrong or missing one before looking. Neither request changes anything on the
// site. An answer that is not the plugin's (a theme's page, WordPress's home page for any
// /wp-json/ address under Plain permalinks) never passes, and a refusal that is not the
// plugin's own (the web server's page, WordPress refusing its REST API to visitors) is told as
// the block it is, with the plugin's other address when that one gets through.
Result<void> test_plugin(const Site& site) {
    const std::string base = receiver_base(site);
    const std::string address = base + "/health";
    HttpRequest request = site_request("GET", address, std::chrono::seconds(15));
    // Sites commonly move their routes from http to https; the health answer is what counts.
    request.max_redirects = 10;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    if (is_no_such_route(response)) return Error(std::string(k_plugin_not_active));
    if (auto block = rest_api_block(response))
        return Error(rest_block_text(*block, plugin_index_address(site)));
    if (response.status < 200 || response.status > 299)
        return Error(address + " answered " + status_line(response.status));
    auto health = parse_json(body_text(response));
    if (!health.ok() || json_str_member(*health, "plugin") != "quorvane") {
        if (auto plain = plugin_index_address(site))
            return Error("WordPress on this site uses Plain permalinks, so the plugin answers at "
                         "another address. Use this one, then check again: " +
                         *plain);
        return Error(std::string(k_not_the_plugin));
    }

    QV_ASSIGN_OR_RETURN(auto read, signed_cluster_read(base, site_key(site)));
    const auto& [signed_read, answer] = read;
    if (is_no_such_route(answer)) return Error(std::string(k_plugin_not_active));
    if (auto refusal = plugin_signature_refusal(signed_read, answer))
        return Error(std::move(*refusal));
    if (auto block = rest_api_block(answer)) {
        // A plugin older than its own refusal codes leaves a wrong signature to WordPress.
        if (block->by == RestBlock::By::WordPress && block->what == "rest_forbidden" &&
            !names_own_refusals(*health))
            return Error(std::string(k_plugin_secret_differs));
        return Error(rest_block_text(*block, unblocked_address(site)));
    }
    if (answer.status == 401 || answer.status == 403)
        return Error(std::string(k_plugin_secret_differs));
    if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404) {
        auto body = parse_json(body_text(answer));
        if (!body.ok() || !is_plugin_answer(*body)) return Error(std::string(k_not_the_plugin));
        return Ok();
    }
    return Error(signed_read.url + " answered " + status_line(answer.status));
}

// The answer as a JSON object, or none for a page, an empty body or other JSON.
std::optional<Json> json_object_answer(const HttpResponse& response) {
    auto parsed = parse_json(body_text(response));
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

// The framework package refuses an empty article with the framework's list of the fields it
// misses; a page of the host's that answers 422 has no such list.
bool names_missing_fields(const Json& answer) {
    const Json& errors = json_member(answer, "errors");
    return errors.is_object() && (errors.contains("title") || errors.contains("body"));
}

// The package's own refusals are JSON with "ok" false and the sentence in "error".
std::optional<std::string> package_refusal(const Json& answer) {
    if (json_member(answer, "ok") != Json(false)) return std::nullopt;
    const std::string said = json_str_member(answer, "error");
    if (said.empty()) return std::nullopt;
    return said;
}

// An empty article with the key: a receiver that accepts the key refuses the article (422).
// Only the receiver's own answers count: for the framework package its 422 naming the missing
// fields and its JSON refusals, so a host whose address answers a page of its own (a home page
// with 200, a 401 of a login) fails, with the sentence of what to check.
Result<void> test_ingest(const Site& site, const std::string& url) {
    const std::string body = "{}";
    HttpRequest request = site_request("POST", url, std::chrono::seconds(20));
    request.headers.emplace_back("Accept", "application/json");
    request.headers.emplace_back("Content-Type", "application/json");
    apply_ingest_auth(request, site_key(site), body);
    request.body = body;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    if (response.status == 404)
        return Error("Endpoint not found (404). The URL should end in /quorvane/ingest.");
    const bool package = site_platform_settings(site) == k_platform_laravel;
    const std::string_view not_ours = package ? k_not_the_package : k_not_a_receiver_answer;
    const std::optional<Json> answer = json_object_answer(response);
    const std::optional<std::string> refusal = answer ? package_refusal(*answer) : std::nullopt;
    // The package's refusals each say what to change on the site.
    if (package)
        if (auto said = package_refusal_text(response, wall_clock_seconds()))
            return Error(std::move(*said));
    switch (response.status) {
    case 200:
    case 201:
        // The package never takes an empty article; the store app may.
        if (!answer || package) return Error(std::string(not_ours));
        return Ok();
    case 422:
        if (!answer || (package && !names_missing_fields(*answer)))
            return Error(std::string(not_ours));
        // The key is right, but a site whose addresses point elsewhere would publish posts
        // whose pictures and links readers cannot open.
        if (package)
            if (auto foreign = foreign_app_url_refusal(site, *answer))
                return Error(std::move(*foreign));
        return Ok();
    case 401:
        if (package && !refusal) return Error(std::string(not_ours));
        // A clock that is off, or a request already received, is said as the package says it.
        if (refusal && *refusal != "Invalid or missing secret.") return Error(*refusal);
        return Error("The server rejected the secret (401). Check QUORVANE_INGEST_SECRET.");
    case 503:
        if (package && !refusal) break;
        return Error("Ingest is disabled on the server: set QUORVANE_INGEST_SECRET in its .env.");
    default:
        break;
    }
    return Error("The server answered " + std::to_string(response.status));
}

} // namespace

Result<void> test_site_connection(const Site& site) {
    const std::string& url = site.webhook_url;
    if (url.empty()) return Error("This site has no webhook URL");
    const std::string platform = site_platform_settings(site);
    if (platform == k_platform_custom) {
        QV_TRY(test_custom_endpoint(site));
        return Ok();
    }
    if (platform == k_platform_laravel || platform == k_platform_shopify)
        return test_ingest(site, url);
    return test_plugin(site);
}

Result<std::string> test_custom_endpoint(const Site& site) {
    QV_ASSIGN_OR_RETURN(CustomAnswer answer,
                        send_custom_request(custom_test_article(), site, false, "draft"));
    return "HTTP " + std::to_string(answer.status) + " \xE2\x80\x94 " +
           cut_code_points(json_dump(answer.answer), 160);
}

} // namespace qv
