#pragma once
// The price check run: every tracked offer of every live product article is looked up again at
// its network by EAN, the fresh prices go into the price history and the brief's
// `affiliate_links`, the article is stamped as checked, and when a price moved the whole new set
// of links is sent, signed, to the blog plugin on the article's site.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "affiliate/records.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/time.h"
#include "store/db.h"
#include "store/site_row.h"

namespace qv {

struct PriceQuote {
    double price = 0;
    std::string currency; // never empty
    std::optional<std::string> url;
};

struct PriceHistoryRow {
    std::string ean;
    std::string provider;
    std::string currency;
    double price = 0;
};

// Quotes keyed by (EAN, network id).
using PriceQuotes = std::map<std::pair<std::string, std::string>, PriceQuote>;

struct PriceUpdates {
    Json links;
    std::vector<PriceHistoryRow> history;
    bool changed = false; // some price moved by more than 0.01
};

// Published, or scheduled with an RFC 3339 `publish_at` that has passed.
bool is_published_or_due(const Json& article_row, TimePoint now);
// The quote of a found product; none without a price.
std::optional<PriceQuote> offer_from_product(const Product& product);
// The links with every quoted offer rewritten; the input is not changed.
PriceUpdates apply_price_updates(const Json& links, const PriceQuotes& quotes);
// The plugin's price route of the post on the site; none when the site has no address.
std::optional<std::string> update_prices_url(const Site& site, std::string_view post_id);

// {updated, failed, skipped} of one run; without `force`, articles checked in the last 30 days
// are left out. Fails only when the selection fails. Locks per unit of work.
Result<OrderedJson> run_price_check(Db& db, bool force);

// The daily job's run as the workflows drive it. The call is virtual so that a test of the
// workflows can record it.
class PriceTracking {
public:
    virtual ~PriceTracking() = default;
    virtual Result<Json> run_price_check(Db& db, bool force);
};

} // namespace qv
