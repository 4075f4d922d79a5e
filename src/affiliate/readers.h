#pragma once
// The answer readers: one product of a network's answer as a Product. Reading never fails: what
// an answer leaves out becomes none, the empty text or the network's default currency.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "affiliate/records.h"
#include "affiliate/xml.h"

namespace qv {

// A price such as "12,99 EUR" (a comma reads as a point; text after the number is ignored;
// thousands separators are not recognised); none without a digit.
std::optional<double> parse_price_text(std::string_view text);

// The scalar text of the `value` of the first `additional` entry named `name` (ASCII case
// ignored).
std::optional<std::string> find_additional_value(const Json& product, std::string_view name);

Product map_bol_product(const Json& item);
Product map_amazon_item(const Json& item);
Product map_tradetracker_product(const Json& item);
Product map_daisycon_product(const Json& item);
Product map_cj_product(const Json& item);
Product map_ebay_item(const Json& item);
Product map_impact_item(const Json& item);
Product map_webgains_product(const Json& item);
Product map_rakuten_item(const XmlElement& item);

// The `item` children of an answer's document element, in order.
std::vector<Product> read_feed_items(const std::vector<XmlElement>& children);
// Products and TotalMatches of a Rakuten answer; empty and 0 for text that does not read.
std::pair<std::vector<Product>, uint64_t> read_rakuten_search(std::string_view xml);

inline constexpr size_t k_max_feed_products = 1000;
// At most 1000 products of an Awin CSV feed; the rows after the 1000th product are not read.
std::vector<Product> read_awin_feed(std::string_view csv);

// An Awin feed as it is downloaded, telling when the rows of all the products read_awin_feed
// keeps have arrived, so that the rest of the feed need not be.
class AwinFeedPieces {
public:
    // Takes the next bytes of the body as received; false once the rows of the first
    // k_max_feed_products products are in, and nothing is taken after that.
    bool add(std::string_view piece);
    bool complete() const { return complete_; }
    // The text received, ill-formed UTF-8 replaced as body_text replaces it in a whole body;
    // once complete, up to the line end of the row of the last product kept.
    std::string take_text();

private:
    std::string text_;    // up to the last ASCII byte received
    std::string pending_; // the bytes after it, which the next piece may complete
    CsvRowReader rows_{','};
    std::optional<size_t> columns_; // of the header row
    size_t products_ = 0;
    bool complete_ = false;
};

// The first raw TradeTracker item whose "EAN" additional value equals `ean` exactly.
std::optional<Json> find_ean_attribute(const std::vector<Json>& items, std::string_view ean);
// The first product whose EAN is present and equal to `key` exactly.
std::optional<Product> find_product_by_key(const std::vector<Product>& products,
                                           std::string_view key);
// Products whose title, description, brand and EAN (lower-cased) contain the lower-case query.
std::vector<Product> filter_products(std::vector<Product> products, std::string_view query);

} // namespace qv
