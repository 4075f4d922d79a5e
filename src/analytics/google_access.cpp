/*
 * Turns a service-account key into a bearer token and spends that token on GA4 and Search Console
 * requests. The key text is parsed, a JWT is signed with its private key, and the key's token
 * endpoint swaps the JWT for an access token. Callers hand that token to the two request builders,
 * which share one JSON call. Failures come back as Result errors, and an HTTP status of 300 or
 * more gets its text from one formatter for both the token exchange and the API calls. The client
 * carries no token, so a caller with several queries fetches one and passes it along.
 */
#include "analytics/google_access.h"

#include <chrono>

#include "platform/ascii.h"
#include "platform/crypto.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/url.h"
#include "platform/utf8.h"

namespace qv {

namespace {

constexpr std::chrono::seconds k_google_timeout{60};
// Counted in code points, not bytes, and applied to a raw body only; a message found inside a JSON
// error is kept whole.
constexpr size_t k_error_message_chars = 300;

// Works on a copy because the caller's request is const. The token exchange and the API calls both
// pass through here, which is what puts the time and answer-size limits on them.
Result<HttpResponse> send(const HttpRequest& request) {
    HttpRequest timed = request;
    timed.timeout = k_google_timeout;
    timed.max_body_bytes = k_max_service_answer_bytes;
    return http_send(timed);
}

} // namespace

std::string default_data_api_base() {
    return service_base("ga4_data", "https://analyticsdata.googleapis.com");
}

std::string default_webmasters_base() {
    return service_base("search_console", "https://www.googleapis.com");
}

// The request builders append paths that begin with "/", so a base kept with its trailing slash
// would give "//v1beta/...". The clock is stored as a pointer and must outlive the client.
GoogleClient new_google_client(std::string_view data_api_base, std::string_view webmasters_base,
                               Clock& clock) {
    return GoogleClient{without_trailing_slashes(data_api_base),
                        without_trailing_slashes(webmasters_base), &clock};
}

// The private key is only checked for being present; text that is not a readable PEM key passes
// here and fails later, when the JWT is signed.
Result<ServiceAccountKey> parse_service_account(std::string_view key_json) {
    auto parsed = parse_json(key_json);
    if (!parsed.ok()) return Error("The credentials file is not valid JSON.");
    ServiceAccountKey key;
    key.client_email = trim(json_str_member(*parsed, "client_email"));
    if (key.client_email.empty())
        return Error("Invalid service account JSON: client_email is missing.");
    key.private_key = json_str_member(*parsed, "private_key");
    if (key.private_key.empty())
        return Error("Invalid service account JSON: private_key is missing.");
    key.token_uri = json_str_member(*parsed, "token_uri");
    // The chosen address serves twice, as the "aud" claim of the JWT and as the URL the JWT is
    // posted to, so the two agree.
    if (key.token_uri.empty()) key.token_uri = std::string(k_google_token_uri);
    return key;
}

// A JWT is header, claims and signature, each base64url-encoded and joined by dots. With issued_at
// 1000 the claims carry iat 1000 and exp 4600.
Result<std::string> sign_service_account_jwt(const ServiceAccountKey& key, std::string_view scope,
                                             int64_t issued_at) {
    auto rsa = read_rsa_private_key_pem(key.private_key);
    if (!rsa.ok()) return Error("Could not read the service account private key: " + rsa.error());
    const Json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    const Json claims = {{"aud", key.token_uri},
                         {"exp", issued_at + k_token_lifetime_seconds},
                         {"iat", issued_at},
                         {"iss", key.client_email},
                         {"scope", scope}};
    const std::string input =
        base64url_encode(json_dump(header)) + "." + base64url_encode(json_dump(claims));
    // The signature covers the exact encoded text that is sent, so the same string is signed and
    // returned; building it a second time would risk a mismatch.
    auto signature = rsa_sha256_sign(*rsa, input);
    if (!signature.ok()) return Error("JWT signing failed: " + signature.error());
    return input + "." + base64url_encode(*signature);
}

Result<std::string> fetch_google_access_token(const GoogleClient& client,
                                              std::string_view key_json) {
    QV_ASSIGN_OR_RETURN(ServiceAccountKey key, parse_service_account(key_json));
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(client.clock->utc_now().time_since_epoch())
            .count();
    QV_ASSIGN_OR_RETURN(std::string jwt, sign_service_account_jwt(key, k_google_scopes, now));
    HttpRequest request;
    request.method = "POST";
    request.url = key.token_uri;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The grant type is written already percent-encoded (%3A is ":"). The JWT is appended as it
    // is, because base64url characters and dots need no escaping in a form body.
    request.body =
        "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + jwt;
    QV_ASSIGN_OR_RETURN(HttpResponse response, send(request));
    const std::string body = body_text(response);
    // The status is looked at before the body is parsed as an answer, since an error page need not
    // be JSON and the formatter copes with both.
    if (response.status >= 300) return Error(google_error_message(response.status, body));
    QV_ASSIGN_OR_RETURN(Json answer, parse_json(body));
    const Json& token = json_member(answer, "access_token");
    // A success status does not prove that a token came back; the type test also keeps
    // get<std::string>() from throwing on another JSON type.
    if (!token.is_string()) return Error("Google returned no access token.");
    return token.get<std::string>();
}

Result<Json> google_api_call(const GoogleClient&, std::string_view method, const std::string& url,
                             std::string_view token, const std::optional<Json>& body) {
    HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + std::string(token)}};
    // Without a body the request goes out with the Authorization header alone.
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = json_dump(*body);
    }
    QV_ASSIGN_OR_RETURN(HttpResponse response, send(request));
    const std::string text = body_text(response);
    if (response.status >= 300) return Error(google_error_message(response.status, text));
    return parse_json(text);
}

// Tries error.message first, the shape of API errors, then the OAuth shapes error_description and
// a plain error string. Status 400 with error "invalid_grant" and error_description "Bad key"
// gives "Google API error (400): Bad key".
std::string google_error_message(int status, std::string_view body) {
    std::optional<std::string> message;
    if (auto parsed = parse_json(body); parsed.ok()) {
        const Json& error = json_member(*parsed, "error");
        const Json& nested = json_member(error, "message");
        const Json& description = json_member(*parsed, "error_description");
        if (nested.is_string())
            message = nested.get<std::string>();
        else if (description.is_string())
            message = description.get<std::string>();
        else if (error.is_string())
            message = error.get<std::string>();
    }
    // Reached when the body is not JSON or holds none of those strings. The bytes are made valid
    // UTF-8 before the cut, so that code points can be counted.
    if (!message) message = first_code_points(valid_utf8(body), k_error_message_chars);
    return "Google API error (" + std::to_string(status) + "): " + *message;
}

// The path supplies "properties/" itself, so property_id must be the bare id.
Result<Json> ga4_run_report(const GoogleClient& client, std::string_view token,
                            std::string_view property_id, const Json& body) {
    return google_api_call(client, "POST",
                           client.data_api_base + "/v1beta/properties/" + std::string(property_id) +
                               ":runReport",
                           token, body);
}

// The site id has to stay a single path segment, and the slashes of a URL-style id would split it
// if they were not encoded.
Result<Json> search_console_query(const GoogleClient& client, std::string_view token,
                                  std::string_view site_id, const Json& body) {
    return google_api_call(client, "POST",
                           client.webmasters_base + "/webmasters/v3/sites/" +
                               url_encode_component(site_id) + "/searchAnalytics/query",
                           token, body);
}

Result<void> test_ga4_access(const GoogleClient& client, std::string_view key_json,
                             std::string_view property_id) {
    QV_ASSIGN_OR_RETURN(std::string token, fetch_google_access_token(client, key_json));
    const Json body = {
        {"dateRanges", Json::array({Json{{"startDate", "yesterday"}, {"endDate", "yesterday"}}})},
        {"metrics", Json::array({Json{{"name", "screenPageViews"}}})},
        {"limit", "1"}};
    // The report's content is dropped: a property without any traffic yesterday passes too,
    // because only the success of the request counts.
    QV_TRY(ga4_run_report(client, token, property_id, body));
    return Ok();
}

// The order decides which property a fetch tries first. "sc-domain:shop.test" yields itself, then
// the https and http forms of the host; a plain "shop.test" yields the same three.
std::vector<std::string> search_console_url_variants(std::string_view site) {
    const std::string text(site);
    if (site.starts_with("sc-domain:")) {
        const std::string domain = text.substr(10);
        return {text, "https://" + domain + "/", "http://" + domain + "/"};
    }
    if (site.starts_with("http")) {
        std::string host;
        if (auto url = parse_url(site)) host = url->hostname();
        // A URL is tried as its own prefix property with one closing slash, then as the domain
        // property of its host, without the path.
        return {without_trailing_slashes(site) + "/", "sc-domain:" + host};
    }
    return {"sc-domain:" + text, "https://" + text + "/", "http://" + text + "/"};
}

std::optional<std::string> domain_property_id(std::string_view text) {
    // The scheme goes before the trailing slashes, so that "https://" alone leaves nothing.
    std::string rest = trim(text);
    if (rest.starts_with("https://"))
        rest.erase(0, 8);
    else if (rest.starts_with("http://"))
        rest.erase(0, 7);
    rest = without_trailing_slashes(rest);
    // Without this test an empty address would return the bare prefix, which names no property.
    if (rest.empty()) return std::nullopt;
    return "sc-domain:" + rest;
}

} // namespace qv
