/*
 * Turns product replies of several affiliate networks into Product records. JSON items go through
 * a mapper for their network, which tries field names in order of preference and stamps the
 * provider; an XML search reply or a CSV feed is parsed whole and yields a list of products.
 * Prices given as text pass through parse_price_text, so a missing or unreadable number usually
 * shows up as an empty optional. AwinFeedPieces takes a CSV body in pieces and tells its caller
 * when enough product rows have arrived; take_text comes last, because it gives the collected text
 * away. The closing helpers search and filter what the mappers produced.
 */
#include "affiliate/readers.h"

#include <charconv>
#include <cstdlib>
#include <map>

#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace qv {

namespace {

using Keys = std::initializer_list<std::string_view>;

// Whether read_awin_feed makes a product of `row` under a header of `columns` cells.
bool is_awin_product_row(const CsvRow& row, size_t columns) {
    // The equal cell count is what lets read_awin_feed index a row by header position without a
    // further bounds check. AwinFeedPieces::add counts with this same test, so both agree on which
    // rows are products.
    if (row.size() != columns) return false;
    for (const auto& cell : row)
        if (!trim(cell).empty()) return true;
    return false;
}

// The result refers into `value` or to one shared static null, so `value` must outlive it.
// Returning null for an empty array or a non-array lets callers chain further member lookups
// without checking each level.
const Json& first_of(const Json& value) {
    static const Json null_value;
    if (value.is_array() && !value.empty()) return value.front();
    return null_value;
}

std::string text_or_empty(const Json& item, Keys keys) {
    return json_text_field(item, keys).value_or("");
}

// A number as its value, a text through parse_price_text, anything else none.
std::optional<double> number_or_price_text(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_price_text(value.get<std::string>());
    return std::nullopt;
}

std::optional<std::string> string_as_is(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

// A lone object counts as a list of one, so callers can loop over either shape. Entries are
// copied, and any other shape gives an empty list.
std::vector<Json> additional_entries(const Json& product) {
    const Json& additional = json_member(product, "additional");
    if (additional.is_array()) return std::vector<Json>(additional.begin(), additional.end());
    if (additional.is_object()) return {additional};
    return {};
}

// Both parts are optional on their own, so a caller can take the number from one field and the
// currency from another.
struct PriceAmount {
    std::optional<double> price;
    std::optional<std::string> currency;
};

// Accepts an object with amount and currency, a bare text or a bare number. The bare forms report
// no currency, even when the text names one: "12,50 EUR" gives 12.5 and none, leaving the default
// to the caller.
PriceAmount read_price_amount(const Json& object, std::string_view key) {
    const Json& v = json_member(object, key);
    if (v.is_object()) {
        const Json& amount = json_member(v, "amount");
        std::optional<double> price;
        if (amount.is_number())
            price = amount.get<double>();
        else if (amount.is_string())
            price = parse_price_text(amount.get<std::string>());
        return {price, json_text_field(v, {"currency"})};
    }
    if (v.is_string()) return {parse_price_text(v.get<std::string>()), std::nullopt};
    if (v.is_number()) return {v.get<double>(), std::nullopt};
    return {};
}

// The first element named `name` among the children.
const XmlElement* child_named(const XmlElement& element, std::string_view name) {
    for (const XmlElement& child : element.children)
        if (child.name == name) return &child;
    return nullptr;
}

// Blank text counts as missing, which is what makes the two-name overload move on to its second
// name.
std::optional<std::string> child_text(const XmlElement& element, std::string_view name) {
    const XmlElement* child = child_named(element, name);
    if (!child) return std::nullopt;
    std::string text = trim(child->text);
    if (text.empty()) return std::nullopt;
    return text;
}

// `a` wins whenever it has text; `b` is read if `a` is absent or blank.
std::optional<std::string> child_text(const XmlElement& element, std::string_view a,
                                      std::string_view b) {
    if (auto t = child_text(element, a)) return t;
    return child_text(element, b);
}

// Optional sign, digits with an optional point, optional exponent, and nothing else.
bool is_decimal_number(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "+" do
    // not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        // An exponent mark must be followed by digits, so "1e" and "1e+" are refused.
        if (exp == 0) return false;
    }
    // Anything left over refuses the text, unlike parse_price_text, which ignores what follows the
    // number: "12abc" is false here but gives 12 there.
    return i == s.size();
}

} // namespace

// Reads the number at the start of the text and ignores the rest. A comma is taken as a decimal
// point, so " 12,50 EUR" becomes "12.50 EUR", the scan stops at the space, and the result is 12.5.
// Text that starts with something else, such as "EUR 12", gives none.
std::optional<double> parse_price_text(std::string_view text) {
    std::string s = trim(text);
    for (char& c : s)
        if (c == ',') c = '.';
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        size_t j = i + 1;
        size_t fraction = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++fraction;
        // Fraction digits count too, so ".99" is accepted although nothing stands before the
        // point.
        digits += fraction;
        i = j;
    }
    if (digits == 0) return std::nullopt;
    // Cutting at the scanned end keeps strtod from reading further than the loops above: "0x10"
    // gives 0 here, where strtod alone would read a hexadecimal 16. It also supplies the
    // terminating null that strtod needs.
    std::string prefix = s.substr(0, i);
    if (prefix.starts_with('+')) prefix.erase(0, 1);
    return std::strtod(prefix.c_str(), nullptr);
}

// Names match without regard to ASCII case. The first matching entry decides: if its value has no
// scalar text the result is none, and later entries of the same name are not tried.
std::optional<std::string> find_additional_value(const Json& product, std::string_view name) {
    for (const Json& entry : additional_entries(product)) {
        const Json& n = json_member(entry, "name");
        if (n.is_string() && equals_ignoring_ascii_case(n.get<std::string>(), name))
            return json_scalar_text(json_member(entry, "value"));
    }
    return std::nullopt;
}

Product map_bol_product(const Json& item) {
    Product p;
    p.ean = json_text_field(item, {"ean", "EAN"});
    p.title = text_or_empty(item, {"title", "name"});
    p.description = text_or_empty(item, {"shortDescription", "description"});
    // The price comes from the first offer alone; without offers this is null and the lookups
    // below find nothing.
    const Json& offer = first_of(json_member(item, "offers"));
    // Held as a copy because the next steps may replace it, the last one with a member of itself.
    // The order is the offer's own price, then the one under bestOffer, then the value or amount
    // inside whichever was an object.
    Json raw = json_member(offer, "price");
    if (raw.is_null()) raw = json_member(json_member(offer, "bestOffer"), "price");
    if (raw.is_object()) raw = first_non_null(raw, {"value", "amount"}).value_or(Json());
    p.price = number_or_price_text(raw);
    p.currency = "EUR";
    for (const Json& image : json_array_items(json_member(item, "images"))) {
        // A PRIMARY image overwrites whatever was found before, while other images fill the field
        // only as long as it is empty. For images A, PRIMARY B, C the result is B, wherever B
        // stands in the list.
        if (json_member(image, "type") == Json("PRIMARY"))
            p.image_url = json_text_field(image, {"url", "uri"});
        else if (!p.image_url)
            p.image_url = json_text_field(image, {"url", "uri"});
    }
    const Json& rating = json_member(item, "rating");
    if (rating.is_object() && !rating.empty()) {
        p.rating = number_or_price_text(
            first_non_null(rating, {"average", "averageRating"}).value_or(Json()));
        p.rating_count =
            json_unsigned(first_non_null(rating, {"count", "totalReviews"}).value_or(Json()));
    }
    p.brand = json_text_field(item, {"brand", "manufacturer"});
    p.category = json_text_field(item, {"category", "categoryName"});
    p.url = json_text_field(item, {"url", "productUrl"});
    p.provider = "bolcom";
    return p;
}

Product map_amazon_item(const Json& item) {
    Product p;
    const Json& info = json_member(item, "ItemInfo");
    p.ean = string_as_is(first_of(
        json_member(json_member(json_member(info, "ExternalIds"), "EANs"), "DisplayValues")));
    p.title = string_as_is(json_member(json_member(info, "Title"), "DisplayValue")).value_or("");
    std::string description;
    // Counts the features looked at, not those that had text. With a first feature that has no
    // text, the description holds the second one alone.
    int taken = 0;
    for (const Json& feature :
         json_array_items(json_member(json_member(info, "Features"), "DisplayValues"))) {
        if (taken == 2) break;
        ++taken;
        if (auto text = json_scalar_text(feature)) {
            if (!description.empty()) description += ' ';
            description += *text;
        }
    }
    p.description = description;
    // The Money object of the first OffersV2 listing is preferred, and the Price of the first
    // Offers listing stands in when it is not an object. Amount and currency are then read from
    // the same object, so the two sources are not mixed.
    const Json& money = json_member(
        json_member(first_of(json_member(json_member(item, "OffersV2"), "Listings")), "Price"),
        "Money");
    const Json& price =
        money.is_object()
            ? money
            : json_member(first_of(json_member(json_member(item, "Offers"), "Listings")), "Price");
    p.price = number_or_price_text(json_member(price, "Amount"));
    p.currency = json_text_field(price, {"Currency"}).value_or("EUR");
    const Json& large = json_member(json_member(json_member(item, "Images"), "Primary"), "Large");
    p.image_url = string_as_is(json_member(large, "URL"));
    if (!p.image_url) p.image_url = string_as_is(json_member(large, "Url"));
    const Json& reviews = json_member(item, "CustomerReviews");
    p.rating = number_or_price_text(json_member(json_member(reviews, "StarRating"), "Value"));
    p.rating_count = json_unsigned(json_member(reviews, "Count"));
    const Json& byline = json_member(info, "ByLineInfo");
    p.brand = json_text_field(json_member(byline, "Brand"), {"DisplayValue"});
    // The manufacturer stands in when the item names no brand.
    if (!p.brand) p.brand = json_text_field(json_member(byline, "Manufacturer"), {"DisplayValue"});
    p.category = json_text_field(json_member(json_member(info, "Classifications"), "Binding"),
                                 {"DisplayValue"});
    p.url = json_text_field(item, {"DetailPageURL"});
    p.provider = "amazon";
    return p;
}

Product map_tradetracker_product(const Json& item) {
    Product p;
    // An EAN among the additional entries takes precedence over the item's own fields, but an
    // empty one is passed over. Brand below follows the same rule.
    auto additional_ean = find_additional_value(item, "EAN");
    p.ean = additional_ean && !additional_ean->empty()
                ? additional_ean
                : json_text_field(item, {"EAN", "ean", "identifier"});
    p.title = text_or_empty(item, {"name", "title"});
    p.description = text_or_empty(item, {"description"});
    p.price = number_or_price_text(json_member(item, "price"));
    p.currency = json_text_field(item, {"currency"}).value_or("EUR");
    p.image_url = json_text_field(item, {"imageURL", "image"});
    auto brand = find_additional_value(item, "brand");
    p.brand = brand && !brand->empty() ? brand : json_text_field(item, {"brand"});
    const Json& categories = json_member(item, "categories");
    // A non-empty categories array settles the category by its first entry, even if that entry has
    // no name; categoryName is read when there is no such array.
    if (categories.is_array() && !categories.empty())
        p.category = json_text_field(categories.front(), {"name"});
    else
        p.category = json_text_field(item, {"categoryName"});
    p.url = json_text_field(item, {"productURL", "URL", "url"});
    p.provider = "tradetracker";
    return p;
}

Product map_daisycon_product(const Json& item) {
    Product p;
    p.ean = json_text_field(item, {"ean", "EAN"});
    p.title = text_or_empty(item, {"title", "name"});
    p.description = text_or_empty(item, {"description_short", "description"});
    // The field is chosen before it is parsed, so a price text without a number leaves the price
    // empty and sale_price is not tried.
    p.price = number_or_price_text(first_non_null(item, {"price", "sale_price"}).value_or(Json()));
    p.currency = json_text_field(item, {"currency"}).value_or("EUR");
    p.image_url = json_text_field(item, {"image_default", "image_url", "image_large"});
    p.brand = json_text_field(item, {"brand"});
    p.category = json_text_field(item, {"category", "category_name"});
    p.url = json_text_field(item, {"link", "deeplink", "url"});
    p.provider = "daisycon";
    return p;
}

Product map_cj_product(const Json& item) {
    Product p;
    p.ean = json_text_field(item, {"gtin", "upc", "ean"});
    p.title = text_or_empty(item, {"title", "name"});
    p.description = text_or_empty(item, {"description"});
    PriceAmount regular = read_price_amount(item, "price");
    PriceAmount sale = read_price_amount(item, "salePrice");
    // A sale price counts when it is above zero, so a zero or unreadable one leaves the regular
    // price in force. Its currency falls back to the regular one and then to USD: a price of 20
    // EUR with a bare salePrice of "15" gives 15 EUR.
    if (sale.price && *sale.price > 0) {
        p.price = sale.price;
        p.currency = sale.currency.value_or(regular.currency.value_or("USD"));
    } else {
        p.price = regular.price;
        p.currency = regular.currency.value_or("USD");
    }
    p.image_url = json_text_field(item, {"imageLink"});
    p.brand = json_text_field(item, {"brand"});
    p.category = json_text_field(item, {"productType", "googleProductCategory"});
    p.url = json_text_field(item, {"link"});
    p.provider = "cj";
    return p;
}

Product map_ebay_item(const Json& item) {
    Product p;
    p.ean = json_text_field(item, {"gtin", "epid"});
    p.title = text_or_empty(item, {"title"});
    p.description = text_or_empty(item, {"shortDescription", "description"});
    const Json& price = json_member(item, "price");
    // Two outcomes differ here: a price object whose value can't be read gives 0.0, while a
    // missing or empty price object leaves the price unset.
    if (price.is_object() && !price.empty()) {
        p.price = number_or_price_text(json_member(price, "value")).value_or(0.0);
        p.currency = json_text_field(price, {"currency"}).value_or("USD");
    } else {
        p.currency = "USD";
    }
    p.image_url = json_text_field(json_member(item, "image"), {"imageUrl"});
    // The first thumbnail serves when the main image has no URL.
    if (!p.image_url)
        p.image_url = json_text_field(first_of(json_member(item, "thumbnailImages")), {"imageUrl"});
    p.brand = json_text_field(item, {"brand"});
    p.category = json_text_field(first_of(json_member(item, "categories")), {"categoryName"});
    if (!p.category) p.category = json_text_field(item, {"categoryPath"});
    p.url = json_text_field(item, {"itemAffiliateWebUrl", "itemWebUrl", "itemHref"});
    p.provider = "ebay";
    return p;
}

Product map_impact_item(const Json& item) {
    Product p;
    p.ean = json_text_field(item, {"Gtin", "Upc"});
    p.title = text_or_empty(item, {"Name", "Title"});
    p.description = text_or_empty(item, {"Description"});
    // The first of these fields that is not null is the one parsed, with the current price ahead
    // of the original one.
    p.price = number_or_price_text(
        first_non_null(item, {"CurrentPrice", "OriginalPrice", "Price"}).value_or(Json()));
    p.currency = json_text_field(item, {"Currency"}).value_or("USD");
    p.image_url = json_text_field(item, {"ImageUrl", "OriginalImageUrl"});
    p.brand = json_text_field(item, {"Manufacturer", "Brand"});
    p.category = json_text_field(item, {"Category", "Labels"});
    p.url = json_text_field(item, {"Url", "TrackingLink", "CatalogItemUrl"});
    p.provider = "impact";
    return p;
}

Product map_webgains_product(const Json& item) {
    Product p;
    // The code may be a single value or a list, of which the first element is used. The choice
    // between gtin and ean comes first, so an empty gtin list leaves the EAN unset without looking
    // at ean.
    if (auto raw = first_non_null(item, {"gtin", "ean"})) {
        std::optional<std::string> text;
        if (raw->is_array())
            text = raw->empty() ? std::nullopt : json_scalar_text(raw->front());
        else
            text = json_scalar_text(*raw);
        if (text && !text->empty()) p.ean = text;
    }
    p.title = text_or_empty(item, {"title", "name"});
    p.description = text_or_empty(item, {"description"});
    auto raw = first_non_null(item, {"price", "sale_price"});
    // Set up front so that an item without a usable price still carries a currency; the branches
    // below replace it.
    p.currency = "EUR";
    if (raw && raw->is_string()) {
        // Refers into `raw`, which lives until the function returns, so the views taken from it
        // below stay valid.
        const std::string& s = raw->get_ref<const std::string&>();
        size_t space = s.find(' ');
        // A space separates amount from currency: "19.95 GBP" gives 19.95 and "GBP". The separate
        // currency field is not consulted in this form, and an amount that can't be read becomes
        // 0.0.
        if (space != std::string::npos) {
            p.price = parse_price_text(std::string_view(s).substr(0, space)).value_or(0.0);
            p.currency = s.substr(space + 1);
        } else {
            std::string trimmed = trim(s);
            // Without a space the whole text must be a number. parse_price_text alone would take
            // 12 from "12abc"; this check leaves such a price unset.
            if (!trimmed.empty() && is_decimal_number(trimmed)) {
                p.price = parse_price_text(trimmed);
                p.currency = json_text_field(item, {"currency"}).value_or("EUR");
            }
        }
    } else if (raw && raw->is_number()) {
        p.price = raw->get<double>();
        p.currency = json_text_field(item, {"currency"}).value_or("EUR");
    }
    p.image_url = json_text_field(item, {"image_link", "imageUrl"});
    p.brand = json_text_field(item, {"brand"});
    p.category = json_text_field(item, {"product_type", "category"});
    p.url = json_text_field(item, {"link", "deepLink"});
    p.provider = "webgains";
    return p;
}

Product map_rakuten_item(const XmlElement& item) {
    Product p;
    p.ean = child_text(item, "upccode", "upc");
    p.title = child_text(item, "productname", "linkname").value_or("");
    // Prefers the short part, then the long part, then the element's own text. The choice goes by
    // presence, so a short part that is blank still wins and gives an empty description.
    if (const XmlElement* description = child_named(item, "description")) {
        const XmlElement* part = child_named(*description, "short");
        if (!part) part = child_named(*description, "long");
        p.description = trim(part ? part->text : description->text);
    }
    // The sale price is used when there is no price element at all, not when that element is blank
    // or unreadable; those cases give 0.0 below.
    const XmlElement* price = child_named(item, "price");
    if (!price) price = child_named(item, "saleprice");
    p.currency = "USD";
    if (price) {
        p.price = parse_price_text(trim(price->text)).value_or(0.0);
        // The first currency attribute wins and is kept exactly as written; without one USD stays.
        for (const auto& [name, value] : price->attributes) {
            if (name == "currency") {
                p.currency = value;
                break;
            }
        }
    }
    p.image_url = child_text(item, "imageurl");
    p.brand = child_text(item, "manufacturer", "brand");
    if (const XmlElement* category = child_named(item, "category")) {
        // When a primary element exists it alone decides: if it is blank the category stays unset
        // and the outer text is not used.
        if (const XmlElement* primary = child_named(*category, "primary")) {
            std::string text = trim(primary->text);
            if (!text.empty()) p.category = text;
        } else {
            std::string text = trim(category->text);
            if (!text.empty()) p.category = text;
        }
    }
    p.url = child_text(item, "linkurl", "buyurl");
    p.provider = "rakuten";
    return p;
}

// Takes direct children named item, in document order, and skips every other element.
std::vector<Product> read_feed_items(const std::vector<XmlElement>& children) {
    std::vector<Product> out;
    for (const XmlElement& child : children)
        if (child.name == "item") out.push_back(map_rakuten_item(child));
    return out;
}

// Returns the items along with the match total stated on the root element, which is independent of
// how many items were read. A document that fails to parse gives no products and a total of 0.
std::pair<std::vector<Product>, uint64_t> read_rakuten_search(std::string_view xml) {
    auto document = xml_tokenize(xml);
    if (!document.ok()) return {{}, 0};
    uint64_t total = 0;
    for (const auto& [name, value] : document->attributes) {
        if (name != "TotalMatches") continue;
        std::string_view digits = value;
        // std::from_chars does not accept a leading plus, so one is removed first.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        uint64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole value must be a number that fits 64 bits. "12a" stops early and an oversized
        // value sets an error, and both leave the total at 0. The empty check has to stand before
        // front() is called.
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
            digits.front() != '-')
            total = n;
        break;
    }
    return {read_feed_items(document->children), total};
}

std::vector<Product> read_awin_feed(std::string_view csv) {
    std::vector<Product> out;
    auto rows = parse_csv_rows(csv, ',');
    if (rows.empty()) return out;
    std::vector<std::string> header;
    // Header names are trimmed and lower-cased because the lookups below use lower-case keys.
    for (const auto& cell : rows.front()) header.push_back(to_lower(trim(cell)));
    // The limit applies to products made, not to rows read, so skipped rows don't use it up.
    for (size_t r = 1; r < rows.size() && out.size() < k_max_feed_products; ++r) {
        const CsvRow& row = rows[r];
        if (!is_awin_product_row(row, header.size())) continue;
        std::map<std::string, std::string> cells;
        // If two columns share a name, the later one overwrites the earlier.
        for (size_t i = 0; i < header.size(); ++i) cells[header[i]] = row[i];
        // Gives the first listed column that exists and is not blank, so a blank search_price
        // falls through to price and then rrp_price.
        auto from = [&](Keys keys) -> std::optional<std::string> {
            for (auto key : keys) {
                auto it = cells.find(std::string(key));
                if (it == cells.end()) continue;
                std::string value = trim(it->second);
                if (!value.empty()) return value;
            }
            return std::nullopt;
        };
        Product p;
        p.ean = from({"ean", "upc", "isbn"});
        p.title = from({"product_name", "title"}).value_or("");
        p.description = from({"description"}).value_or("");
        if (auto price = from({"search_price", "price", "rrp_price"}))
            p.price = parse_price_text(*price);
        p.currency = from({"currency"}).value_or("EUR");
        p.image_url = from({"merchant_image_url", "aw_image_url"});
        p.brand = from({"brand_name", "brand"});
        p.category = from({"merchant_category", "category_name"});
        p.url = from({"aw_deep_link", "merchant_deep_link"});
        p.provider = "awin";
        out.push_back(std::move(p));
    }
    return out;
}

// Takes the next piece of the body and returns false once enough product rows are in, after which
// further pieces are ignored. Bytes after the last ASCII byte wait in pending_; the rest is made
// valid and appended to text_, from which rows_ reads rows.
bool AwinFeedPieces::add(std::string_view piece) {
    if (complete_) return false;
    // Ill-formed UTF-8 is replaced sequence by sequence and no sequence runs across an ASCII
    // byte, so the text up to the last one reads as it will in the whole body.
    size_t ascii_end = piece.size();
    while (ascii_end > 0 && static_cast<unsigned char>(piece[ascii_end - 1]) >= 0x80) --ascii_end;
    // With no ASCII byte in the piece there is no point at which to cut, so all of it waits for a
    // later piece.
    if (ascii_end == 0) {
        pending_.append(piece);
        return true;
    }
    pending_.append(piece.substr(0, ascii_end));
    // pending_ now holds the bytes kept from earlier pieces followed by this one's, so a character
    // split between two pieces is whole again before it is validated.
    text_ += valid_utf8(pending_);
    pending_.assign(piece.substr(ascii_end));
    while (std::optional<CsvRow> row = rows_.next(text_, false)) {
        // The first row is the header: it sets the width later rows are checked against and is not
        // counted as a product.
        if (!columns_) {
            columns_ = row->size();
            continue;
        }
        // The count rises only for rows that pass the test, because && skips the increment
        // otherwise. Stopping at k_max_feed_products matches the limit in read_awin_feed.
        if (is_awin_product_row(*row, *columns_) && ++products_ == k_max_feed_products) {
            complete_ = true;
            return false;
        }
    }
    return true;
}

// Call once, after the last add, since the text is moved out. After an early stop the text is cut
// at the row reader's end position and waiting bytes are dropped; otherwise those bytes are the
// true end of the body and are validated as they stand.
std::string AwinFeedPieces::take_text() {
    if (complete_) {
        text_.resize(rows_.rows_end());
    } else {
        text_ += valid_utf8(pending_);
    }
    pending_.clear();
    return std::move(text_);
}

// Looks among the additional entries alone, so an item with its EAN in a field of its own is not
// found. The comparison is exact, and the first match is returned as a copy of the raw item.
std::optional<Json> find_ean_attribute(const std::vector<Json>& items, std::string_view ean) {
    for (const Json& item : items) {
        auto value = find_additional_value(item, "EAN");
        if (value && *value == ean) return item;
    }
    return std::nullopt;
}

// Products without an EAN can't match, not even an empty key. The first exact match is returned as
// a copy.
std::optional<Product> find_product_by_key(const std::vector<Product>& products,
                                           std::string_view key) {
    for (const Product& p : products)
        if (p.ean && *p.ean == key) return p;
    return std::nullopt;
}

// `query` must already be lower case, because the product text is lowered here and the query is
// not. An empty query keeps every product, and order is preserved.
std::vector<Product> filter_products(std::vector<Product> products, std::string_view query) {
    std::vector<Product> out;
    for (Product& p : products) {
        // The fields are joined by spaces into one text, so a query can span two of them: "shoe
        // size" matches the title "Red shoe" with the description "Size 42".
        std::string text =
            p.title + " " + p.description + " " + p.brand.value_or("") + " " + p.ean.value_or("");
        if (to_lower(text).find(query) != std::string::npos) out.push_back(std::move(p));
    }
    return out;
}

} // namespace qv
