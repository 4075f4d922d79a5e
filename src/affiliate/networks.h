#pragma once
// The network operations over an open ProviderClient: search, lookup by id and by EAN,
// category lists, the feed downloads and the credential test, with the clients they share
// (TradeTracker's SOAP session, Amazon's Creators API, CJ's GraphQL search, Rakuten's search).
// Each answers its value, none where the network has nothing, or an error text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "affiliate/client.h"
#include "affiliate/records.h"

namespace qv {

using LookupOutcome = Result<std::optional<Product>>;

// One page of a network's catalogue (page 1 or more, page size 1 to 20).
Result<SearchResult> search_products_at_provider(const ProviderClient& client,
                                                 const std::string& query,
                                                 const std::optional<std::string>& category,
                                                 uint32_t page, uint32_t page_size);
// The product a network knows under an identifier of its own (bol.com: the EAN).
LookupOutcome get_product_at_provider(const ProviderClient& client, const std::string& id);
// The network's offer for the EAN; found products are cached for an hour under "ean".
LookupOutcome find_product_by_ean(const ProviderClient& client, const std::string& ean);
// One flat level of the network's categories (feeds, catalogues, campaigns); cached for a day.
Result<std::vector<Category>> list_provider_categories(const ProviderClient& client,
                                                       const std::optional<std::string>& parent);
// Whether one cheap authenticated call with the credentials succeeds.
bool credentials_accepted(const ProviderClient& client);

// ---- feeds ----
Result<std::vector<Product>> awin_feed_products(const ProviderClient& client,
                                                const std::optional<std::string>& feed_id);
Result<std::vector<Product>> webgains_feed_products(const ProviderClient& client);
SearchResult page_feed_products(const std::vector<Product>& products, std::string_view query,
                                uint32_t page, uint32_t page_size);

// ---- shared clients ----
struct SoapCall {
    std::string action;
    std::string arguments; // argument elements, already escaped
};
std::string soap_envelope(const SoapCall& call);
Result<NetworkReply> tradetracker_soap_call(const ProviderClient& client, const SoapCall& call,
                                            const std::string& cookie);
// The session cookie text ("a=1; b=2").
Result<std::string> tradetracker_authenticate(const ProviderClient& client);
std::string tradetracker_site_id(const ProviderClient& client, const QueryPairs& filter,
                                 const std::optional<std::string>& feed_id);

// The answer with upper-case member initials, none (rate limited or not JSON), or an error.
Result<std::optional<Json>> amazon_creators_call(Json body, const ProviderClient& client,
                                                 std::string_view operation);
// The body as it goes out: marketplace added, PartnerType dropped, initials lower-cased.
std::string amazon_wire_body(Json body, const std::string& marketplace_host);
// The first character of `name` in lower or upper case.
std::string with_lower_initial(std::string_view name);
std::string with_upper_initial(std::string_view name);

Result<std::pair<std::vector<Product>, uint64_t>> cj_graphql_search(const ProviderClient& client,
                                                                    const std::string& keywords,
                                                                    uint32_t limit,
                                                                    uint32_t offset);
Result<std::pair<std::vector<Product>, uint64_t>> read_cj_response(std::string_view body);
Result<std::pair<std::vector<Product>, uint64_t>>
rakuten_product_search(const ProviderClient& client, const QueryPairs& query);

} // namespace qv
