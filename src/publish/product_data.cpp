#include "publish/product_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "publish/site_rules.h"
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

std::string lower_trimmed(std::string_view text) {
    return ascii_lower(trim(text));
}

// A network's label on a shop link: the plugin's names for the known networks.
std::string network_label(const std::string& key) {
    static const std::pair<std::string_view, std::string_view> labels[] = {
        {"bolcom", "Bol.com"},    {"amazon", "Amazon"},   {"tradetracker", "TradeTracker"},
        {"daisycon", "Daisycon"}, {"awin", "Awin"},       {"cj", "CJ"},
        {"ebay", "eBay"},         {"rakuten", "Rakuten"}, {"webgains", "Webgains"},
        {"impact", "Impact"}};
    for (const auto& [id, label] : labels)
        if (key == id) return std::string(label);
    std::string out = key;
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

// The price as the plugin's shop buttons write it: two decimals after ",", "." between
// thousands (1299 euros read €1.299,00).
std::string price_text(double price, const std::string& currency) {
    std::string digits = format_price(price); // "1,299.00"
    for (char& c : digits) c = c == ',' ? '.' : c == '.' ? ',' : c;
    const std::string symbol = currency == "EUR"   ? "\xE2\x82\xAC"
                               : currency == "GBP" ? "\xC2\xA3"
                               : currency == "USD" ? "$"
                                                   : currency + " ";
    return symbol + digits;
}

// The labels of a plain product section in one language.
struct SectionLabels {
    std::string_view language;
    std::string_view specifications, pros, cons, buy_at;
};

const SectionLabels& section_labels(std::string_view language) {
    static constexpr SectionLabels k_labels[] = {
        {"en", "Key Specifications", "Pros", "Cons", "Buy at"},
        {"nl", "Belangrijkste specificaties", "Voordelen", "Nadelen", "Koop bij"},
        {"es", "Especificaciones clave", "Ventajas", "Desventajas", "Comprar en"},
        {"de", "Wichtigste Merkmale", "Vorteile", "Nachteile", "Kaufen bei"},
        {"fr", "Caract\xC3\xA9ristiques principales", "Points forts", "Points faibles",
         "Acheter chez"},
        {"pt",
         "Especifica\xC3\xA7\xC3\xB5"
         "es principais",
         "Pr\xC3\xB3s", "Contras", "Comprar em"},
        {"it", "Specifiche principali", "Pro", "Contro", "Acquista su"},
    };
    const std::string code = ascii_lower(trim(language)).substr(0, 2);
    for (const SectionLabels& labels : k_labels)
        if (labels.language == code) return labels;
    return k_labels[0];
}

// The price in the site's locale, or as the plugin's shop buttons write it without one.
std::string price_in(double price, const std::string& currency, const SiteLocale& locale) {
    const std::string language = ascii_lower(trim(locale.language));
    if (!language.empty()) {
        const std::string country = to_upper(trim(locale.country));
        const std::string name = country.empty() ? language : language + "_" + country;
        if (auto written = format_money(price, currency, name)) return *written;
    }
    return price_text(price, currency);
}

std::string list_html(const Json& items) {
    std::string out = "<ul>";
    for (const Json& item : items) out += "<li>" + escape_html(value_to_text(item)) + "</li>";
    return out + "</ul>";
}

// The plain section of one product: its name, score, verdict, specifications, pros, cons and
// shop links; empty when nothing but the name is known.
std::string plain_section(const std::string& name, const Json& features, const Json& offers,
                          const SiteLocale& locale) {
    const SectionLabels& labels = section_labels(locale.language);
    if (features.is_null() && (!offers.is_object() || offers.empty())) return "";
    std::string out = "<section class=\"quorvane-product\"><h3>" + escape_html(name) + "</h3>";
    if (features.is_object()) {
        const double rating = json_member(features, "rating").is_number()
                                  ? json_member(features, "rating").get<double>()
                                  : 0.0;
        if (rating > 0.0) {
            char score[32];
            std::snprintf(score, sizeof score, "%.1f/10", rating);
            out += "<p><strong>" + std::string(score) + "</strong></p>";
        }
        const std::string verdict = json_str_member(features, "verdict");
        if (!verdict.empty()) out += "<p><em>" + escape_html(verdict) + "</em></p>";
        const Json& specs = json_member(features, "key_specs");
        if (specs.is_object() && !specs.empty()) {
            out += "<p><strong>" + std::string(labels.specifications) + "</strong></p><ul>";
            for (auto it = specs.begin(); it != specs.end(); ++it)
                out += "<li><strong>" + escape_html(it.key()) + ":</strong> " +
                       escape_html(value_to_text(it.value())) + "</li>";
            out += "</ul>";
        }
        for (const auto& [member, label] :
             {std::pair<const char*, std::string_view>{"pros", labels.pros},
              {"cons", labels.cons}}) {
            const Json& items = json_member(features, member);
            if (items.is_array() && !items.empty())
                out += "<p><strong>" + std::string(label) + "</strong></p>" + list_html(items);
        }
    }
    if (offers.is_object() && !offers.empty()) {
        out += "<p><strong>" + std::string(labels.buy_at) + "</strong></p><ul>";
        for (auto it = offers.begin(); it != offers.end(); ++it) {
            const double price = json_member(it.value(), "price").is_number()
                                     ? json_member(it.value(), "price").get<double>()
                                     : 0.0;
            std::string label = network_label(it.key());
            if (price > 0.0)
                label += " - " + price_in(price, json_str_member(it.value(), "currency"), locale);
            out += "<li><a href=\"" + escape_html(json_str_member(it.value(), "url")) +
                   "\" target=\"_blank\" rel=\"nofollow sponsored noopener\">" +
                   escape_html(label) + "</a></li>";
        }
        out += "</ul>";
    }
    return out + "</section>";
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

SentArticle with_receiver_data(Db::Locked& held, NamedArticle named) {
    SentArticle sent;
    static_cast<NamedArticle&>(sent) = std::move(named);
    const Article& article = sent.article;
    if (article.cluster_id) {
        auto rows =
            query_json_rows(held, "SELECT slug FROM clusters WHERE id=?1", {*article.cluster_id});
        if (rows.ok() && !rows->empty()) sent.cluster_slug = json_str_member(rows->front(), "slug");
    }
    if (auto site = query_json_rows(held, "SELECT language, country FROM sites WHERE id=?1",
                                    {article.site_id});
        site.ok() && !site->empty())
        sent.locale = {json_str_member(site->front(), "language"),
                       json_str_member(site->front(), "country")};

    if (article.article_type != "product") return sent;
    // The brief named by the article, else the first brief that points to it.
    auto rows =
        query_json_rows(held,
                        "SELECT brief_content FROM briefs WHERE id=?1 OR article_id=?2 "
                        "ORDER BY (id=?1) DESC, id LIMIT 1",
                        {article.brief_id ? article.brief_id->value : int64_t(-1), article.id});
    if (!rows.ok() || rows->empty()) return sent;
    const Json content = parse_json_member(rows->front(), "brief_content");
    if (!content.is_object()) return sent;
    Json data = product_data_from_brief(content);
    if (json_member(data, "product_names").empty()) return sent;
    sent.product_data = std::move(data);
    return sent;
}

std::string plain_product_sections(std::string_view html, const Json& product_data,
                                   const SiteLocale& locale) {
    // A marker alone in its paragraph takes the paragraph with it.
    static const Regex marker = Regex::built_in(
        R"((?i:<p(?:\s[^>]*)?>)\s*\[PRODUCT_BLOCK:\s*([^\]]*)\]\s*(?i:</p>)|\[PRODUCT_BLOCK:\s*([^\]]*)\])",
        Regex::Engine::Linear);
    // Offsets are into the text as matched, which for ill-formed UTF-8 is a cleaned copy.
    const std::string text = is_valid_utf8(html) ? std::string(html) : valid_utf8(html);
    const auto found = marker.find_all(text);
    if (found.empty()) return text;

    const Json& features = json_member(product_data, "product_features");
    const Json& links = json_member(product_data, "affiliate_links");
    const Json& names = json_member(product_data, "product_names");
    auto features_of = [&](const std::string& name) -> Json {
        if (features.is_array())
            for (const Json& item : features)
                if (lower_trimmed(json_str_member(item, "product_name")) == lower_trimmed(name))
                    return item;
        return nullptr;
    };
    // The i-th link key (in written order) belongs to the i-th name.
    auto offers_of_name = [&](const std::string& name) -> Json {
        if (!links.is_object() || !names.is_array()) return nullptr;
        size_t index = 0;
        for (auto it = links.begin(); it != links.end() && index < names.size(); ++it, ++index)
            if (lower_trimmed(value_to_text(names[index])) == lower_trimmed(name))
                return it.value();
        return nullptr;
    };

    std::string out;
    size_t copied = 0;
    for (const Match& match : found) {
        out.append(text, copied, match.begin() - copied);
        const auto& group = match.group(1) ? match.group(1) : match.group(2);
        const std::string name = trim(group ? group->text : std::string());
        out += plain_section(name, features_of(name), offers_of_name(name), locale);
        copied = match.end();
    }
    out.append(text, copied, std::string::npos);
    return out;
}

} // namespace qv
