#pragma once
// The network client frame and its transport: a ProviderClient carries one network's stored
// credentials for one operation and the key (`cache_scope`) under which its tokens, rate-limit
// window and cached answers are kept. Every request goes through `read_set_cookie`, which sets
// a time-out, caps the body and keeps request addresses (one network carries its key in the
// path) out of every error text.
//
// Network hosts are constants; QUORVANE_AFFILIATE_BASE, when set, is put in front of every host
// ("http://127.0.0.1:9000" turns https://api.bol.com/x into http://127.0.0.1:9000/api.bol.com/x)
// so that tests reach all ten networks on one local fake.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "affiliate/records.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/site_row.h"

namespace qv {

struct ProviderClient {
    std::string cache_scope; // "{id}:" + 16 hex digits of SHA-256(credentials JSON + "|")
    Json credentials;        // plain values
    std::shared_ptr<Db> db;  // none: cached answers live in process memory
    AffiliateProvider network;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// A client for the network over the given credentials; "Unsupported affiliate provider: {}".
Result<ProviderClient> make_provider_client(std::string_view network_id, const Json& credentials);
// The client of a site's network (the site's default network, else bol.com, when none is
// named), with the database for its cache. "Site not found.", "Unsupported affiliate
// provider: {}" or "No {label} credentials configured for this site.".
Result<ProviderClient> open_provider_client(const std::shared_ptr<Db>& db, SiteId site_id,
                                            const std::optional<std::string>& network_id);

// The site with its secrets in plain text, or "Site not found.". Locks by itself.
Result<Site> load_affiliate_site(Db& db, SiteId site_id);
// The settings' `masterfeed_provider` as trimmed text (a number as its digits); none when it
// is missing or blank.
std::optional<std::string> masterfeed_provider(const Site& site);
// The network's stored credentials when they are a non-empty object.
std::optional<Json> read_affiliate_apis(const Site& site, std::string_view network_id);
bool provider_has_credentials(const Site& site, std::string_view network_id);
// The credential as trimmed text; empty when missing.
std::string credential_text(const ProviderClient& client, std::string_view key);

// "https://host" or "https://host/path" with the test prefix applied when it is set.
std::string network_url(std::string_view url);
// One path segment, percent-encoded (digit EANs and ordinary ids come out unchanged).
std::string path_segment(std::string_view value);
// "name=value&..." with both sides percent-encoded.
std::string form_encode(const QueryPairs& pairs);
std::string with_query(std::string url, const QueryPairs& pairs);
std::string basic_authorization(std::string_view user, std::string_view password);

// "{label} API error {status}[: first 160 characters of the body]".
std::string api_error(const ProviderClient& client, int status, std::string_view body);

struct NetworkReply {
    int status = 0;
    std::vector<std::string> cookies; // name=value of each set-cookie header, in order
    std::string body;
};

// Largest answer body read from a network.
inline constexpr size_t k_max_network_body = 32 * 1024 * 1024;

// Sends with the time-out; "{label} request failed: {reason}" when the exchange fails. A
// request with `truncate_at` keeps at most that many body bytes instead of failing. A request
// with `on_body_piece` hands its body there and the reply's body stays empty; when the callback
// stops the transfer, the reply is the answer it stopped (its status and cookies), not a failure.
Result<NetworkReply> read_set_cookie(const ProviderClient& client, HttpRequest request,
                                     int timeout_seconds,
                                     std::optional<size_t> truncate_at = std::nullopt);
Result<NetworkReply> send_request(const ProviderClient& client, HttpRequest request);
// A 2xx JSON answer; `api_error` or "{label} returned invalid JSON" otherwise.
Result<Json> send_json_request(const ProviderClient& client, HttpRequest request);

Result<std::string> oauth_client_credentials_token(const ProviderClient& client,
                                                   const std::string& token_url,
                                                   const std::string& client_id,
                                                   const std::string& client_secret,
                                                   const QueryPairs& extra_fields,
                                                   int64_t lifetime_seconds, bool drop_cached);
Result<std::string> bol_access_token(const ProviderClient& client, bool drop_cached);
Result<std::string> rakuten_access_token(const ProviderClient& client, bool drop_cached);
Result<std::string> ebay_access_token(const ProviderClient& client, bool drop_cached);
// A bol.com GET with the token, one retry after a 401; none for a 404 or a body that is not JSON.
Result<std::optional<Json>> bol_get(const ProviderClient& client, const std::string& url,
                                    const QueryPairs& query);
// An unsent eBay GET with the token and the marketplace header.
Result<HttpRequest> ebay_request(const ProviderClient& client, const std::string& url,
                                 const QueryPairs& query);

// Returns once a call under `key` may go (at most `max_calls` per `window`), and records it.
void rate_limit_wait(const std::string& key, size_t max_calls, std::chrono::nanoseconds window);

std::optional<std::string> memory_cache_get(const std::string& key);
void memory_cache_put(const std::string& key, std::string value, int64_t ttl_seconds);
void memory_cache_remove(const std::string& key);

// The response cache (table aff_cache, or process memory for a client without a database).
// A failure reads as a miss or a write that did not happen.
template <typename T>
std::optional<T> aff_cache_get(const ProviderClient& client, std::string_view kind,
                               std::string_view key);
void aff_cache_put_text(const ProviderClient& client, std::string_view kind, std::string_view key,
                        const std::string& text, int64_t ttl_seconds);
template <typename T>
void aff_cache_put(const ProviderClient& client, std::string_view kind, std::string_view key,
                   const T& record, int64_t ttl_seconds) {
    aff_cache_put_text(client, kind, key, compact_text(to_json(record)), ttl_seconds);
}
std::optional<std::string> aff_cache_get_text(const ProviderClient& client, std::string_view kind,
                                              std::string_view key);
template <typename T>
std::optional<T> aff_cache_get(const ProviderClient& client, std::string_view kind,
                               std::string_view key) {
    auto text = aff_cache_get_text(client, kind, key);
    if (!text) return std::nullopt;
    auto record = read_record<T>(*text);
    if (!record.ok()) return std::nullopt;
    return std::move(record).value();
}

} // namespace qv
