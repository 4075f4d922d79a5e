#pragma once
// The affiliate networks, their credential catalogue and the three records every network
// operation produces (Product, SearchResult, Category) with their one JSON form each. That form
// is what the commands answer and what the response cache stores, so writer and reader agree
// exactly: fields in declaration order, every field always written, reading strict.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/codecs.h"
#include "records/json_text.h"

namespace qv {

using OrderedJson = nlohmann::ordered_json;

// The ten networks in their fixed order; lists over all networks follow it.
enum class AffiliateProvider : uint8_t {
    Bolcom,
    Amazon,
    Tradetracker,
    Daisycon,
    Awin,
    Cj,
    Ebay,
    Rakuten,
    Webgains,
    Impact,
};
inline constexpr std::array<AffiliateProvider, 10> k_all_providers = {
    AffiliateProvider::Bolcom,   AffiliateProvider::Amazon,  AffiliateProvider::Tradetracker,
    AffiliateProvider::Daisycon, AffiliateProvider::Awin,    AffiliateProvider::Cj,
    AffiliateProvider::Ebay,     AffiliateProvider::Rakuten, AffiliateProvider::Webgains,
    AffiliateProvider::Impact};

std::string_view provider_id(AffiliateProvider provider);    // "bolcom"
std::string_view provider_label(AffiliateProvider provider); // "Bol.com"
// Exact, case-sensitive match of an id; none for anything else.
std::optional<AffiliateProvider> parse_provider_id(std::string_view id);

// The network's credential field descriptors {key, label, type[, options]} in catalogue order.
Json provider_credential_fields(AffiliateProvider provider);
// The keys that must hold a value before the network can be used, in catalogue order.
std::vector<std::string> provider_required_keys(AffiliateProvider provider);
// The keys of the fields of type "password".
std::vector<std::string> provider_secret_keys(AffiliateProvider provider);
// One catalogue entry {fields, id, label, required, signup_url} per network, in network order.
Json build_network_catalogue();

// The Amazon and eBay marketplace values (store domains) that the clients accept.
inline constexpr std::string_view k_amazon_nl = "amazon.nl";
inline constexpr std::string_view k_amazon_us = "amazon.com";

// One offer of one product at one network.
struct Product {
    std::optional<std::string> ean;
    std::string title;
    std::string description;
    std::optional<double> price;
    std::string currency;
    std::optional<std::string> image_url;
    std::optional<double> rating;
    std::optional<uint64_t> rating_count;
    std::optional<std::string> brand;
    std::optional<std::string> category;
    std::optional<std::string> url;
    std::string provider;
};

// One page of search results.
struct SearchResult {
    std::vector<Product> products;
    uint64_t total = 0;
    std::vector<Json> refinements;
};

OrderedJson to_json(const Product& product);
OrderedJson to_json(const SearchResult& result);
OrderedJson to_json(const Category& category);
OrderedJson to_json(const std::vector<Product>& products);
OrderedJson to_json(const std::vector<Category>& categories);
// Compact text of a record in its JSON form (non-ASCII written as UTF-8).
std::string compact_text(const OrderedJson& value);

// Strict readers of the JSON forms: an error for invalid JSON, a repeated key, a missing
// required key or a value of the wrong type.
template <typename T> Result<T> read_record(std::string_view text);
template <> Result<Product> read_record<Product>(std::string_view text);
template <> Result<SearchResult> read_record<SearchResult>(std::string_view text);
template <> Result<std::vector<Product>> read_record<std::vector<Product>>(std::string_view text);
template <> Result<std::vector<Category>> read_record<std::vector<Category>>(std::string_view text);

// ---- helpers of the answer readers ----

// The first of `keys` that is present and not null, copied; none when no key qualifies.
std::optional<Json> first_non_null(const Json& object,
                                   std::initializer_list<std::string_view> keys);
// The elements of an array; an empty list for anything else.
std::vector<Json> json_array_items(const Json& value);
// The text as a JSON string literal.
std::string json_quote_string(std::string_view text);

} // namespace qv
