/*
 * Builds two plain text blocks for a writing prompt, one from research items and one from the
 * brief's products and their offers. Each is put together from the top down, and a member that is
 * absent or of the wrong type drops its own line instead of stopping the block. The comparison
 * gathers prices, ratings and review counts while it lists the products, then derives its closing
 * summary from them. Comparisons go through one number reader, so numbers stored as text rank by
 * value.
 */
#include "products/prompt_blocks.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/ascii.h"
#include "platform/text.h"

namespace qv {

namespace {

// An explicit null counts as absent, so a null currency gets the default just as a missing one
// does.
bool present(const Json& object, const char* key) {
    return !json_member(object, key).is_null();
}

// The products of the brief content: a list, or the member values of an object.
std::vector<Json> brief_products(const Json& content) {
    // Both shapes end up as one list of copies. The keys of an object are dropped, and a missing
    // or other value gives an empty list, which sends product_comparison_block to the product
    // names.
    const Json& products = json_member(content, "products");
    std::vector<Json> out;
    if (products.is_array() || products.is_object())
        for (const Json& product : products) out.push_back(product);
    return out;
}

// The index of the greatest (or smallest) numeric value, the earliest winning a tie.
size_t extreme_index(const std::vector<Json>& values, bool greatest) {
    // An empty list also gives 0, so callers must make sure there is an element before they index
    // with the result.
    size_t best = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        const double a = json_number_value(values[i]);
        const double b = json_number_value(values[best]);
        // The strict comparison keeps the earliest on a tie: for 4.5, 4.7, 4.7 the greatest is
        // index 1. Values are compared as numbers, so "9" ranks below "10".
        if (greatest ? a > b : a < b) best = i;
    }
    return best;
}

} // namespace

// Zero stands both for a real 0 and for anything unreadable, so a caller that must tell them apart
// has to test the JSON value itself.
double json_number_value(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return 0;
    const std::string text = trim(value.get<std::string>());
    double parsed = 0;
    // from_chars ignores the locale and expects a point as decimal sign. "12.50" gives 12.5, while
    // "12,50" stops at the comma.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be used up, so "19.99 EUR" gives 0 and not 19.99.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return parsed;
}

std::string product_facts_block(const Json& research) {
    const Json& items = json_member(research, "items");
    // An empty result leaves out the heading and the closing instruction too, so the prompt does
    // not refer to research that is not there.
    if (!items.is_array() || items.empty()) return {};
    std::string out = "\n\nPRODUCT RESEARCH (use these REAL specs and reviewer opinions — they "
                      "take priority over your training data):";
    for (const Json& item : items) {
        out += "\n\n### " + json_value_display(json_member(item, "product_name"));
        const Json& specs = json_member(item, "key_specs");
        // Specs are an object of name and value, unlike the lists below, and become one line such
        // as "Key Specs: weight: 2 kg, colour: red".
        if (specs.is_object() && !specs.empty()) {
            std::vector<std::string> parts;
            for (auto it = specs.begin(); it != specs.end(); ++it)
                parts.push_back(it.key() + ": " + json_plain_text(it.value()));
            out += "\nKey Specs: " + join(parts, ", ");
        }
        // The three lists share one layout. Entries are joined with semicolons, which keeps an
        // entry that contains a comma apart from the next.
        for (auto [key, label] : {std::pair{"pros", "Pros (from real reviews): "},
                                  std::pair{"cons", "Cons (from real reviews): "},
                                  std::pair{"use_cases", "Best for: "}}) {
            const Json& list = json_member(item, key);
            if (list.is_array() && !list.empty())
                out += std::string("\n") + label +
                       join(json_values_to_strings(list.get_ref<const Json::array_t&>()), "; ");
        }
        // An item whose extraction failed in gather_product_review_data still holds the default
        // summary "No research data available.", and that text is printed here like any other.
        const Json& summary = json_member(item, "summary");
        if (summary.is_string() && !summary.get_ref<const std::string&>().empty())
            out += "\nReviewer consensus: " + summary.get<std::string>();
    }
    out += "\n\nIMPORTANT: Use the real specs and pros/cons from the research above. Do NOT "
           "invent specifications.";
    return out;
}

std::string product_comparison_block(const Json& brief_content) {
    const std::vector<Json> products = brief_products(brief_content);
    std::vector<std::string> lines;
    // A brief made by product_page_create holds names and no products, so its block is just the
    // numbered names, without prices, shortcodes or summary.
    if (products.empty()) {
        const Json& names = json_member(brief_content, "product_names");
        if (!names.is_array()) return {};
        for (size_t i = 0; i < names.size(); ++i)
            lines.push_back(std::to_string(i + 1) + ". " + json_value_display(names[i]));
        return join(lines, "\n");
    }

    const Json& links = json_member(brief_content, "affiliate_links");
    // Declared outside the loop because the summary lines after it need a currency as well.
    std::string currency = "EUR";
    std::vector<Json> prices;
    std::vector<Json> ratings;
    std::vector<Json> counts;
    for (size_t i = 0; i < products.size(); ++i) {
        const Json& product = products[i];
        const Json& title_value = json_member(product, "title");
        // The placeholder also ends up in the shortcode below, so both lines of a product carry
        // the same title.
        const std::string title =
            title_value.is_string() ? title_value.get<std::string>() : "Unknown Product";
        lines.push_back(std::to_string(i + 1) + ". " + title);
        // Set anew for each product, so the currency of one does not carry over to the next.
        // Offers without a currency of their own take this one.
        currency = present(product, "currency")
                       ? json_value_display(json_member(product, "currency"))
                       : "EUR";
        if (const Json& brand = json_member(product, "brand"); json_value_is_set(brand))
            lines.push_back("   Brand: " + json_value_display(brand));
        if (const Json& price = json_member(product, "price"); !price.is_null())
            lines.push_back("   Price: " + currency + " " + format_price(json_number_value(price)));
        const Json& rating = json_member(product, "rating");
        const Json& count = json_member(product, "rating_count");
        if (json_value_is_set(rating)) {
            std::string line = "   Rating: " + json_value_display(rating) + "/5";
            if (json_value_is_set(count)) line += " (" + json_value_display(count) + " reviews)";
            lines.push_back(line);
        }
        if (const Json& category = json_member(product, "category"); json_value_is_set(category))
            lines.push_back("   Category: " + json_value_display(category));
        // Offers are stored by EAN and then by network, so a product without an EAN gets no offer
        // line even when the brief has links.
        if (const Json& ean = json_member(product, "ean"); json_value_is_set(ean)) {
            const Json& offers = json_member(links, json_value_display(ean).c_str());
            std::vector<std::string> found;
            if (offers.is_object()) {
                for (auto it = offers.begin(); it != offers.end(); ++it) {
                    const Json& offer_price = json_member(it.value(), "price");
                    // An offer without a price has nothing to compare and is skipped; if none is
                    // left, the whole line is dropped.
                    if (!json_value_is_set(offer_price)) continue;
                    const std::string offer_currency =
                        present(it.value(), "currency")
                            ? json_value_display(json_member(it.value(), "currency"))
                            : currency;
                    found.push_back(it.key() + ": " + offer_currency + " " +
                                    format_price(json_number_value(offer_price)));
                }
            }
            if (!found.empty()) lines.push_back("   Also available at: " + join(found, ", "));
        }
        lines.push_back("   [SHORTCODE: PRODUCT_BLOCK: " + title + "]");
        // The blank line closes the product's entry and separates it from the next one or from the
        // summary.
        lines.emplace_back();
        // The three lists are filled independently, so their indexes do not match the products.
        // With ratings on products 1 and 3, ratings[1] belongs to product 3; the summary can
        // therefore quote values but not look up titles with them.
        if (json_value_is_set(json_member(product, "price")))
            prices.push_back(json_member(product, "price"));
        if (json_value_is_set(rating)) ratings.push_back(rating);
        if (json_value_is_set(count)) counts.push_back(count);
    }

    // A comparison needs at least two prices or two ratings; review counts alone do not open the
    // summary.
    if (prices.size() >= 2 || ratings.size() >= 2) {
        lines.emplace_back("SUMMARY FOR COMPARISON:");
        if (prices.size() >= 2) {
            // Prices of 199 and 249.5 give that range and a difference of 50.5. The size check
            // above guarantees that the index is valid.
            const double lowest = json_number_value(prices[extreme_index(prices, false)]);
            const double highest = json_number_value(prices[extreme_index(prices, true)]);
            lines.push_back("- Price range: " + currency + " " + format_price(lowest) + " – " +
                            currency + " " + format_price(highest));
            lines.push_back("- Price difference between cheapest and most expensive: " + currency +
                            " " + format_price(highest - lowest));
        }
        // The rating is printed as it was stored, not as the parsed number. When all ratings are
        // equal, both lines show the same value.
        if (ratings.size() >= 2) {
            lines.push_back("- Highest rated: " +
                            json_value_display(ratings[extreme_index(ratings, true)]) + "/5");
            lines.push_back("- Lowest rated: " +
                            json_value_display(ratings[extreme_index(ratings, false)]) + "/5");
        }
        // One count is enough here, since the line names a maximum and not a difference.
        if (!counts.empty())
            lines.push_back("- Most reviewed: " +
                            json_value_display(counts[extreme_index(counts, true)]) + " reviews");
    }
    return join(lines, "\n");
}

} // namespace qv
