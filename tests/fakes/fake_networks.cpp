/*
 * Answers for a set of shop and affiliate APIs from one fake HTTP server, and streams bodies that
 * stall partway until told to go on. Each real host becomes the first segment of a path on that
 * server, both when answers are registered and when recorded requests are filtered. The canned
 * credentials and the registered paths share ids, so the two must change together. A held body
 * shares its state with the callbacks that stream it, and a mutex guards what changes after
 * construction.
 */
#include "fakes/fake_networks.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

namespace qv::testing {

namespace {

using nlohmann::json;

// The body is serialised here, so changing the JSON value afterwards doesn't alter the answer.
FakeAnswer json_answer(const json& body, int status = 200) {
    return {status, {{"Content-Type", "application/json"}}, body.dump()};
}

FakeAnswer token(std::string value) {
    return json_answer({{"access_token", std::move(value)}, {"expires_in", 3600}});
}

// The inner text goes in unescaped, so callers must pass finished XML markup.
std::string soap(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" +
           inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The product answers below all carry this number, so one lookup can match across networks. As a
// std::string it can be joined to literals with +.
const std::string ean(k_fixture_ean);

} // namespace

FakeNetworks::FakeNetworks() = default;

// The path must bring its own leading slash: "api.ebay.com" and "/query" give
// "/api.ebay.com/query".
std::string FakeNetworks::at(std::string_view host, std::string_view path) {
    return "/" + std::string(host) + std::string(path);
}

std::vector<RecordedRequest> FakeNetworks::requests_to(std::string_view host) const {
    std::vector<RecordedRequest> out;
    // The closing slash makes the whole host match, so "api.bol.com" doesn't also pick up a longer
    // name that begins with it.
    const std::string prefix = "/" + std::string(host) + "/";
    for (auto& r : server_.requests())
        if (r.path.starts_with(prefix)) out.push_back(r);
    return out;
}

std::string FakeNetworks::credentials_json(std::string_view network) {
    // Several values reappear in the paths of answer_all: 77 for Daisycon, the Awin key, 5 and 9
    // for Webgains, and the Impact account id.
    static const json creds = {
        {"bolcom", {{"client_id", "bol-id"}, {"client_secret", "bol-secret"}}},
        {"amazon",
         {{"client_id", "amz-id"}, {"client_secret", "amz-secret"}, {"partner_tag", "tag-21"}}},
        {"tradetracker",
         {{"customer_id", "123"}, {"passphrase", "tt-pass"}, {"affiliate_site_id", "55"}}},
        {"daisycon", {{"username", "dc-user"}, {"password", "dc-pass"}, {"publisher_id", "77"}}},
        {"awin", {{"api_key", "awin-key"}, {"publisher_id", "88"}}},
        {"cj", {{"personal_access_token", "cj-token"}, {"company_id", "4242"}}},
        {"ebay", {{"client_id", "ebay-id"}, {"client_secret", "ebay-secret"}}},
        {"rakuten", {{"sid", "3939"}, {"api_token", "rk-token"}}},
        {"webgains", {{"access_token", "wg-token"}, {"publisher_id", "5"}, {"campaign_id", "9"}}},
        {"impact", {{"account_sid", "IRsid"}, {"auth_token", "im-token"}}},
    };
    // An unknown network name makes at() throw json::out_of_range rather than yield empty
    // credentials.
    return creds.at(std::string(network)).dump();
}

// Titles and prices differ per network, so a test can tell where a product came from. Price
// formats differ too: a JSON number for bol.com, "118,00" for Daisycon, "122.00 EUR" in one string
// for Webgains.
void FakeNetworks::answer_all() {
    auto& s = server_;
    // bol.com
    s.on("POST", at("login.bol.com", "/token"), token("bol-token"));
    json bol_product = {{"ean", ean},
                        {"title", "Philips Airfryer XL"},
                        {"shortDescription", "Hete lucht friteuse"},
                        {"offers", {{{"price", 129.99}}}},
                        {"rating", {{"average", 4.5}, {"count", 120}}},
                        {"brand", "Philips"},
                        {"categoryName", "Keuken"},
                        {"url", "https://www.bol.com/nl/p/airfryer/1/"}};
    // The reported total of 41 exceeds the one product returned, so it can't be confused with the
    // length of the list. The empty list is spelled json::array() because bare braces would not
    // produce an array.
    s.on("GET", at("api.bol.com", "/marketing/catalog/v1/products/search"),
         json_answer({{"products", {bol_product}},
                      {"totalResultSize", 41},
                      {"refinements", json::array()}}));
    s.on("GET", at("api.bol.com", "/marketing/catalog/v1/products/" + ean),
         json_answer(bol_product));
    // Amazon (the Creators API answers with lower-case initials)
    json amazon_item =
        json::parse(R"({"asin":"B0AIR","detailPageURL":"https://www.amazon.nl/dp/B0AIR",
        "itemInfo":{"title":{"displayValue":"Philips Airfryer XL HD9270"},
          "externalIds":{"eANs":{"displayValues":[")" +
                    ean + R"("]}},
          "byLineInfo":{"brand":{"displayValue":"Philips"}}},
        "offersV2":{"listings":[{"price":{"money":{"amount":119.0,"currency":"EUR"}}}]}})");
    s.on("POST", at("creatorsapi.auth.eu-south-2.amazoncognito.com", "/oauth2/token"),
         token("amz-token"));
    // Search and lookup return the same item under different wrappers, searchResult here and
    // itemsResult below, and only the search gives a total.
    s.on("POST", at("creatorsapi.amazon", "/catalog/v1/searchItems"),
         json_answer({{"searchResult", {{"items", {amazon_item}}, {"totalResultCount", 1}}}}));
    s.on("POST", at("creatorsapi.amazon", "/catalog/v1/getItems"),
         json_answer({{"itemsResult", {{"items", {amazon_item}}}}}));
    // TradeTracker (SOAP with a session cookie)
    s.on("POST", at("ws.tradetracker.com", "/soap/affiliate"), [](const RecordedRequest& r) {
        // All SOAP operations share one path, so this header selects the answer. A missing header
        // becomes an empty string and ends at the product answer.
        std::string action = r.header("SOAPAction").value_or("");
        // The two cookies carry different attributes, which a client has to strip to send back
        // PHPSESSID=abc and tt_lb=7. Later calls don't check for them here; a test must look at
        // the recorded requests.
        if (action.find("#authenticate") != std::string::npos)
            return FakeAnswer{200,
                              {{"Content-Type", "text/xml"},
                               {"Set-Cookie", "PHPSESSID=abc; path=/"},
                               {"Set-Cookie", "tt_lb=7; HttpOnly"}},
                              soap("<ns1:authenticateResponse/>")};
        // This doesn't catch "#getFeedProducts", where a "P" follows "#getFeed" instead of an "s".
        if (action.find("#getFeeds") != std::string::npos)
            return FakeAnswer{200,
                              {{"Content-Type", "text/xml"}},
                              soap("<ns1:getFeedsResponse><feeds><item><ID>31</ID><name>Keuken "
                                   "feed</name><productCount>12</productCount></item></feeds>"
                                   "</ns1:getFeedsResponse>")};
        // The EAN is a name and value pair under additional, whose item tags nest inside the
        // product's own item tag. The price has a decimal comma.
        return FakeAnswer{
            200,
            {{"Content-Type", "text/xml"}},
            soap("<ns1:getFeedProductsResponse><feedProducts><item><name>Philips Airfryer "
                 "TT</name><price>124,50</price><currency>EUR</currency><productURL>https://"
                 "tc.tradetracker.net/?p=1</productURL><additional><item><name>EAN</name><value>" +
                 ean +
                 "</value></item></additional></item></feedProducts></"
                 "ns1:getFeedProductsResponse>")};
    });
    // Daisycon
    json daisycon_product = {{"ean", ean},
                             {"title", "Airfryer Daisycon"},
                             {"price", "118,00"},
                             {"link", "https://lt45.net/c/?a=1"}};
    s.on("GET", at("services.daisycon.com", "/publishers/77/productfeeds/products"),
         json_answer({{"data", {daisycon_product}}, {"total", 1}}));
    s.on("GET", at("services.daisycon.com", "/publishers/77/productfeeds"),
         json_answer(
             json::array({{{"id", 501}, {"name", "Daisycon feed"}, {"total_products", 3}}})));
    // Awin (feed list and feed as CSV)
    s.on("GET", at("productdata.awin.com", "/datafeed/list/apikey/awin-key"),
         FakeAnswer{200,
                    {{"Content-Type", "text/csv"}},
                    "Advertiser Name,Feed ID,No of products\nKitchen Shop,123,2\n"});
    // Feed 123 holds the two products its list entry announces. The toaster has another EAN, so a
    // lookup by the shared one must leave it out.
    s.on("GET", at("productdata.awin.com", "/datafeed/123/apikey/awin-key"),
         FakeAnswer{200,
                    {{"Content-Type", "text/csv"}},
                    "ean,product_name,search_price,currency,aw_deep_link,brand_name\n" + ean +
                        ",Airfryer Awin,121.00,EUR,https://www.awin1.com/pclick.php?p=1,Philips\n"
                        "0000000000001,Toaster "
                        "Awin,25.00,EUR,https://www.awin1.com/pclick.php?p=2,Tefal\n"});
    // CJ
    s.on("POST", at("ads.api.cj.com", "/query"),
         json_answer(json::parse(R"({"data":{"shoppingProducts":{"totalCount":1,"resultList":[
            {"title":"Airfryer CJ","gtin":")" +
                                 ean + R"(","link":"https://www.anrdoezrs.net/click-1",
             "price":{"amount":"130.00","currency":"USD"}}]}}})")));
    // eBay
    s.on("POST", at("api.ebay.com", "/identity/v1/oauth2/token"), token("ebay-token"));
    // At 99.95 this is the lowest price among the answers carrying the shared EAN.
    json ebay_item = {{"title", "Airfryer eBay"},
                      {"gtin", ean},
                      {"price", {{"value", "99.95"}, {"currency", "EUR"}}},
                      {"itemWebUrl", "https://www.ebay.nl/itm/1"}};
    s.on("GET", at("api.ebay.com", "/buy/browse/v1/item_summary/search"),
         json_answer({{"itemSummaries", {ebay_item}}, {"total", 1}}));
    // Rakuten (XML)
    s.on("POST", at("api.linksynergy.com", "/token"), token("rk-token"));
    s.on("GET", at("api.linksynergy.com", "/productsearch/1.0"),
         FakeAnswer{200,
                    {{"Content-Type", "application/xml"}},
                    "<?xml version=\"1.0\"?><result TotalMatches=\"1\"><item><productname>Airfryer "
                    "Rakuten</productname><upccode>" +
                        ean +
                        "</upccode><price currency=\"EUR\">127.00</price><linkurl>https://"
                        "click.linksynergy.com/1</linkurl></item></result>"});
    // Webgains (a paged JSON feed)
    s.on("GET", at("platform-api.webgains.com", "/auth/publishers/5/campaigns/9/feeds/products"),
         json_answer({{"data",
                       {{{"gtin", ean},
                         {"title", "Airfryer Webgains"},
                         {"price", "122.00 EUR"},
                         {"link", "https://track.webgains.com/click.html?p=1"}}}}}));
    s.on("GET", at("platform-api.webgains.com", "/campaigns"),
         json_answer({{"data", {{{"id", 9}, {"name", "Webgains campaign"}}}}}));
    // Impact
    s.on("GET", at("api.impact.com", "/Mediapartners/IRsid/Catalogs/ItemSearch"),
         json_answer({{"Items",
                       {{{"Name", "Airfryer Impact"},
                         {"Gtin", ean},
                         {"CurrentPrice", "126.00"},
                         {"Currency", "EUR"},
                         {"Url", "https://impact.go2cloud.org/1"}}}},
                      {"@total", "1"}}));
    s.on("GET", at("api.impact.com", "/Mediapartners/IRsid/Catalogs"),
         json_answer(
             {{"Catalogs", {{{"Id", 7001}, {"Name", "Impact catalog"}, {"NumberOfItems", 40}}}}}));
}

// Owned jointly by the HeldBody and the callbacks it hands out, so it outlives whichever goes
// first. The text and the two sizes are fixed in the constructor; released and handed_out change
// later, under the mutex.
struct HeldBody::State {
    std::string body;
    size_t hold_at;
    size_t piece_size;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // The furthest end offset given out, not a sum, so asking twice for the same piece doesn't
    // count it twice.
    size_t handed_out = 0;
};

HeldBody::HeldBody(std::string body, size_t hold_at, size_t piece_size)
    : state_(std::make_shared<State>()) {
    state_->body = std::move(body);
    // A hold point past the end becomes the body's length: all the text flows, and a call at that
    // offset waits.
    state_->hold_at = std::min(hold_at, state_->body.size());
    // With a piece size of zero the callback would return an empty string before the body's end.
    state_->piece_size = std::max<size_t>(piece_size, 1);
}

HeldBody::~HeldBody() {
    // Wakes a callback still waiting, which would otherwise block its thread for good.
    release();
}

StreamedAnswer HeldBody::answer(int status, FakeHeaders headers) const {
    // The full length is given up front, even though the bytes past the hold point come later.
    // Answers made from one HeldBody share its release and its counter.
    return StreamedAnswer{status, std::move(headers), state_->body.size(),
                          [state = state_](size_t offset) {
                              std::unique_lock lock(state->mutex);
                              // The predicate covers spurious wake-ups and a release that came
                              // before the wait. Waiting gives up the mutex, so release() and
                              // handed_out() can still run.
                              if (offset >= state->hold_at)
                                  state->changed.wait(lock, [&] { return state->released; });
                              size_t end = std::min(offset + state->piece_size, state->body.size());
                              // With 10 bytes, a hold at 4 and pieces of 3, offset 0 yields 3
                              // bytes and offset 3 only 1; offset 4 waits, then yields 3.
                              if (!state->released) end = std::min(end, state->hold_at);
                              // Reached at the end of the body. It also keeps the unsigned
                              // subtraction below from wrapping.
                              if (offset >= end) return std::string();
                              state->handed_out = std::max(state->handed_out, end);
                              return state->body.substr(offset, end - offset);
                          }};
}

void HeldBody::release() {
    {
        // Setting the flag under the lock keeps a callback from testing it, missing the
        // notification and then sleeping on. Repeated calls change nothing.
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    state_->changed.notify_all();
}

size_t HeldBody::handed_out() const {
    // Streaming callbacks may update the count from another thread. Until release it can't exceed
    // the hold point.
    std::lock_guard lock(state_->mutex);
    return state_->handed_out;
}

} // namespace qv::testing
