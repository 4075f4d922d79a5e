// Search, lookups, category lists, feeds and the credential test, one branch per network.
#include "affiliate/networks.h"

#include "affiliate/readers.h"
#include "affiliate/xml.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace qv {

namespace {

// Hosts carry no trailing slash because the paths added to them start with one. Amazon,
// TradeTracker, CJ and Rakuten have no entry here, since their calls go through the shared clients
// declared in networks.h.
constexpr std::string_view k_bol_api = "https://api.bol.com";
constexpr std::string_view k_daisycon_api = "https://services.daisycon.com";
constexpr std::string_view k_awin_api = "https://productdata.awin.com";
constexpr std::string_view k_ebay_base = "https://api.ebay.com";
constexpr std::string_view k_webgains_api = "https://platform-api.webgains.com";
constexpr std::string_view k_impact_api = "https://api.impact.com";

// The Awin feed is read in one request, which stops once the rows of the 1000 products kept
// have arrived, and at this size at the latest.
constexpr size_t k_awin_feed_bytes = 16 * 1024 * 1024;

// The order matters at the end of the list: get_product_at_provider leaves off the last entry for
// its GetItems call, so "BrowseNodeInfo.BrowseNodes" has to stay last and new entries belong
// before it.
const std::vector<std::string> k_amazon_resources = {"ItemInfo.Title",
                                                     "ItemInfo.ByLineInfo",
                                                     "ItemInfo.Classifications",
                                                     "ItemInfo.Features",
                                                     "ItemInfo.ExternalIds",
                                                     "Images.Primary.Large",
                                                     "OffersV2.Listings.Price",
                                                     "CustomerReviews.Count",
                                                     "CustomerReviews.StarRating",
                                                     "BrowseNodeInfo.BrowseNodes"};

// The common part of an Amazon request body; callers add "Keywords" or "ItemIds" and the paging
// members. Names are written with upper-case initials here, and the initials are lowered when the
// body goes out.
Json amazon_partner_tag(const ProviderClient& client, const std::vector<std::string>& resources) {
    return Json{{"PartnerTag", credential_text(client, "partner_tag")},
                {"PartnerType", "Associates"},
                {"Resources", resources}};
}

// The account sid is used twice, as a path segment and as the user of the Basic header. `path` is
// added without encoding because it may hold slashes of its own, as in "Catalogs/ItemSearch", so
// do not pass outside text in it.
HttpRequest impact_request(const ProviderClient& client, std::string_view path,
                           const QueryPairs& query) {
    std::string sid = credential_text(client, "account_sid");
    HttpRequest r;
    r.url = with_query(network_url(std::string(k_impact_api) + "/Mediapartners/" +
                                   path_segment(sid) + "/" + std::string(path)),
                       query);
    r.headers = {{"Authorization", basic_authorization(sid, credential_text(client, "auth_token"))},
                 {"Accept", "application/json"}};
    return r;
}

// The publisher id is encoded as one path segment, while `path` goes in as written, so callers
// pass fixed text such as "productfeeds/products" and put variable values in `query`.
HttpRequest daisycon_request(const ProviderClient& client, std::string_view path,
                             const QueryPairs& query) {
    HttpRequest r;
    r.url = with_query(network_url(std::string(k_daisycon_api) + "/publishers/" +
                                   path_segment(credential_text(client, "publisher_id")) + "/" +
                                   std::string(path)),
                       query);
    r.headers = {{"Authorization", basic_authorization(credential_text(client, "username"),
                                                       credential_text(client, "password"))},
                 {"Accept", "application/json"}};
    return r;
}

// Takes a finished address, unlike the two helpers above: the feed loop adds a new cursor to the
// same base for each page. The caller must already have applied network_url.
HttpRequest webgains_request(const ProviderClient& client, const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.headers = {{"Authorization", "Bearer " + credential_text(client, "access_token")},
                 {"Accept", "application/json"}};
    return r;
}

// Lets one reader accept both {"data": [...]} and a bare [...]. The result is a reference into
// `answer`, so `answer` must stay alive while it is used.
const Json& items_or_whole(const Json& answer, std::string_view member) {
    const Json& items = json_member(answer, member);
    return items.is_null() ? answer : items;
}

// The first element of `member` (or of the whole answer) through `map`; none otherwise.
template <typename Map>
LookupOutcome first_mapped(const Json& answer, std::string_view member, Map map) {
    const Json& items = items_or_whole(answer, member);
    // If the member is missing, `items` is the whole answer; when that is an object, it is not an
    // array and the lookup reports no product instead of mapping the object.
    if (!items.is_array() || items.empty()) return std::optional<Product>();
    return std::optional<Product>(map(items.front()));
}

// Shared by the id and the EAN lookup, which differ only in the query member they set. Both ask
// for a page of one, and the first item is taken as the match.
LookupOutcome impact_item_search(const ProviderClient& client, const QueryPairs& query) {
    QV_ASSIGN_OR_RETURN(
        Json answer,
        send_json_request(client, impact_request(client, "Catalogs/ItemSearch", query)));
    return first_mapped(answer, "Items", map_impact_item);
}

// The Daisycon counterpart of impact_item_search; its callers send "product_id" or "ean" with
// "per_page" 1.
LookupOutcome daisycon_products(const ProviderClient& client, const QueryPairs& query) {
    QV_ASSIGN_OR_RETURN(
        Json answer,
        send_json_request(client, daisycon_request(client, "productfeeds/products", query)));
    return first_mapped(answer, "data", map_daisycon_product);
}

// The media id is an optional credential. When it is empty the parameter is left out altogether,
// not sent as "media_id=".
QueryPairs with_media_id(const ProviderClient& client, QueryPairs query) {
    std::string media = credential_text(client, "media_id");
    if (!media.empty()) query.emplace_back("media_id", media);
    return query;
}

// Each call logs in first, because the SOAP call needs the session cookie. The text from
// tradetracker_site_id becomes the argument elements of the call, built from the filter and, when
// given, the feed id.
Result<std::vector<Json>> tradetracker_feed_products(const ProviderClient& client,
                                                     const QueryPairs& filter,
                                                     const std::optional<std::string>& feed) {
    QV_ASSIGN_OR_RETURN(std::string cookie, tradetracker_authenticate(client));
    QV_ASSIGN_OR_RETURN(
        NetworkReply reply,
        tradetracker_soap_call(
            client, {"getFeedProducts", tradetracker_site_id(client, filter, feed)}, cookie));
    return read_soap_response(reply.body);
}

// Used after keyword searches, whose hits need not carry the wanted number. Both sides are trimmed
// and compared as text, so " 4006381333931" matches "4006381333931", but a number written with an
// extra leading zero does not. Products without an EAN are skipped.
std::optional<Product> first_with_trimmed_ean(const std::vector<Product>& products,
                                              const std::string& ean) {
    const std::string wanted = trim(ean);
    for (const Product& p : products)
        if (p.ean && trim(*p.ean) == wanted) return p;
    return std::nullopt;
}

// Feed products are addressed by EAN or by full title. The comparison is exact, including case and
// blanks, and the first hit in feed order wins when several products share a title.
std::optional<Product> by_ean_or_title(const std::vector<Product>& products,
                                       const std::string& id) {
    for (const Product& p : products)
        if ((p.ean && *p.ean == id) || p.title == id) return p;
    return std::nullopt;
}

// The ids and names are copied into strings, so the list does not depend on the views passed in.
// No product count is set.
std::vector<Category>
fixed_list(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    std::vector<Category> out;
    for (const auto& [id, name] : entries)
        out.push_back({std::string(id), std::string(name), false, {}});
    return out;
}

// Anything but an array gives an empty list instead of an error. list_provider_categories does not
// cache an empty list, so an odd answer is not kept.
template <typename Read> std::vector<Category> read_categories(const Json& items, Read read) {
    std::vector<Category> out;
    if (!items.is_array()) return out;
    for (const Json& item : items) out.push_back(read(item));
    return out;
}

// Keys are alternatives in order of preference. A missing id or name becomes empty text and the
// entry is still returned. The count is copied as the JSON value the network sent, and an empty
// `count_keys` leaves it unset.
Category category_of(const Json& item, std::initializer_list<std::string_view> id_keys,
                     std::initializer_list<std::string_view> name_keys,
                     std::initializer_list<std::string_view> count_keys) {
    Category c{json_text_field(item, id_keys).value_or(""),
               json_text_field(item, name_keys).value_or(""),
               false,
               {}};
    if (count_keys.size() != 0) c.product_count = first_non_null(item, count_keys);
    return c;
}

// An optional "+" and decimal digits within 64 bits, blanks around allowed.
std::optional<uint64_t> unsigned_cell(std::string_view cell) {
    // The cell is wrapped as a JSON string so that counts from CSV are read by the same function
    // as counts from JSON answers.
    return json_unsigned(Json(trim(cell)));
}

// Accepts the feed list as JSON or as CSV with a header row. For CSV, the header "Feed
// ID,Advertiser Name,Products" and the row "123,Shop,42" give id "123", name "Shop" and count 42.
std::vector<Category> read_awin_feed_list(const std::string& body) {
    auto parsed = parse_json(body);
    // Text that parses as JSON is not tried as CSV afterwards: valid JSON that is not an array
    // gives an empty list.
    if (parsed.ok()) {
        return read_categories(*parsed, [](const Json& item) {
            return category_of(item, {"iFeedId", "feedId", "id"}, {"sFeedName", "feedName", "name"},
                               {"iNoOfProducts", "productCount"});
        });
    }
    std::vector<Category> out;
    auto rows = parse_csv_rows(body, ',');
    if (rows.empty()) return out;
    // Columns are found by header text, so their order is free. The checks for an unset position
    // make the leftmost matching column win, for example when both "Advertiser Name" and "Feed
    // Name" are present.
    std::optional<size_t> id_col, name_col, count_col;
    for (size_t i = 0; i < rows.front().size(); ++i) {
        std::string cell = to_lower(trim(rows.front()[i]));
        if (!id_col && (cell == "feed id" || cell == "feedid" || cell == "id")) id_col = i;
        if (!name_col && (cell == "advertiser name" || cell == "name" || cell == "feed name"))
            name_col = i;
        if (!count_col &&
            (cell == "number of products" || cell == "products" || cell == "no of products"))
            count_col = i;
    }
    // Without ids the list is of no use, since the id is what awin_feed_products puts in the
    // download address.
    if (!id_col) return out;
    for (size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        // A row too short to hold an id, or with a blank one, is skipped. A row that lacks only
        // its name or count is kept, with an empty name or no count.
        if (row.size() <= *id_col) continue;
        std::string id = trim(row[*id_col]);
        if (id.empty()) continue;
        Category c{id, name_col && row.size() > *name_col ? row[*name_col] : "", false, {}};
        if (count_col && row.size() > *count_col)
            if (auto n = unsigned_cell(row[*count_col])) c.product_count = Json(*n);
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

// Pages through a feed held in memory. `total` counts all matches, not just the page: with 45
// matches, page 3 of size 20 skips 40, returns 5 and reports 45. `page` must be 1 or more because
// the subtraction is unsigned.
SearchResult page_feed_products(const std::vector<Product>& products, std::string_view query,
                                uint32_t page, uint32_t page_size) {
    std::vector<Product> matches = filter_products(products, to_lower(query));
    SearchResult result;
    result.total = matches.size();
    uint32_t skip = (page - 1u) * page_size;
    for (size_t i = skip; i < matches.size() && result.products.size() < page_size; ++i)
        result.products.push_back(std::move(matches[i]));
    return result;
}

// Resolves the feed, tries the cache, then downloads the CSV piece by piece and parses it. Without
// a feed id the first feed of the network's list is used, and an empty list gives no products, not
// an error.
Result<std::vector<Product>> awin_feed_products(const ProviderClient& client,
                                                const std::optional<std::string>& feed_arg) {
    std::string feed = feed_arg.value_or("");
    if (feed.empty()) {
        QV_ASSIGN_OR_RETURN(auto feeds, list_provider_categories(client, std::nullopt));
        if (feeds.empty()) return std::vector<Product>();
        feed = feeds.front().id;
    }
    // The cache is asked only once the feed id is known, so a call that falls back to the first
    // feed and a call that names it share one entry.
    if (auto cached = aff_cache_get<std::vector<Product>>(client, "feed", feed)) return *cached;
    HttpRequest request;
    request.url =
        with_query(network_url(std::string(k_awin_api) + "/datafeed/" + path_segment(feed) +
                               "/apikey/" + path_segment(credential_text(client, "api_key"))),
                   {{"publisherId", credential_text(client, "publisher_id")},
                    {"format", "csv"},
                    {"delimiter", ","},
                    {"compression", "none"}});
    // The callback below writes to these locals by reference, so they are declared outside it and
    // must outlive the read_set_cookie call.
    AwinFeedPieces feed_body;
    std::string other_body; // of an answer outside 2xx, for the error text
    size_t received = 0;
    request.on_body_piece = [&](const HttpResponse& head, std::string_view piece) {
        // Cuts the last piece to the room left: with 10 bytes free, a piece of 4096 adds 10.
        // `received` therefore cannot pass the cap, which also keeps this unsigned subtraction
        // from wrapping.
        piece = piece.substr(0, k_awin_feed_bytes - received);
        received += piece.size();
        bool more = true;
        // Only a 2xx body reaches the feed reader; an error page is collected apart so that it is
        // not taken for feed rows.
        if (head.status >= 200 && head.status <= 299)
            more = feed_body.add(piece);
        else
            other_body.append(piece);
        // Returning false ends the transfer, either because the feed reader has enough rows or
        // because the cap is reached. The stopped exchange still yields a reply, so the status
        // check below works for it as well.
        return more && received < k_awin_feed_bytes;
    };
    QV_ASSIGN_OR_RETURN(NetworkReply reply, read_set_cookie(client, std::move(request), 60));
    // The collected bytes may stop in the middle of a multi-byte character, so they pass through
    // valid_utf8 before they enter an error text.
    if (reply.status < 200 || reply.status > 299)
        return Error(api_error(client, reply.status, valid_utf8(other_body)));
    // Shortening to the last newline turns "a\nb" into "a\n". If there is no newline, rfind gives
    // npos, npos + 1 wraps to 0, and nothing is left to parse.
    std::string body = feed_body.take_text();
    // A feed cut at the size cap ends inside a row; that row is not read.
    if (!feed_body.complete() && body.size() >= k_awin_feed_bytes)
        body.resize(body.rfind('\n') + 1);
    std::vector<Product> products = read_awin_feed(body);
    // Kept for two hours. A feed without products is not cached, so the next call downloads it
    // again.
    if (!products.empty()) aff_cache_put(client, "feed", feed, products, 7200);
    return products;
}

// Collects the campaign's feed page by page, following the cursor the network returns. The result
// is cached under the campaign id, so a site that switches campaign does not read the old one's
// products.
Result<std::vector<Product>> webgains_feed_products(const ProviderClient& client) {
    const std::string campaign = credential_text(client, "campaign_id");
    if (auto cached = aff_cache_get<std::vector<Product>>(client, "feed", campaign)) return *cached;
    const std::string url = network_url(std::string(k_webgains_api) + "/auth/publishers/" +
                                        path_segment(credential_text(client, "publisher_id")) +
                                        "/campaigns/" + path_segment(campaign) + "/feeds/products");
    std::vector<Product> products;
    std::optional<std::string> cursor;
    // The fixed limit ends the loop even if the network keeps returning a cursor. At 100 items a
    // page, 30 requests bring in at most 3000 items, and `k_max_feed_products` may stop it sooner.
    for (int request_count = 0; request_count < 30; ++request_count) {
        QueryPairs query = {{"limit", "100"}};
        if (cursor) query.emplace_back("search_cursor", *cursor);
        QV_ASSIGN_OR_RETURN(
            NetworkReply reply,
            read_set_cookie(client, webgains_request(client, with_query(url, query)), 30));
        if (reply.status < 200 || reply.status > 299) {
            // A bad status is an error only while nothing has been collected; on a later page the
            // products read so far are kept and returned. A failed exchange, by contrast, returns
            // its error from the macro above.
            if (products.empty()) return Error(api_error(client, reply.status, reply.body));
            break;
        }
        auto parsed = parse_json(reply.body);
        // A body that is not JSON is treated as null: it has no items and no cursor, so the loop
        // ends after this page.
        Json answer = parsed.ok() ? *parsed : Json(nullptr);
        const Json& data = json_member(answer, "data");
        size_t page_items = 0;
        if (data.is_array()) {
            for (const Json& item : data) {
                ++page_items;
                if (products.size() >= k_max_feed_products) break;
                products.push_back(map_webgains_product(item));
            }
        }
        // The cursor is replaced on each page, first from "meta" and then from the top level. If
        // neither has one it becomes empty, so an old cursor is not sent again.
        cursor = json_text_field(json_member(answer, "meta"), {"search_cursor"});
        if (!cursor) cursor = json_text_field(answer, {"search_cursor"});
        if (products.size() >= k_max_feed_products || page_items == 0 || !cursor) break;
    }
    if (!products.empty()) aff_cache_put(client, "feed", campaign, products, 7200);
    return products;
}

// Each branch turns the page and size into the network's own parameters, maps the items and works
// out a total. What `category` means depends on the network: a category id for bol.com, eBay and
// Rakuten, a search index for Amazon, a feed id for TradeTracker, Daisycon and Awin, and a
// catalogue id for Impact. Webgains and CJ do not read it.
Result<SearchResult> search_products_at_provider(const ProviderClient& client,
                                                 const std::string& query,
                                                 const std::optional<std::string>& category,
                                                 uint32_t page, uint32_t page_size) {
    SearchResult result;
    switch (client.network) {
    case AffiliateProvider::Bolcom: {
        QueryPairs q = {{"search-term", query},
                        {"include-image", "true"},
                        {"include-offer", "true"},
                        {"include-rating", "true"},
                        {"include-relevant-refinements", "true"},
                        {"country-code", "NL"},
                        {"page", std::to_string(page)},
                        {"page-size", std::to_string(std::min<uint32_t>(page_size, 20))}};
        if (category) q.emplace_back("category-id", *category);
        QV_ASSIGN_OR_RETURN(
            auto answer,
            bol_get(client, std::string(k_bol_api) + "/marketing/catalog/v1/products/search", q));
        // bol_get gives none for a 404 or an unreadable body, which here becomes an empty page and
        // not an error.
        if (!answer) return result;
        for (const Json& item : json_array_items(json_member(*answer, "products")))
            result.products.push_back(map_bol_product(item));
        // If the answer has no readable total, the number of products on this page stands in for
        // it.
        result.total =
            json_unsigned(json_member(*answer, "totalResultSize")).value_or(result.products.size());
        for (const Json& group : json_array_items(json_member(*answer, "refinements"))) {
            // Type and label fall back step by step, so a group with only "name": "Brand" gets
            // "Brand" for both, and one with no names at all gets "unknown". A group without a
            // value list is still added, with empty values.
            std::string type = json_text_field(group, {"type", "name"}).value_or("unknown");
            std::string label = json_text_field(group, {"label", "name"}).value_or(type);
            Json values = Json::array();
            auto list = first_non_null(group, {"values", "entries"});
            if (list && list->is_array()) {
                for (const Json& v : *list)
                    values.push_back(
                        {{"id", first_non_null(v, {"id", "value"}).value_or(Json())},
                         {"label", json_text_field(v, {"label", "name"}).value_or("")},
                         {"count", first_non_null(v, {"count", "productCount"}).value_or(Json())}});
            }
            result.refinements.push_back({{"type", type}, {"label", label}, {"values", values}});
        }
        return result;
    }
    case AffiliateProvider::Amazon: {
        Json body = amazon_partner_tag(client, k_amazon_resources);
        body["Keywords"] = query;
        // Without a category the search covers "All", the same id that heads the fixed Amazon list
        // in list_provider_categories.
        body["SearchIndex"] = category.value_or("All");
        // Asks for 10 items at most, so a page size of 20 still brings back no more than 10.
        body["ItemCount"] = std::min<uint32_t>(page_size, 10);
        body["ItemPage"] = page;
        QV_ASSIGN_OR_RETURN(auto answer,
                            amazon_creators_call(std::move(body), client, "SearchItems"));
        if (!answer) return result;
        // `search` and `bins` below are references into `answer`, which has to stay alive until
        // the mapping is done. An answer without "SearchResult" counts as no hits.
        const Json& search = json_member(*answer, "SearchResult");
        if (search.is_null()) return result;
        for (const Json& item : json_array_items(json_member(search, "Items")))
            result.products.push_back(map_amazon_item(item));
        result.total =
            json_unsigned(json_member(search, "TotalResultCount")).value_or(result.products.size());
        const Json& bins = json_member(json_member(search, "SearchRefinements"), "SearchIndex");
        if (bins.is_array() && !bins.empty()) {
            Json values = Json::array();
            for (const Json& bin : bins)
                values.push_back({{"id", json_text_field(bin, {"Id"}).value_or("")},
                                  {"label", json_text_field(bin, {"DisplayName"}).value_or("")},
                                  {"count", nullptr}});
            result.refinements.push_back(
                {{"type", "SearchIndex"}, {"label", "Category"}, {"values", values}});
        }
        return result;
    }
    case AffiliateProvider::Tradetracker: {
        // TradeTracker is asked by offset, not by page number: page 3 of size 20 starts at 40.
        uint32_t offset = (page - 1u) * page_size;
        QV_ASSIGN_OR_RETURN(auto items,
                            tradetracker_feed_products(client,
                                                       {{"q", query},
                                                        {"limit", std::to_string(page_size)},
                                                        {"offset", std::to_string(offset)}},
                                                       category));
        for (const Json& item : items) result.products.push_back(map_tradetracker_product(item));
        // The total is what has been reached so far, not the size of the whole result: offset 40
        // with 7 products on the page gives 47. The cast makes the addition 64-bit.
        result.total = uint64_t(offset) + result.products.size();
        return result;
    }
    case AffiliateProvider::Daisycon: {
        QueryPairs q = with_media_id(
            client, {{"search", query},
                     {"page", std::to_string(page)},
                     {"per_page", std::to_string(std::min<uint32_t>(page_size, 100))}});
        if (category) q.emplace_back("productfeed_id", *category);
        QV_ASSIGN_OR_RETURN(
            Json answer,
            send_json_request(client, daisycon_request(client, "productfeeds/products", q)));
        // The products may sit under "data" or form the answer itself; in the second case there is
        // no "total" member and the page's own count is used.
        for (const Json& item : json_array_items(items_or_whole(answer, "data")))
            result.products.push_back(map_daisycon_product(item));
        result.total = json_unsigned(json_member(answer, "total")).value_or(result.products.size());
        return result;
    }
    case AffiliateProvider::Awin: {
        // Awin offers a download, not a search, in this code: the whole feed is fetched or taken
        // from the cache, then filtered and paged here. Later pages of one search normally reuse
        // the cached feed.
        QV_ASSIGN_OR_RETURN(auto products, awin_feed_products(client, category));
        return page_feed_products(products, query, page, page_size);
    }
    case AffiliateProvider::Webgains: {
        QV_ASSIGN_OR_RETURN(auto products, webgains_feed_products(client));
        return page_feed_products(products, query, page, page_size);
    }
    case AffiliateProvider::Cj: {
        uint32_t limit = std::min<uint32_t>(page_size, 1000);
        // Page 0 is treated as page 1, so the unsigned subtraction cannot wrap. Page 2 with a
        // limit of 20 starts at offset 20.
        QV_ASSIGN_OR_RETURN(
            auto found, cj_graphql_search(client, query, limit, (std::max(page, 1u) - 1u) * limit));
        result.products = std::move(found.first);
        result.total = found.second;
        return result;
    }
    case AffiliateProvider::Ebay: {
        // The offset is computed from the capped limit, not from `page_size`, so consecutive pages
        // join up: a size of 60 would become 50, and page 2 would start at 50. The filter
        // restricts hits to fixed-price offers.
        uint32_t limit = std::min<uint32_t>(page_size, 50);
        QueryPairs q = {{"q", query},
                        {"limit", std::to_string(limit)},
                        {"offset", std::to_string((page - 1u) * limit)},
                        {"filter", "buyingOptions:{FIXED_PRICE}"},
                        {"fieldgroups", "EXTENDED"}};
        if (category) q.emplace_back("category_ids", *category);
        // ebay_request only prepares the call and may fail on its own, for instance when no token
        // can be had; nothing is sent until the next step.
        QV_ASSIGN_OR_RETURN(
            HttpRequest request,
            ebay_request(client, std::string(k_ebay_base) + "/buy/browse/v1/item_summary/search",
                         q));
        QV_ASSIGN_OR_RETURN(Json answer, send_json_request(client, std::move(request)));
        for (const Json& item : json_array_items(json_member(answer, "itemSummaries")))
            result.products.push_back(map_ebay_item(item));
        result.total = json_unsigned(json_member(answer, "total")).value_or(result.products.size());
        return result;
    }
    case AffiliateProvider::Rakuten: {
        // The credential stored as "sid" is sent as the query parameter "mid", here and in both
        // Rakuten lookups below.
        QueryPairs q = {{"keyword", query},
                        {"max", std::to_string(std::min<uint32_t>(page_size, 50))},
                        {"pagenumber", std::to_string(page)},
                        {"mid", credential_text(client, "sid")}};
        if (category) q.emplace_back("cat", *category);
        QV_ASSIGN_OR_RETURN(auto found, rakuten_product_search(client, q));
        result.products = std::move(found.first);
        result.total = found.second;
        return result;
    }
    case AffiliateProvider::Impact: {
        QueryPairs q = {{"Keyword", query},
                        {"PageSize", std::to_string(std::min<uint32_t>(page_size, 100))},
                        {"Page", std::to_string(page)}};
        if (category) q.emplace_back("CatalogId", *category);
        QV_ASSIGN_OR_RETURN(
            Json answer,
            send_json_request(client, impact_request(client, "Catalogs/ItemSearch", q)));
        for (const Json& item : json_array_items(items_or_whole(answer, "Items")))
            result.products.push_back(map_impact_item(item));
        // The page's own count is set first and replaced only if the answer names a total. A total
        // that cannot be read as a number falls back to the same count.
        result.total = result.products.size();
        if (auto total = first_non_null(answer, {"@total", "TotalCount"}))
            result.total = json_unsigned(*total).value_or(result.products.size());
        return result;
    }
    }
    // Reached only if `network` holds a value without a case above; the result is then empty.
    return result;
}

// Gives none when the network answers without a matching product, and an error when the call
// itself fails. For networks read through send_json_request, any status outside 2xx is an error,
// so an eBay 404 is not reported as none.
LookupOutcome get_product_at_provider(const ProviderClient& client, const std::string& id) {
    switch (client.network) {
    case AffiliateProvider::Bolcom: {
        QV_ASSIGN_OR_RETURN(
            auto answer,
            bol_get(client,
                    std::string(k_bol_api) + "/marketing/catalog/v1/products/" + path_segment(id),
                    {{"include-image", "true"},
                     {"include-offer", "true"},
                     {"include-rating", "true"}}));
        if (!answer) return std::optional<Product>();
        Product p = map_bol_product(*answer);
        // An answer that maps to neither a title nor an EAN is treated as not found, so no blank
        // product gets into the caller's cache.
        if (p.title.empty() && !p.ean) return std::optional<Product>();
        return std::optional<Product>(std::move(p));
    }
    case AffiliateProvider::Amazon: {
        // Copies the shared list without its last entry, so this call does not ask for browse
        // nodes.
        Json body =
            amazon_partner_tag(client, std::vector<std::string>(k_amazon_resources.begin(),
                                                                k_amazon_resources.end() - 1));
        body["ItemIds"] = Json::array({id});
        QV_ASSIGN_OR_RETURN(auto answer, amazon_creators_call(std::move(body), client, "GetItems"));
        if (!answer) return std::optional<Product>();
        const Json& items = json_member(json_member(*answer, "ItemsResult"), "Items");
        if (!items.is_array() || items.empty()) return std::optional<Product>();
        return std::optional<Product>(map_amazon_item(items.front()));
    }
    case AffiliateProvider::Tradetracker: {
        QV_ASSIGN_OR_RETURN(
            auto items,
            tradetracker_feed_products(client, {{"productID", id}, {"limit", "1"}}, std::nullopt));
        if (items.empty()) return std::optional<Product>();
        return std::optional<Product>(map_tradetracker_product(items.front()));
    }
    case AffiliateProvider::Daisycon:
        return daisycon_products(client,
                                 with_media_id(client, {{"product_id", id}, {"per_page", "1"}}));
    case AffiliateProvider::Awin: {
        // No feed is named here, so only the first feed of the account's list is searched.
        QV_ASSIGN_OR_RETURN(auto products, awin_feed_products(client, std::nullopt));
        return by_ean_or_title(products, id);
    }
    case AffiliateProvider::Webgains: {
        QV_ASSIGN_OR_RETURN(auto products, webgains_feed_products(client));
        return by_ean_or_title(products, id);
    }
    case AffiliateProvider::Cj: {
        // CJ is queried through its keyword search with a limit of one, and the id serves as the
        // keywords.
        QV_ASSIGN_OR_RETURN(auto found, cj_graphql_search(client, id, 1, 0));
        if (found.first.empty()) return std::optional<Product>();
        return std::optional<Product>(found.first.front());
    }
    case AffiliateProvider::Ebay: {
        QV_ASSIGN_OR_RETURN(
            HttpRequest request,
            ebay_request(client,
                         std::string(k_ebay_base) + "/buy/browse/v1/item/" + path_segment(id), {}));
        QV_ASSIGN_OR_RETURN(Json answer, send_json_request(client, std::move(request)));
        Product p = map_ebay_item(answer);
        // The title decides whether the mapped item counts as a product; an answer without one is
        // reported as not found.
        if (p.title.empty()) return std::optional<Product>();
        return std::optional<Product>(std::move(p));
    }
    case AffiliateProvider::Rakuten: {
        QV_ASSIGN_OR_RETURN(
            auto found,
            rakuten_product_search(
                client, {{"keyword", id}, {"mid", credential_text(client, "sid")}, {"max", "1"}}));
        if (found.first.empty()) return std::optional<Product>();
        return std::optional<Product>(found.first.front());
    }
    case AffiliateProvider::Impact:
        return impact_item_search(client, {{"Keyword", id}, {"PageSize", "1"}});
    }
    return std::optional<Product>();
}

namespace {

// Works in three ways. bol.com, Daisycon, eBay, Rakuten and Impact take the EAN as a query of its
// own, and the first product is used. Amazon, TradeTracker and CJ search by keyword and then pick
// the hit that carries the EAN. Awin and Webgains look through their downloaded feed.
LookupOutcome ean_at_network(const ProviderClient& client, const std::string& ean) {
    switch (client.network) {
    case AffiliateProvider::Bolcom:
        return get_product_at_provider(client, ean);
    case AffiliateProvider::Amazon: {
        // A shorter resource list than the one for searches. "ItemInfo.ExternalIds" has to stay in
        // it, since the comparison below relies on the identifiers it brings.
        Json body = amazon_partner_tag(client, {"ItemInfo.Title", "ItemInfo.ByLineInfo",
                                                "ItemInfo.ExternalIds", "Images.Primary.Large",
                                                "OffersV2.Listings.Price", "CustomerReviews.Count",
                                                "CustomerReviews.StarRating"});
        body["Keywords"] = ean;
        body["SearchIndex"] = "All";
        body["ItemCount"] = 10;
        QV_ASSIGN_OR_RETURN(auto answer,
                            amazon_creators_call(std::move(body), client, "SearchItems"));
        if (!answer) return std::optional<Product>();
        std::vector<Product> products;
        for (const Json& item :
             json_array_items(json_member(json_member(*answer, "SearchResult"), "Items")))
            products.push_back(map_amazon_item(item));
        // A keyword search can return items that merely resemble the query, so up to 10 hits are
        // fetched and only one with this EAN is accepted.
        return first_with_trimmed_ean(products, ean);
    }
    case AffiliateProvider::Tradetracker: {
        QV_ASSIGN_OR_RETURN(auto items, tradetracker_feed_products(
                                            client, {{"q", ean}, {"limit", "10"}}, std::nullopt));
        // The EAN is looked for in the raw items, before mapping, and only the item that has it is
        // mapped.
        auto item = find_ean_attribute(items, ean);
        if (!item) return std::optional<Product>();
        return std::optional<Product>(map_tradetracker_product(*item));
    }
    case AffiliateProvider::Daisycon:
        return daisycon_products(client, with_media_id(client, {{"ean", ean}, {"per_page", "1"}}));
    case AffiliateProvider::Awin: {
        QV_ASSIGN_OR_RETURN(auto products, awin_feed_products(client, std::nullopt));
        return find_product_by_key(products, ean);
    }
    case AffiliateProvider::Webgains: {
        QV_ASSIGN_OR_RETURN(auto products, webgains_feed_products(client));
        return find_product_by_key(products, ean);
    }
    case AffiliateProvider::Cj: {
        // Asks for 25 hits instead of one, because the product with the matching EAN need not come
        // first.
        QV_ASSIGN_OR_RETURN(auto found, cj_graphql_search(client, ean, 25, 0));
        return first_with_trimmed_ean(found.first, ean);
    }
    case AffiliateProvider::Ebay: {
        QV_ASSIGN_OR_RETURN(
            HttpRequest request,
            ebay_request(client, std::string(k_ebay_base) + "/buy/browse/v1/item_summary/search",
                         {{"gtin", ean}, {"limit", "1"}}));
        QV_ASSIGN_OR_RETURN(Json answer, send_json_request(client, std::move(request)));
        const Json& items = json_member(answer, "itemSummaries");
        if (!items.is_array() || items.empty()) return std::optional<Product>();
        return std::optional<Product>(map_ebay_item(items.front()));
    }
    case AffiliateProvider::Rakuten: {
        QV_ASSIGN_OR_RETURN(
            auto found,
            rakuten_product_search(
                client, {{"upc", ean}, {"mid", credential_text(client, "sid")}, {"max", "1"}}));
        if (found.first.empty()) return std::optional<Product>();
        return std::optional<Product>(found.first.front());
    }
    case AffiliateProvider::Impact:
        return impact_item_search(client, {{"Gtin", ean}, {"PageSize", "1"}});
    }
    return std::optional<Product>();
}

} // namespace

// Puts the cache in front of ean_at_network. A product found is kept for an hour; a miss or an
// error is not stored, so the network is asked again next time.
LookupOutcome find_product_by_ean(const ProviderClient& client, const std::string& ean) {
    if (auto cached = aff_cache_get<Product>(client, "ean", ean)) return std::optional(*cached);
    QV_ASSIGN_OR_RETURN(auto found, ean_at_network(client, ean));
    if (found) aff_cache_put(client, "ean", ean, *found, 3600);
    return found;
}

// Three networks have a fixed list here, two have none, and the rest are asked. The ids matter
// more than the names: callers hand them back as `category` or as a feed id, so each must be one
// the network understands.
Result<std::vector<Category>> list_provider_categories(const ProviderClient& client,
                                                       const std::optional<std::string>& parent) {
    const std::string key = parent.value_or("");
    if (auto cached = aff_cache_get<std::vector<Category>>(client, "cat", key)) return *cached;
    std::vector<Category> list;
    switch (client.network) {
    case AffiliateProvider::Bolcom:
        // The ids are sent as "category-id" in the bol.com search; the names are only shown.
        list = fixed_list({{"2512", "Baby & Peuter"},
                           {"8292", "Boeken"},
                           {"3133", "Computer & Elektronica"},
                           {"5765", "Eten & Drinken"},
                           {"10978", "Gezondheid & Verzorging"},
                           {"11129", "Huisdier"},
                           {"1403", "Kleding & Mode"},
                           {"7080", "Koken, Tafelen & Huishouden"},
                           {"3274", "Speelgoed"},
                           {"4012", "Sport & Vrije Tijd"},
                           {"1648", "Tuin & Klussen"},
                           {"6038", "Wonen"}});
        break;
    case AffiliateProvider::Amazon:
        // Here the id is the value for "SearchIndex", so it must be spelled exactly as Amazon
        // expects it.
        list = fixed_list({{"All", "All Departments"},
                           {"Electronics", "Electronics"},
                           {"Computers", "Computers"},
                           {"HomeAndKitchen", "Home & Kitchen"},
                           {"Beauty", "Beauty"},
                           {"Fashion", "Fashion"},
                           {"Sports", "Sports & Outdoors"},
                           {"Toys", "Toys & Games"},
                           {"Books", "Books"},
                           {"Garden", "Garden & Outdoor"},
                           {"Baby", "Baby"},
                           {"Automotive", "Automotive"},
                           {"HealthPersonalCare", "Health & Personal Care"},
                           {"OfficeProducts", "Office Products"},
                           {"PetSupplies", "Pet Supplies"}});
        break;
    case AffiliateProvider::Ebay:
        list = fixed_list({{"550", "Art"},
                           {"2984", "Baby"},
                           {"267", "Books"},
                           {"625", "Cameras & Photo"},
                           {"15032", "Cell Phones"},
                           {"11450", "Clothing"},
                           {"58058", "Computers"},
                           {"293", "Consumer Electronics"},
                           {"11700", "Crafts"},
                           {"237", "Dolls & Bears"},
                           {"11232", "DVDs & Movies"},
                           {"45100", "Entertainment"},
                           {"172008", "Fashion"},
                           {"11116", "Garden"},
                           {"26395", "Health & Beauty"},
                           {"11233", "Music"},
                           {"281", "Jewelry"},
                           {"220", "Toys & Hobbies"},
                           {"888", "Sporting Goods"}});
        break;
    case AffiliateProvider::Cj:
    case AffiliateProvider::Rakuten:
        // Returns before the cache write at the end, so these networks give an empty list without
        // any request.
        return list;
    case AffiliateProvider::Impact: {
        QV_ASSIGN_OR_RETURN(Json answer,
                            send_json_request(client, impact_request(client, "Catalogs", {})));
        // The id read here comes back as "CatalogId" in the Impact search. The catalogues may be
        // under "Catalogs" or be the whole answer.
        list = read_categories(items_or_whole(answer, "Catalogs"), [](const Json& item) {
            return category_of(item, {"Id", "CatalogId"}, {"Name", "CatalogName"},
                               {"NumberOfItems", "ItemCount"});
        });
        break;
    }
    case AffiliateProvider::Daisycon: {
        // Sends a single request for up to 100 feeds; no further page is fetched.
        QV_ASSIGN_OR_RETURN(Json answer,
                            send_json_request(client, daisycon_request(client, "productfeeds",
                                                                       {{"per_page", "100"}})));
        list = read_categories(answer, [](const Json& item) {
            return category_of(item, {"id"}, {"name", "program_name"}, {"total_products"});
        });
        break;
    }
    case AffiliateProvider::Webgains: {
        QV_ASSIGN_OR_RETURN(
            Json answer,
            send_json_request(
                client,
                webgains_request(client, network_url(std::string(k_webgains_api) + "/campaigns"))));
        list = read_categories(items_or_whole(answer, "data"), [](const Json& item) {
            // No count keys are given, so Webgains campaigns carry no product count.
            return category_of(item, {"id"}, {"name"}, {});
        });
        break;
    }
    case AffiliateProvider::Tradetracker: {
        // The login has to come first, as the feed request is only answered for its session
        // cookie. The site id is escaped here because SoapCall expects its arguments ready for the
        // envelope.
        QV_ASSIGN_OR_RETURN(std::string cookie, tradetracker_authenticate(client));
        SoapCall call{"getFeeds", "<affiliateSiteID xsi:type=\"xsd:int\">" +
                                      xml_escape(credential_text(client, "affiliate_site_id")) +
                                      "</affiliateSiteID>"};
        QV_ASSIGN_OR_RETURN(NetworkReply reply, tradetracker_soap_call(client, call, cookie));
        QV_ASSIGN_OR_RETURN(auto items, read_soap_response(reply.body));
        for (const Json& item : items) {
            Category c = category_of(item, {"ID"}, {"name"}, {});
            // The count is converted to a number before it is stored; if the text is not one, the
            // count stays unset and the feed is still listed.
            if (auto n = json_unsigned(json_member(item, "productCount")))
                c.product_count = Json(*n);
            list.push_back(std::move(c));
        }
        break;
    }
    case AffiliateProvider::Awin: {
        HttpRequest request;
        request.url = network_url(std::string(k_awin_api) + "/datafeed/list/apikey/" +
                                  path_segment(credential_text(client, "api_key")));
        // Uses send_request and not send_json_request because the list may arrive as CSV, which
        // would be refused as invalid JSON. That is why the status is checked by hand below.
        QV_ASSIGN_OR_RETURN(NetworkReply reply, send_request(client, std::move(request)));
        if (reply.status < 200 || reply.status > 299)
            return Error(api_error(client, reply.status, reply.body));
        list = read_awin_feed_list(reply.body);
        break;
    }
    }
    // Kept for a day. An empty list is not stored, so a passing gap at the network does not hide
    // the categories until tomorrow.
    if (!list.empty()) aff_cache_put(client, "cat", key, list, 86400);
    return list;
}

// Every kind of failure reads as false, an unreachable network as much as refused credentials,
// which is why affiliate_validate words its message to cover both.
bool credentials_accepted(const ProviderClient& client) {
    auto status_ok = [&](HttpRequest request) {
        auto reply = send_request(client, std::move(request));
        return reply.ok() && reply->status >= 200 && reply->status <= 299;
    };
    switch (client.network) {
    case AffiliateProvider::Bolcom:
        // The true argument drops a cached token first. Without it, a token obtained earlier could
        // make the test pass although the credentials no longer work; eBay and Rakuten below do
        // the same.
        return bol_access_token(client, true).ok();
    case AffiliateProvider::Amazon: {
        Json body = {{"PartnerTag", credential_text(client, "partner_tag")},
                     {"Keywords", "test"},
                     {"SearchIndex", "All"},
                     {"ItemCount", 1},
                     {"Resources", Json::array({"ItemInfo.Title"})}};
        auto answer = amazon_creators_call(std::move(body), client, "SearchItems");
        // An answer of none, as after rate limiting, is no proof that the credentials work, so it
        // counts as not accepted.
        return answer.ok() && answer->has_value();
    }
    case AffiliateProvider::Tradetracker:
        return tradetracker_authenticate(client).ok();
    case AffiliateProvider::Daisycon:
        return status_ok(
            daisycon_request(client, "productfeeds", {{"page", "1"}, {"per_page", "1"}}));
    case AffiliateProvider::Awin: {
        HttpRequest request;
        request.url = network_url(std::string(k_awin_api) + "/datafeed/list/apikey/" +
                                  path_segment(credential_text(client, "api_key")));
        // Only the status matters here, so the list is not parsed and an account without feeds
        // still passes.
        return status_ok(std::move(request));
    }
    case AffiliateProvider::Cj:
        // A search without hits still counts as success, since only an error result fails the
        // test.
        return cj_graphql_search(client, "test", 1, 0).ok();
    case AffiliateProvider::Ebay:
        return ebay_access_token(client, true).ok();
    case AffiliateProvider::Rakuten:
        return rakuten_access_token(client, true).ok();
    case AffiliateProvider::Webgains:
        return status_ok(
            webgains_request(client, network_url(std::string(k_webgains_api) + "/campaigns")));
    case AffiliateProvider::Impact:
        return status_ok(impact_request(client, "Catalogs", {}));
    }
    // Reached only for a network value without a case above, which then counts as not accepted.
    return false;
}

} // namespace qv
