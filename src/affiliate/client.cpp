#include "affiliate/client.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ascii.h"
#include "platform/crypto.h"
#include "platform/text.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_bol_login = "https://login.bol.com";
constexpr std::string_view k_ebay_api = "https://api.ebay.com";
constexpr std::string_view k_rakuten_api = "https://api.linksynergy.com";
// eBay's scope for application tokens with public access.
constexpr std::string_view k_ebay_scope = "https://api.ebay.com/oauth/api_scope";

int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t unix_now(const Db& db) {
    return std::chrono::duration_cast<std::chrono::seconds>(db.clock().utc_now().time_since_epoch())
        .count();
}

std::string fingerprint(const Json& credentials) {
    return sha256_hex(json_dump(credentials) + "|").substr(0, 16);
}

bool is_cookie_byte(unsigned char c) {
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
}

std::mutex& memory_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::pair<std::string, int64_t>>& memory_map() {
    static std::map<std::string, std::pair<std::string, int64_t>> m;
    return m;
}

std::string memory_key(const ProviderClient& client, std::string_view kind, std::string_view key) {
    return client.cache_scope + "|" + std::string(kind) + "|" + std::string(key);
}

} // namespace

Result<ProviderClient> make_provider_client(std::string_view network_id, const Json& credentials) {
    auto network = parse_provider_id(network_id);
    if (!network) return Error("Unsupported affiliate provider: " + std::string(network_id));
    ProviderClient client;
    client.cache_scope = std::string(network_id) + ":" + fingerprint(credentials);
    client.credentials = credentials;
    client.network = *network;
    return client;
}

Result<Site> load_affiliate_site(Db& db, SiteId site_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto site, find_site(held, site_id));
    if (!site) return Error("Site not found.", ErrorKind::NotFound);
    return std::move(*site);
}

std::optional<std::string> masterfeed_provider(const Site& site) {
    return json_text_field(site.settings, {"masterfeed_provider"});
}

std::optional<Json> read_affiliate_apis(const Site& site, std::string_view network_id) {
    const Json& creds = json_member(site.setting("affiliate_apis"), network_id);
    if (!creds.is_object() || creds.empty()) return std::nullopt;
    return creds;
}

bool provider_has_credentials(const Site& site, std::string_view network_id) {
    auto network = parse_provider_id(network_id);
    if (!network) return false;
    auto creds = read_affiliate_apis(site, network_id);
    if (!creds) return false;
    for (const auto& key : provider_required_keys(*network))
        if (!json_text_field(*creds, {key})) return false;
    return true;
}

Result<ProviderClient> open_provider_client(const std::shared_ptr<Db>& db, SiteId site_id,
                                            const std::optional<std::string>& network_id) {
    QV_ASSIGN_OR_RETURN(Site row, load_affiliate_site(*db, site_id));
    std::string id = network_id.value_or("");
    if (id.empty()) id = masterfeed_provider(row).value_or("bolcom");
    auto network = parse_provider_id(id);
    if (!network) return Error("Unsupported affiliate provider: " + id);
    if (!provider_has_credentials(row, id))
        return Error("No " + std::string(provider_label(*network)) +
                     " credentials configured for this site.");
    QV_ASSIGN_OR_RETURN(ProviderClient client,
                        make_provider_client(id, *read_affiliate_apis(row, id)));
    client.db = db;
    return client;
}

std::string credential_text(const ProviderClient& client, std::string_view key) {
    return json_text_field(client.credentials, {key}).value_or("");
}

std::string network_url(std::string_view url) {
    std::string prefix = service_base("affiliate", "");
    if (prefix.empty()) return std::string(url);
    std::string_view rest = url;
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    return prefix + "/" + std::string(rest);
}

std::string path_segment(std::string_view value) {
    return url_encode_component(value);
}

std::string form_encode(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += url_encode_component(name) + "=" + url_encode_component(value);
    }
    return out;
}

std::string with_query(std::string url, const QueryPairs& pairs) {
    if (pairs.empty()) return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + form_encode(pairs);
}

std::string basic_authorization(std::string_view user, std::string_view password) {
    return "Basic " + base64_encode(std::string(user) + ":" + std::string(password));
}

std::string api_error(const ProviderClient& client, int status, std::string_view body) {
    std::string text =
        std::string(provider_label(client.network)) + " API error " + std::to_string(status);
    std::string start = cut_code_points(body, 160);
    if (!start.empty()) text += ": " + start;
    return text;
}

Result<NetworkReply> read_set_cookie(const ProviderClient& client, HttpRequest request,
                                     int timeout_seconds, std::optional<size_t> truncate_at) {
    request.timeout = std::chrono::seconds(timeout_seconds);
    request.max_body_bytes = truncate_at.value_or(k_max_network_body);
    request.on_overflow = truncate_at ? BodyOverflow::Truncate : BodyOverflow::Fail;
    std::optional<HttpResponse> stopped; // the head of the answer the caller stopped
    if (request.on_body_piece) {
        auto take = std::move(request.on_body_piece);
        request.on_body_piece = [&stopped, take = std::move(take)](const HttpResponse& head,
                                                                   std::string_view piece) {
            if (take(head, piece)) return true;
            stopped = head;
            return false;
        };
    }
    const std::string url = request.url;
    auto response = http_send(request);
    if (stopped) response = std::move(*stopped);
    if (!response.ok()) {
        // The transport's texts hold no address; the replace keeps it so should one ever appear.
        return Error(std::string(provider_label(client.network)) +
                     " request failed: " + replace_all(response.error(), url, "***"));
    }
    NetworkReply reply;
    reply.status = response->status;
    for (const auto& [name, value] : response->headers) {
        if (to_lower(name) != "set-cookie") continue;
        bool clean = true;
        for (unsigned char c : value) clean = clean && is_cookie_byte(c);
        if (!clean) continue;
        reply.cookies.push_back(value.substr(0, value.find(';')));
    }
    reply.body = body_text(*response);
    return reply;
}

Result<NetworkReply> send_request(const ProviderClient& client, HttpRequest request) {
    return read_set_cookie(client, std::move(request), 20);
}

Result<Json> send_json_request(const ProviderClient& client, HttpRequest request) {
    QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
    if (reply.status < 200 || reply.status > 299)
        return Error(api_error(client, reply.status, reply.body));
    auto parsed = parse_json(reply.body);
    if (!parsed.ok())
        return Error(std::string(provider_label(client.network)) + " returned invalid JSON");
    return std::move(parsed).value();
}

Result<std::string> oauth_client_credentials_token(const ProviderClient& client,
                                                   const std::string& token_url,
                                                   const std::string& client_id,
                                                   const std::string& client_secret,
                                                   const QueryPairs& extra_fields,
                                                   int64_t lifetime_seconds, bool drop_cached) {
    const std::string key = client.cache_scope + "|token";
    if (drop_cached) {
        memory_cache_remove(key);
    } else if (auto token = memory_cache_get(key)) {
        return *token;
    }
    QueryPairs form = {{"grant_type", "client_credentials"}};
    form.insert(form.end(), extra_fields.begin(), extra_fields.end());
    HttpRequest request;
    request.method = "POST";
    request.url = network_url(token_url);
    request.headers = {{"Authorization", basic_authorization(client_id, client_secret)},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = form_encode(form);
    QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
    auto parsed = parse_json(reply.body);
    const std::string refused =
        "Failed to obtain " + std::string(provider_label(client.network)) + " access token";
    if (!parsed.ok() || reply.status < 200 || reply.status > 299) return Error(refused);
    const Json& token = json_member(*parsed, "access_token");
    if (!token.is_string()) return Error(refused);
    memory_cache_put(key, token.get<std::string>(), lifetime_seconds);
    return token.get<std::string>();
}

Result<std::string> bol_access_token(const ProviderClient& client, bool drop_cached) {
    return oauth_client_credentials_token(
        client, std::string(k_bol_login) + "/token", credential_text(client, "client_id"),
        credential_text(client, "client_secret"), {}, 270, drop_cached);
}

Result<std::string> rakuten_access_token(const ProviderClient& client, bool drop_cached) {
    return oauth_client_credentials_token(
        client, std::string(k_rakuten_api) + "/token", credential_text(client, "sid"),
        credential_text(client, "api_token"), {{"scope", credential_text(client, "sid")}}, 3300,
        drop_cached);
}

Result<std::string> ebay_access_token(const ProviderClient& client, bool drop_cached) {
    return oauth_client_credentials_token(
        client, std::string(k_ebay_api) + "/identity/v1/oauth2/token",
        credential_text(client, "client_id"), credential_text(client, "client_secret"),
        {{"scope", std::string(k_ebay_scope)}}, 7000, drop_cached);
}

Result<std::optional<Json>> bol_get(const ProviderClient& client, const std::string& url,
                                    const QueryPairs& query) {
    bool retried = false;
    for (;;) {
        rate_limit_wait("bol:" + client.cache_scope, 9, std::chrono::seconds(1));
        QV_ASSIGN_OR_RETURN(std::string token, bol_access_token(client, retried));
        HttpRequest request;
        request.url = with_query(network_url(url), query);
        request.headers = {{"Authorization", "Bearer " + token},
                           {"Accept", "application/json"},
                           {"Accept-Language", "nl"}};
        QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
        if (reply.status == 401) {
            if (retried) return Error(api_error(client, 401, reply.body));
            retried = true;
            continue;
        }
        if (reply.status == 404) return std::optional<Json>();
        if (reply.status == 429)
            return Error("Bol.com API rate limit exceeded. Please try again later.");
        if (reply.status < 200 || reply.status > 299)
            return Error(api_error(client, reply.status, reply.body));
        auto parsed = parse_json(reply.body);
        if (!parsed.ok()) return std::optional<Json>();
        return std::optional<Json>(std::move(parsed).value());
    }
}

Result<HttpRequest> ebay_request(const ProviderClient& client, const std::string& url,
                                 const QueryPairs& query) {
    QV_ASSIGN_OR_RETURN(std::string token, ebay_access_token(client, false));
    std::string marketplace = credential_text(client, "marketplace");
    std::string id = "EBAY_US";
    if (marketplace == "ebay.nl")
        id = "EBAY_NL";
    else if (marketplace == "ebay.de")
        id = "EBAY_DE";
    else if (marketplace == "ebay.fr")
        id = "EBAY_FR";
    else if (marketplace == "ebay.es")
        id = "EBAY_ES";
    else if (marketplace == "ebay.co.uk")
        id = "EBAY_GB";
    HttpRequest request;
    request.url = with_query(network_url(url), query);
    request.headers = {{"Authorization", "Bearer " + token},
                       {"X-EBAY-C-MARKETPLACE-ID", id},
                       {"Accept", "application/json"}};
    return request;
}

void rate_limit_wait(const std::string& key, size_t max_calls, std::chrono::nanoseconds window) {
    static std::mutex mutex;
    static std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> log;
    for (;;) {
        std::chrono::nanoseconds wait;
        {
            std::lock_guard lock(mutex);
            auto& queue = log[key];
            auto now = std::chrono::steady_clock::now();
            while (!queue.empty() && now - queue.front() >= window) queue.pop_front();
            if (queue.size() < max_calls) {
                queue.push_back(now);
                return;
            }
            auto rest = window - (now - queue.front());
            if (rest < std::chrono::nanoseconds(0)) rest = std::chrono::nanoseconds(0);
            wait = rest + std::chrono::milliseconds(5);
        }
        std::this_thread::sleep_for(wait);
    }
}

std::optional<std::string> memory_cache_get(const std::string& key) {
    std::lock_guard lock(memory_mutex());
    auto& map = memory_map();
    auto it = map.find(key);
    if (it == map.end() || it->second.second <= unix_now()) return std::nullopt;
    return it->second.first;
}

void memory_cache_put(const std::string& key, std::string value, int64_t ttl_seconds) {
    std::lock_guard lock(memory_mutex());
    auto& map = memory_map();
    int64_t now = unix_now();
    if (map.size() > 500) std::erase_if(map, [&](const auto& e) { return e.second.second <= now; });
    map[key] = {std::move(value), now + ttl_seconds};
}

void memory_cache_remove(const std::string& key) {
    std::lock_guard lock(memory_mutex());
    memory_map().erase(key);
}

std::optional<std::string> aff_cache_get_text(const ProviderClient& client, std::string_view kind,
                                              std::string_view key) {
    if (!client.db) return memory_cache_get(memory_key(client, kind, key));
    auto held = client.db->lock();
    auto rows = query_json_rows(
        held,
        "SELECT value FROM aff_cache WHERE scope=?1 AND kind=?2 AND ckey=?3 AND expires_at>?4",
        {client.cache_scope, kind, key, unix_now(*client.db)});
    if (!rows.ok() || rows->empty()) return std::nullopt;
    const Json& value = rows->front()["value"];
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

void aff_cache_put_text(const ProviderClient& client, std::string_view kind, std::string_view key,
                        const std::string& text, int64_t ttl_seconds) {
    if (!client.db) {
        memory_cache_put(memory_key(client, kind, key), text, ttl_seconds);
        return;
    }
    auto held = client.db->lock();
    (void)execute(held, "DELETE FROM aff_cache WHERE expires_at<?1", {unix_now(*client.db)});
    (void)execute(held,
                  "INSERT OR REPLACE INTO aff_cache (scope,kind,ckey,value,expires_at) VALUES "
                  "(?1,?2,?3,?4,?5)",
                  {client.cache_scope, kind, key, text, unix_now(*client.db) + ttl_seconds});
}

} // namespace qv
