/*
 * Gathers what a receiving site needs besides the article itself, and turns the product markers in
 * an article's HTML into plain sections. with_receiver_data reads the database under the caller's
 * lock and fills in the cluster slug, the site's language and country, and the product data.
 * plain_product_sections needs no database: it takes HTML, product data and a locale, finds the
 * features and offers for each marker's name, and has plain_section write the replacement. The
 * locale picks both the section's labels and the way prices are written.
 */
#include "publish/product_data.h"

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
    // Keys are compared exactly. A key outside the table is shown as it is with its first letter
    // raised, so "shopnet" becomes "Shopnet".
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
    // Both signs are swapped in one pass over the characters. Replacing all commas first and then
    // all points would turn the new points back into commas, and "1,299.00" would end as
    // "1,299,00".
    for (char& c : digits) c = c == ',' ? '.' : c == '.' ? ',' : c;
    // A currency other than these three is written as its code and a space, as in "CHF 1.299,00".
    const std::string symbol = currency == "EUR"   ? "\xE2\x82\xAC"
                               : currency == "GBP" ? "\xC2\xA3"
                               : currency == "USD" ? "$"
                                                   : currency + " ";
    return symbol + digits;
}

// The labels of a plain product section in one language.
struct SectionLabels {
    // The views point at string literals, so the table can be static and handed out by reference.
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
    // Two letters are enough to choose a row: "nl-BE" and "NL" both give "nl".
    const std::string code = ascii_lower(trim(language)).substr(0, 2);
    for (const SectionLabels& labels : k_labels)
        if (labels.language == code) return labels;
    // An empty or unlisted language gets the first row, so English must stay at the top of the
    // table.
    return k_labels[0];
}

// The price in the site's locale, or as the plugin's shop buttons write it without one.
std::string price_in(double price, const std::string& currency, const SiteLocale& locale) {
    const std::string language = ascii_lower(trim(locale.language));
    if (!language.empty()) {
        // Language "nl" and country "be" give the name "nl_BE"; without a country the language
        // stands alone. When format_money has no result for that name, the price falls through to
        // the fixed notation below.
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
    // The empty result makes the marker disappear from the article, where otherwise a section with
    // a bare heading would stand.
    if (features.is_null() && (!offers.is_object() || offers.empty())) return "";
    std::string out = "<section class=\"quorvane-product\"><h3>" + escape_html(name) + "</h3>";
    if (features.is_object()) {
        // A rating that is missing, or is not a number, becomes 0, and 0 prints no score. A rating
        // of 8.46 is written "8.5/10".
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
        // Pros and cons share one layout, so the loop pairs each member name with its label; an
        // empty or missing list leaves out its label too.
        for (const auto& [member, label] :
             {std::pair<const char*, std::string_view>{"pros", labels.pros},
              {"cons", labels.cons}}) {
            const Json& items = json_member(features, member);
            if (items.is_array() && !items.empty())
                out += "<p><strong>" + std::string(label) + "</strong></p>" + list_html(items);
        }
    }
    // `offers` is an object with the network's key as member name and the link's `url`, `price`
    // and `currency` as its value.
    if (offers.is_object() && !offers.empty()) {
        out += "<p><strong>" + std::string(labels.buy_at) + "</strong></p><ul>";
        for (auto it = offers.begin(); it != offers.end(); ++it) {
            const double price = json_member(it.value(), "price").is_number()
                                     ? json_member(it.value(), "price").get<double>()
                                     : 0.0;
            std::string label = network_label(it.key());
            // An unknown price leaves the network's name alone as the link text, so that no offer
            // reads as costing 0.
            if (price > 0.0)
                label += " - " + price_in(price, json_str_member(it.value(), "currency"), locale);
            // "nofollow sponsored" marks the link as a paid one for search engines, and "noopener"
            // keeps the opened page from getting a handle on this one.
            out += "<li><a href=\"" + escape_html(json_str_member(it.value(), "url")) +
                   "\" target=\"_blank\" rel=\"nofollow sponsored noopener\">" +
                   escape_html(label) + "</a></li>";
        }
        out += "</ul>";
    }
    return out + "</section>";
}

} // namespace

// The caller must hold the database lock, since up to three lookups run on it. A failed query or a
// missing row leaves its field at the default and does not stop the article from being sent.
SentArticle with_receiver_data(Db::Locked& held, NamedArticle named) {
    SentArticle sent;
    // Moves the named article into the base part of `sent`. From here on `named` is spent, which
    // is why `article` refers to the copy inside `sent`.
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

    sent.product_data = find_product_data(held, article);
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
    // Returns `text`, not `html`, so the caller gets well-formed UTF-8 whether or not there was a
    // marker.
    if (found.empty()) return text;

    const Json& features = json_member(product_data, "product_features");
    const Json& links = json_member(product_data, "affiliate_links");
    const Json& names = json_member(product_data, "product_names");
    auto features_of = [&](const std::string& name) -> Json {
        // The first entry with the name wins, compared without regard to case or outer spaces.
        // Null tells plain_section that no features are known.
        if (features.is_array())
            for (const Json& item : features)
                if (lower_trimmed(json_str_member(item, "product_name")) == lower_trimmed(name))
                    return item;
        return nullptr;
    };
    // The i-th link key (in written order) belongs to the i-th name.
    auto offers_of_name = [&](const std::string& name) -> Json {
        if (!links.is_object() || !names.is_array()) return nullptr;
        // Pairs by position, not by the link's key: with the names A and B, a marker for B gets
        // the value of the second link. The walk stops at the shorter of the two, so a link
        // without a name is never used.
        size_t index = 0;
        for (auto it = links.begin(); it != links.end() && index < names.size(); ++it, ++index)
            if (lower_trimmed(value_to_text(names[index])) == lower_trimmed(name))
                return it.value();
        return nullptr;
    };

    std::string out;
    // `copied` is the end of the last marker handled. With one marker at 40 to 60 in a text of
    // 100, the loop copies 0 to 40, adds the section and sets 60; the append after the loop adds
    // 60 to 100.
    size_t copied = 0;
    for (const Match& match : found) {
        out.append(text, copied, match.begin() - copied);
        // Group 1 holds the name when the marker filled a whole paragraph, group 2 when it stood
        // within other text.
        const auto& group = match.group(1) ? match.group(1) : match.group(2);
        const std::string name = trim(group ? group->text : std::string());
        out += plain_section(name, features_of(name), offers_of_name(name), locale);
        copied = match.end();
    }
    out.append(text, copied, std::string::npos);
    return out;
}

} // namespace qv
