/*
 * Keeps the static table of affiliate networks with their credential fields, and turns products,
 * categories and search results into JSON and back. Writing goes through the to_json overloads and
 * compact_text; reading goes through read_record, where parse_strict vets the whole text before
 * product_from or category_from picks out the fields. Reading is strict, and the first problem
 * found ends it with an Error. The to_json overloads and the readers name the same keys, so a
 * change to one side needs the same change on the other. Small helpers for loosely shaped JSON
 * close the code.
 */
#include "affiliate/records.h"

#include <cmath>
#include <limits>
#include <set>

#include "platform/text.h"

namespace qv {

namespace {

struct NetworkEntry {
    std::string_view id;
    std::string_view label;
    std::string_view signup_url;
};

// Rows are found by position, not by id: entry() uses the enumerator's numeric value as the index.
// A row added, removed or moved here must match the order of AffiliateProvider, or a provider gets
// another network's id, label and link.
constexpr NetworkEntry k_networks[] = {
    {"bolcom", "Bol.com", "https://partnerprogramma.bol.com/"},
    {"amazon", "Amazon", "https://affiliate-program.amazon.com/"},
    {"tradetracker", "TradeTracker", "https://tradetracker.com/affiliate/"},
    {"daisycon", "Daisycon", "https://www.daisycon.com/en/publishers/"},
    {"awin", "Awin", "https://www.awin.com/gb/publishers"},
    {"cj", "CJ Affiliate", "https://www.cj.com/publisher"},
    {"ebay", "eBay Partner Network", "https://partnernetwork.ebay.com/"},
    {"rakuten", "Rakuten Advertising", "https://rakutenadvertising.com/publishers/"},
    {"webgains", "Webgains", "https://www.webgains.com/public/en/publishers/"},
    {"impact", "Impact", "https://impact.com/partners/"},
};

// One credential input. The type does more than pick a form control: "password" puts the key in
// provider_secret_keys, and "select" makes provider_credential_fields attach the marketplace
// options.
struct Field {
    std::string_view key;
    std::string_view label;
    std::string_view type; // "text", "password" or "select"
    bool required;
};

// Maps each store domain to its display label. Any provider other than Amazon gets the eBay list,
// so a "select" field given to a third network needs a branch of its own here.
Json marketplace_options(AffiliateProvider provider) {
    // Store domains of the national marketplaces; the label carries the brand's capitals.
    static constexpr std::string_view amazon[] = {"amazon.nl",  "amazon.de",     "amazon.co.uk",
                                                  "amazon.com", "amazon.es",     "amazon.fr",
                                                  "amazon.it",  "amazon.com.mx", "amazon.com.br"};
    static constexpr std::string_view ebay[] = {"ebay.nl",  "ebay.de", "ebay.co.uk",
                                                "ebay.com", "ebay.es", "ebay.fr"};
    Json options = Json::object();
    if (provider == AffiliateProvider::Amazon) {
        // Only the first letter is replaced: "amazon.nl" loses its "a" and becomes "A" +
        // "mazon.nl", that is "Amazon.nl".
        for (auto domain : amazon)
            options[std::string(domain)] = "A" + std::string(domain.substr(1));
    } else {
        // Two letters are replaced here, because the capital is the second one: "ebay.de" becomes
        // "eB" + "ay.de", that is "eBay.de".
        for (auto domain : ebay)
            options[std::string(domain)] = "eB" + std::string(domain.substr(2));
    }
    return options;
}

// The single source for the catalogue's fields, the required keys and the secret keys, all of
// which keep the order given here. The views in each Field point at string literals, so the
// returned vector can be copied and kept freely.
std::vector<Field> fields_of(AffiliateProvider provider) {
    switch (provider) {
    case AffiliateProvider::Bolcom:
        return {{"client_id", "Client ID", "text", true},
                {"client_secret", "Client Secret", "password", true}};
    case AffiliateProvider::Amazon:
        return {{"client_id", "Credential ID (Creators API)", "text", true},
                {"client_secret", "Credential Secret", "password", true},
                {"partner_tag", "Partner Tag", "text", true},
                {"credential_version",
                 "Credential version (e.g. 2.2 \u2014 optional, derived from marketplace)", "text",
                 false},
                {"marketplace", "Marketplace", "select", false}};
    case AffiliateProvider::Tradetracker:
        return {{"customer_id", "Customer ID", "text", true},
                {"passphrase", "Passphrase", "password", true},
                {"affiliate_site_id", "Affiliate Site ID", "text", false}};
    case AffiliateProvider::Daisycon:
        return {{"username", "Username", "text", true},
                {"password", "Password", "password", true},
                {"publisher_id", "Publisher ID", "text", true},
                {"media_id", "Media ID", "text", false}};
    case AffiliateProvider::Awin:
        return {{"api_key", "API Key", "password", true},
                {"publisher_id", "Publisher ID", "text", true}};
    case AffiliateProvider::Cj:
        return {{"personal_access_token", "Personal Access Token", "password", true},
                {"company_id", "Company ID (CID)", "text", true}};
    case AffiliateProvider::Ebay:
        return {{"client_id", "Client ID (App ID)", "text", true},
                {"client_secret", "Client Secret (Cert ID)", "password", true},
                {"marketplace", "Marketplace", "select", false}};
    case AffiliateProvider::Rakuten:
        return {{"sid", "SID", "text", true}, {"api_token", "API Token", "password", true}};
    case AffiliateProvider::Webgains:
        return {{"access_token", "Access Token", "password", true},
                {"publisher_id", "Publisher ID", "text", true},
                {"campaign_id", "Campaign ID", "text", true}};
    case AffiliateProvider::Impact:
        return {{"account_sid", "Account SID", "text", true},
                {"auth_token", "Auth Token", "password", true}};
    }
    // Reached only for a value that matches no case above; such a provider has no fields.
    return {};
}

// The index is not checked, so the value must be one of the enumerators that has a row in
// k_networks.
const NetworkEntry& entry(AffiliateProvider provider) {
    return k_networks[static_cast<size_t>(provider)];
}

OrderedJson opt_text(const std::optional<std::string>& v) {
    return v ? OrderedJson(*v) : OrderedJson(nullptr);
}
// NaN and the infinities have no JSON form, so they are written as null, just like an absent
// number.
OrderedJson opt_number(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? OrderedJson(*v) : OrderedJson(nullptr);
}

// JSON with a check for keys repeated inside one object, which the strict readers refuse.
Result<Json> parse_strict(std::string_view text) {
    // Runs before the parse, so that too deep a text is turned away without building its value.
    if (json_nesting_exceeds(text)) return Error("nested too deeply");
    // A stack with one set of seen keys for each object still open. In {"a":{"a":1}} the inner "a"
    // goes into its own set and is accepted; in {"a":1,"a":2} the second insert into the same set
    // fails and marks a repeat. Arrays push nothing, since they have no keys.
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) open.emplace_back();
        if (event == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
        if (event == Json::parse_event_t::key && !open.empty() &&
            !open.back().insert(parsed.get<std::string>()).second)
            repeated = true;
        // True keeps the element in the result; the callback only observes. A repeat is noted
        // rather than acted on, so text that is both malformed and repetitive is reported as
        // invalid JSON.
        return true;
    };
    // The final false turns exceptions off: a syntax error gives a discarded value, which the next
    // check turns into an Error.
    Json value = Json::parse(text.begin(), text.end(), watch, false);
    if (value.is_discarded()) return Error("invalid JSON");
    if (repeated) return Error("duplicate field");
    return value;
}

// Null counts as a wrong type here, not as a missing field. An empty string is accepted.
Result<std::string> required_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return Error(std::string("missing field `") + key + "`");
    if (!it->is_string()) return Error(std::string("invalid type for `") + key + "`");
    return it->get<std::string>();
}

// A missing key and an explicit null both give none, which matches the null that opt_text writes.
// Any other non-string is an error rather than none.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return Error(std::string("invalid type for `") + key + "`");
    return std::optional<std::string>(it->get<std::string>());
}

// Integers are accepted as well and converted, so 5 reads as 5.0; a number inside a string, such
// as "5", is an error.
Result<std::optional<double>> optional_number(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<double>();
    if (!it->is_number()) return Error(std::string("invalid type for `") + key + "`");
    return std::optional<double>(it->get<double>());
}

// Fields are read in a fixed order and the first failure is returned, so that order decides which
// error a record with several faults reports. Keys not asked for are ignored.
Result<Product> product_from(const Json& object) {
    if (!object.is_object()) return Error("invalid type: expected struct Product");
    Product p;
    QV_ASSIGN_OR_RETURN(p.ean, optional_text(object, "ean"));
    QV_ASSIGN_OR_RETURN(p.title, required_text(object, "title"));
    QV_ASSIGN_OR_RETURN(p.description, required_text(object, "description"));
    QV_ASSIGN_OR_RETURN(p.price, optional_number(object, "price"));
    QV_ASSIGN_OR_RETURN(p.currency, required_text(object, "currency"));
    QV_ASSIGN_OR_RETURN(p.image_url, optional_text(object, "image_url"));
    QV_ASSIGN_OR_RETURN(p.rating, optional_number(object, "rating"));
    if (auto it = object.find("rating_count"); it != object.end() && !it->is_null()) {
        // Only a non-negative integer passes: -1 and 3.0 are both refused instead of being
        // converted.
        if (!it->is_number_unsigned()) return Error("invalid type for `rating_count`");
        p.rating_count = it->get<uint64_t>();
    }
    QV_ASSIGN_OR_RETURN(p.brand, optional_text(object, "brand"));
    QV_ASSIGN_OR_RETURN(p.category, optional_text(object, "category"));
    QV_ASSIGN_OR_RETURN(p.url, optional_text(object, "url"));
    QV_ASSIGN_OR_RETURN(p.provider, required_text(object, "provider"));
    return p;
}

Result<Category> category_from(const Json& object) {
    if (!object.is_object()) return Error("invalid type: expected struct Category");
    Category c;
    QV_ASSIGN_OR_RETURN(c.id, required_text(object, "id"));
    QV_ASSIGN_OR_RETURN(c.name, required_text(object, "name"));
    auto it = object.find("has_children");
    if (it == object.end()) return Error("missing field `has_children`");
    if (!it->is_boolean()) return Error("invalid type for `has_children`");
    c.has_children = it->get<bool>();
    // The count is kept as the JSON value it arrived as, with no check of its type; null leaves it
    // unset, as a missing key does.
    if (auto count = object.find("product_count"); count != object.end() && !count->is_null())
        c.product_count = *count;
    return c;
}

// Applies `read` to the elements in order. One bad element fails the whole list, so a caller gets
// all the items or an Error, not a shortened list. An empty array gives an empty vector.
template <typename T, typename Read>
Result<std::vector<T>> list_from(const Json& value, Read read) {
    if (!value.is_array()) return Error("invalid type: expected a sequence");
    std::vector<T> out;
    for (const Json& element : value) {
        QV_ASSIGN_OR_RETURN(T item, read(element));
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace

std::string_view provider_id(AffiliateProvider provider) {
    return entry(provider).id;
}
std::string_view provider_label(AffiliateProvider provider) {
    return entry(provider).label;
}

// The match is exact and case-sensitive: "amazon" is found, "Amazon" is not.
std::optional<AffiliateProvider> parse_provider_id(std::string_view id) {
    for (auto provider : k_all_providers)
        if (provider_id(provider) == id) return provider;
    return std::nullopt;
}

Json provider_credential_fields(AffiliateProvider provider) {
    Json out = Json::array();
    for (const Field& f : fields_of(provider)) {
        Json field = {{"key", f.key}, {"label", f.label}, {"type", f.type}};
        // Other fields have no "options" key at all, rather than an empty one.
        if (f.type == "select") field["options"] = marketplace_options(provider);
        out.push_back(std::move(field));
    }
    return out;
}

// For Amazon this gives client_id, client_secret and partner_tag; credential_version and
// marketplace are left out as optional.
std::vector<std::string> provider_required_keys(AffiliateProvider provider) {
    std::vector<std::string> out;
    for (const Field& f : fields_of(provider))
        if (f.required) out.emplace_back(f.key);
    return out;
}

// Goes by the "password" type alone, so changing a field's type in fields_of also changes whether
// its key is listed here. For Tradetracker the result is just "passphrase".
std::vector<std::string> provider_secret_keys(AffiliateProvider provider) {
    std::vector<std::string> out;
    for (const Field& f : fields_of(provider))
        if (f.type == "password") out.emplace_back(f.key);
    return out;
}

Json build_network_catalogue() {
    Json out = Json::array();
    for (auto provider : k_all_providers) {
        out.push_back({{"id", provider_id(provider)},
                       {"label", provider_label(provider)},
                       {"signup_url", entry(provider).signup_url},
                       {"fields", provider_credential_fields(provider)},
                       {"required", provider_required_keys(provider)}});
    }
    return out;
}

// Absent values are written as null instead of being dropped, so each product has the same twelve
// keys. product_from reads those nulls back as none.
OrderedJson to_json(const Product& p) {
    OrderedJson o = OrderedJson::object();
    o["ean"] = opt_text(p.ean);
    o["title"] = p.title;
    o["description"] = p.description;
    o["price"] = opt_number(p.price);
    o["currency"] = p.currency;
    o["image_url"] = opt_text(p.image_url);
    o["rating"] = opt_number(p.rating);
    o["rating_count"] = p.rating_count ? OrderedJson(*p.rating_count) : OrderedJson(nullptr);
    o["brand"] = opt_text(p.brand);
    o["category"] = opt_text(p.category);
    o["url"] = opt_text(p.url);
    o["provider"] = p.provider;
    return o;
}

OrderedJson to_json(const std::vector<Product>& products) {
    OrderedJson out = OrderedJson::array();
    for (const auto& p : products) out.push_back(to_json(p));
    return out;
}

OrderedJson to_json(const SearchResult& result) {
    OrderedJson o = OrderedJson::object();
    o["products"] = to_json(result.products);
    o["total"] = result.total;
    OrderedJson refinements = OrderedJson::array();
    // Refinements are held as Json, a different type from OrderedJson, so each one is converted by
    // writing it to text and parsing that again.
    for (const Json& r : result.refinements) refinements.push_back(OrderedJson::parse(r.dump()));
    o["refinements"] = std::move(refinements);
    return o;
}

OrderedJson to_json(const Category& c) {
    OrderedJson o = OrderedJson::object();
    o["id"] = c.id;
    o["name"] = c.name;
    o["has_children"] = c.has_children;
    o["product_count"] =
        c.product_count ? OrderedJson::parse(c.product_count->dump()) : OrderedJson(nullptr);
    return o;
}

OrderedJson to_json(const std::vector<Category>& categories) {
    OrderedJson out = OrderedJson::array();
    for (const auto& c : categories) out.push_back(to_json(c));
    return out;
}

// The -1 puts everything on one line, and the false leaves non-ASCII characters unescaped. With
// the replace handler, ill-formed UTF-8 becomes the replacement character, where the default
// handler would throw.
std::string compact_text(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

template <> Result<Product> read_record<Product>(std::string_view text) {
    QV_ASSIGN_OR_RETURN(Json value, parse_strict(text));
    return product_from(value);
}

template <> Result<SearchResult> read_record<SearchResult>(std::string_view text) {
    QV_ASSIGN_OR_RETURN(Json value, parse_strict(text));
    if (!value.is_object()) return Error("invalid type: expected struct SearchResult");
    SearchResult r;
    auto products = value.find("products");
    auto total = value.find("total");
    auto refinements = value.find("refinements");
    // All three keys must be there, even when their lists are empty; this is checked before any of
    // the values is read.
    if (products == value.end() || total == value.end() || refinements == value.end())
        return Error("missing field");
    QV_ASSIGN_OR_RETURN(r.products, list_from<Product>(*products, product_from));
    if (!total->is_number_unsigned()) return Error("invalid type for `total`");
    r.total = total->get<uint64_t>();
    if (!refinements->is_array()) return Error("invalid type for `refinements`");
    // Elements are taken as they are, whatever their JSON type.
    for (const Json& e : *refinements) r.refinements.push_back(e);
    return r;
}

template <> Result<std::vector<Product>> read_record<std::vector<Product>>(std::string_view text) {
    QV_ASSIGN_OR_RETURN(Json value, parse_strict(text));
    return list_from<Product>(value, product_from);
}

template <>
Result<std::vector<Category>> read_record<std::vector<Category>>(std::string_view text) {
    QV_ASSIGN_OR_RETURN(Json value, parse_strict(text));
    return list_from<Category>(value, category_from);
}

// Keys are tried in the order given, not in the object's order. Only null is skipped: with
// {"a":null,"b":0} and the keys a, b the result is 0, and false or an empty string would count as
// found too. The value is returned as a copy.
std::optional<Json> first_non_null(const Json& object,
                                   std::initializer_list<std::string_view> keys) {
    if (!object.is_object()) return std::nullopt;
    for (auto key : keys) {
        auto it = object.find(key);
        if (it != object.end() && !it->is_null()) return *it;
    }
    return std::nullopt;
}

// Gives copies of the elements, and an empty list for anything that is not an array, so callers
// can loop without checking the type first.
std::vector<Json> json_array_items(const Json& value) {
    if (!value.is_array()) return {};
    return std::vector<Json>(value.begin(), value.end());
}

// The result includes the surrounding quotes: a"b becomes "a\"b". Ill-formed UTF-8 is replaced, as
// in compact_text.
std::string json_quote_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace qv
