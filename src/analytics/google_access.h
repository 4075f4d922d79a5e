#pragma once
// Reading a site's Google Analytics 4 property and Search Console site with the rights of a
// service account: the key, the RS256 token that Google's JWT-bearer grant exchanges for an
// access token, the one call every API request goes through and the two request builders.
// Nothing is kept: every operation fetches a fresh access token and drops it when it ends.
// Nothing here takes a database lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "platform/time.h"

namespace qv {

// The members of a service-account key that are used.
struct ServiceAccountKey {
    std::string client_email; // trimmed, never empty
    std::string private_key;  // PEM text as stored, never empty
    std::string token_uri;    // the key's, else Google's standard token endpoint
};

inline constexpr std::string_view k_google_token_uri = "https://oauth2.googleapis.com/token";
// Read-only Analytics first, then read-only Search Console.
inline constexpr std::string_view k_google_scopes =
    "https://www.googleapis.com/auth/analytics.readonly "
    "https://www.googleapis.com/auth/webmasters.readonly";
// Asked-for token lifetime from the moment of signing.
inline constexpr int64_t k_token_lifetime_seconds = 3600;

// The two API bases (without trailing "/") and the clock that dates the tokens. Every request
// times out after 60 s in total.
struct GoogleClient {
    std::string data_api_base;
    std::string webmasters_base;
    Clock* clock = &system_clock();
};

// Google's published bases, which QUORVANE_GA4_DATA_BASE and QUORVANE_SEARCH_CONSOLE_BASE may
// point elsewhere (tests, proxies).
std::string default_data_api_base();
std::string default_webmasters_base();

GoogleClient new_google_client(std::string_view data_api_base, std::string_view webmasters_base,
                               Clock& clock = system_clock());

Result<ServiceAccountKey> parse_service_account(std::string_view key_json);

// The signed token for the key, scope and issue time (whole seconds since 1970 UTC).
Result<std::string> sign_service_account_jwt(const ServiceAccountKey& key, std::string_view scope,
                                             int64_t issued_at);

// A fresh access token for the key text, from the key's token endpoint.
Result<std::string> fetch_google_access_token(const GoogleClient& client,
                                              std::string_view key_json);

// One API request with the token; the answer's JSON value, or Google's error text.
Result<Json> google_api_call(const GoogleClient& client, std::string_view method,
                             const std::string& url, std::string_view token,
                             const std::optional<Json>& body);

// "Google API error ({status}): {message}" from an error answer.
std::string google_error_message(int status, std::string_view body);

Result<Json> ga4_run_report(const GoogleClient& client, std::string_view token,
                            std::string_view property_id, const Json& body);
Result<Json> search_console_query(const GoogleClient& client, std::string_view token,
                                  std::string_view site_id, const Json& body);

// One token exchange and a one-row report of yesterday; nothing when GA4 answers.
Result<void> test_ga4_access(const GoogleClient& client, std::string_view key_json,
                             std::string_view property_id);

// The Search Console site ids to try for a configured site, in trial order (never empty).
std::vector<std::string> search_console_url_variants(std::string_view site);
// "sc-domain:" + the address without scheme and trailing "/"; none for nothing left.
std::optional<std::string> domain_property_id(std::string_view text);

} // namespace qv
