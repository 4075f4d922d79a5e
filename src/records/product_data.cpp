#include "records/product_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "records/json_text.h"

namespace qv {

namespace {

bool has_text(const Json& value) {
    return value.is_string() && !trim(value.get_ref<const std::string&>()).empty();
}

// The brief's product record of that title, or null.
const Json& product_record_named(const Json& brief_content, const std::string& name) {
    static const Json none;
    const Json& products = json_member(brief_content, "products");
    if (!products.is_array()) return none;
    for (const Json& product : products)
        if (product.is_object() && trim(json_str_member(product, "title")) == name) return product;
    return none;
}

// The key of a product's offers in `affiliate_links`: its EAN as the import stored it, else its
// title (the import keys a product without an EAN by its title).
std::string link_key_of(const Json& record, const std::string& name) {
    const std::string ean = trim(json_str_member(record, "ean"));
    return ean.empty() ? name : ean;
}

std::optional<double> number_of(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string text = trim(value.get_ref<const std::string&>());
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (!text.empty() && end == text.c_str() + text.size()) return parsed;
    }
    return std::nullopt;
}

// A score out of 10: the research's own rating when it gives one, else the network's customer
// rating, which bol.com and Amazon give out of 5.
double product_rating(const Json& research, const Json& record) {
    if (auto own = number_of(json_member(research, "rating")); own && std::isfinite(*own))
        return std::clamp(*own, 0.0, 10.0);
    if (auto stars = number_of(json_member(record, "rating")); stars && std::isfinite(*stars))
        return std::clamp(*stars <= 5.0 ? *stars * 2.0 : *stars, 0.0, 10.0);
    return 0.0;
}

Json text_list(const Json& value) {
    Json out = Json::array();
    if (value.is_array())
        for (const Json& item : value)
            if (has_text(item)) out.push_back(trim(item.get_ref<const std::string&>()));
    return out;
}

// One product's features in the card's shape; null when nothing is known but the name.
Json product_features_of(const std::string& name, const Json& research, const Json& record) {
    Json specs = Json::object();
    const Json& found = json_member(research, "key_specs");
    if (found.is_object())
        for (auto it = found.begin(); it != found.end(); ++it)
            if (!it.value().is_null() && !trim(value_to_text(it.value())).empty())
                specs[it.key()] = trim(value_to_text(it.value()));
    if (!specs.contains("Brand") && has_text(json_member(record, "brand")))
        specs["Brand"] = trim(json_str_member(record, "brand"));
    if (!specs.contains("Category") && has_text(json_member(record, "category")))
        specs["Category"] = trim(json_str_member(record, "category"));
    const double rating = product_rating(research, record);
    const std::string verdict = trim(json_str_member(research, "verdict"));
    Json pros = text_list(json_member(research, "pros"));
    Json cons = text_list(json_member(research, "cons"));
    if (specs.empty() && rating <= 0.0 && verdict.empty() && pros.empty() && cons.empty())
        return nullptr;
    // A rating kept to one decimal, as the card shows it.
    return Json{{"product_name", name},    {"rating", std::round(rating * 10.0) / 10.0},
                {"verdict", verdict},      {"key_specs", std::move(specs)},
                {"pros", std::move(pros)}, {"cons", std::move(cons)}};
}

// The offers of one product: network → {url, price, currency}, only those with an address.
Json offers_of(const Json& links) {
    Json out = Json::object();
    if (!links.is_object()) return out;
    for (auto it = links.begin(); it != links.end(); ++it) {
        const std::string url = trim(json_str_member(it.value(), "url"));
        if (url.empty()) continue;
        Json offer = {{"url", url}};
        const auto price = number_of(json_member(it.value(), "price"));
        offer["price"] = price && std::isfinite(*price) ? *price : 0.0;
        const std::string currency = trim(json_str_member(it.value(), "currency"));
        offer["currency"] = currency.empty() ? "EUR" : currency;
        out[it.key()] = std::move(offer);
    }
    return out;
}

std::vector<std::string> brief_names(const Json& brief_content) {
    std::vector<std::string> names;
    const Json& listed = json_member(brief_content, "product_names");
    if (!listed.is_array()) return names;
    for (const Json& item : listed) {
        if (!has_text(item)) continue;
        std::string name = trim(item.get_ref<const std::string&>());
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace

Json product_data_from_brief(const Json& brief_content) {
    const std::vector<std::string> names = brief_names(brief_content);
    const Json& research = json_member(brief_content, "product_research");
    const Json& links = json_member(brief_content, "affiliate_links");

    // Names with offers, by link key: the plugin pairs the i-th key of `affiliate_links`, which
    // is written in byte order of its keys, with the i-th name.
    std::vector<std::pair<std::string, std::string>> linked; // key, name
    std::vector<std::string> unlinked;
    Json affiliate_links = Json::object();
    Json features = Json::array();
    for (const std::string& name : names) {
        const Json& record = product_record_named(brief_content, name);
        Json one = product_features_of(name, json_member(research, name), record);
        if (!one.is_null()) features.push_back(std::move(one));
        const std::string key = link_key_of(record, name);
        Json offers = offers_of(json_member(links, key));
        if (!offers.empty() && !affiliate_links.contains(key)) {
            affiliate_links[key] = std::move(offers);
            linked.emplace_back(key, name);
        } else {
            unlinked.push_back(name);
        }
    }
    std::sort(linked.begin(), linked.end());
    Json ordered = Json::array();
    for (const auto& [key, name] : linked) ordered.push_back(name);
    for (const std::string& name : unlinked) ordered.push_back(name);

    const std::string network = trim(json_str_member(brief_content, "masterfeed_provider"));
    return Json{{"product_names", std::move(ordered)},
                {"product_features", std::move(features)},
                {"affiliate_links", std::move(affiliate_links)},
                {"masterfeed_provider", network}};
}

} // namespace qv
