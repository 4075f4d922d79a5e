// The affiliate commands through the dispatcher against one fake for all ten networks.
#include <chrono>

#include "affiliate/affiliate.h"
#include "affiliate/client.h"
#include "affiliate/networks.h"
#include "affiliate_fixture.h"
#include "store/sites.h"

namespace qv::testing {
namespace {

// Runs the affiliate commands on sites stored in a temporary database and checks three things: the
// answer text, the stored rows and the requests the fake recorded. A test usually adds a site,
// saves credentials through the command, scripts or replaces the fake's answers, makes the call
// and compares. Request counts are the evidence for caching and for retries; as tokens outlive a
// single test, a test that counts token requests needs credentials of its own. The rate limiter
// and TradeTracker's wire text are tested by direct calls, without the dispatcher.
Json plan(const std::string& title, const std::string& focus) {
    // The input is uneven on purpose: the keywords hold a blank, a number and a null, the price is
    // text with a decimal comma, and the product has a description that must not be stored. The
    // test of the stored briefs checks what becomes of each.
    return {{"title", title},
            {"focus_keyword", focus},
            {"secondary_keywords", {"airfryer review", "", 5, nullptr}},
            {"products",
             {{{"ean", std::string(k_fixture_ean)},
               {"title", "Philips Airfryer XL"},
               {"url", "https://www.bol.com/nl/p/airfryer/1/"},
               {"price", "129,99"},
               {"currency", "EUR"},
               {"brand", "Philips"},
               {"description", "dropped"}}}},
            {"affiliate_links", Json::object()}};
}

TEST_F(AffiliateTest, ProvidersListsTheTenNetworksInOrder) {
    Json list = value("affiliate_providers", Json::object());
    ASSERT_EQ(list.size(), 10u);
    const char* ids[] = {"bolcom", "amazon", "tradetracker", "daisycon", "awin",
                         "cj",     "ebay",   "rakuten",      "webgains", "impact"};
    // The order is part of the answer, so the ids are compared by position.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(list[i]["id"], ids[i]);
    // One entry is compared as a whole. The keys come out sorted, as the parsed JSON keeps them by
    // name and not in the order they were written.
    EXPECT_EQ(
        list[0].dump(),
        R"({"fields":[{"key":"client_id","label":"Client ID","type":"text"},{"key":"client_secret","label":"Client Secret","type":"password"}],"id":"bolcom","label":"Bol.com","required":["client_id","client_secret"],"signup_url":"https://partnerprogramma.bol.com/"})");
    EXPECT_EQ(list[1]["fields"].size(), 5u);
    // Two of the five fields are optional, so a form must not insist on them.
    EXPECT_EQ(list[1]["required"], Json({"client_id", "client_secret", "partner_tag"}));
    EXPECT_EQ(list[1]["fields"][4]["options"]["amazon.nl"], "Amazon.nl");
    EXPECT_EQ(list[6]["fields"][2]["options"]["ebay.co.uk"], "eBay.co.uk");
}

TEST_F(AffiliateTest, SavingCredentialsKeepsKnownKeysProtectedAndEmptyRemoves) {
    int64_t site = add_site();
    // Four kinds of input in one save: an id with spaces around it, a secret given as a number, a
    // key the network does not know and a blank value.
    value(
        "affiliate_save_credentials",
        {{"siteId", site},
         {"provider", "bolcom"},
         {"creds",
          {{"client_id", "  my-id "}, {"client_secret", 424242}, {"other", "x"}, {"blank", " "}}}});
    Json state = value("affiliate_site_state", {{"siteId", site}});
    // The id was trimmed, the unknown and the blank key are gone, and the secret is replaced by
    // the marker. As the site's first network, bolcom also became its masterfeed provider.
    EXPECT_EQ(
        state.dump(),
        R"({"credentials":{"bolcom":{"client_id":"my-id","client_secret":")" +
            std::string(k_saved_secret) +
            R"("}},"language":"nl","masterfeed_provider":"bolcom","providers":["bolcom"]})");
    // The file holds neither the secret nor the id in the clear.
    std::string stored = rows("SELECT settings FROM sites WHERE id=?1", {site})[0]["settings"];
    // The column is read with plain SQL, past the code that decodes settings, so this sees what is
    // really in the file.
    EXPECT_EQ(stored.find("424242"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("my-id"), std::string::npos) << stored;

    // A second network leaves the default; a password-only save of Daisycon is incomplete.
    value("affiliate_save_credentials",
          {{"siteId", site}, {"provider", "daisycon"}, {"creds", {{"password", "p w"}}}});
    state = value("affiliate_site_state", {{"siteId", site}});
    EXPECT_EQ(state["masterfeed_provider"], "bolcom");
    // An incomplete network is left out of `providers`, though its saved part still shows under
    // `credentials`.
    EXPECT_EQ(state["providers"], Json({"bolcom"}));
    EXPECT_EQ(state["credentials"]["daisycon"], Json({{"password", std::string(k_saved_secret)}}));

    // An empty set of credentials is the way to remove a network.
    value("affiliate_save_credentials",
          {{"siteId", site}, {"provider", "bolcom"}, {"creds", Json::object()}});
    state = value("affiliate_site_state", {{"siteId", site}});
    // The removed network was the default. Daisycon, whose credentials are incomplete, does not
    // move up into its place.
    EXPECT_EQ(state["masterfeed_provider"], nullptr);
    EXPECT_FALSE(state["credentials"].contains("bolcom"));
    EXPECT_EQ(state["providers"], Json::array());

    // Network ids are compared with their case, so "Bolcom" is unknown.
    EXPECT_EQ(error("affiliate_save_credentials",
                    {{"siteId", site}, {"provider", "Bolcom"}, {"creds", {}}}),
              "Unsupported affiliate provider: Bolcom");
    EXPECT_EQ(error("affiliate_site_state", {{"siteId", 999}}), "Site not found.");
    // A network can be made the default before it has credentials: impact has none on this site.
    value("affiliate_set_masterfeed", {{"siteId", site}, {"provider", "impact"}});
    EXPECT_EQ(value("affiliate_site_state", {{"siteId", site}})["masterfeed_provider"], "impact");
    // An unknown id is no error here; it clears the default that was just set.
    value("affiliate_set_masterfeed", {{"siteId", site}, {"provider", "IMPACT"}});
    EXPECT_EQ(value("affiliate_site_state", {{"siteId", site}})["masterfeed_provider"], nullptr);
}

// The credential form shows that a secret is saved, never the secret; saving the form as it was
// shown keeps the secret, and a secret typed anew replaces it.
TEST_F(AffiliateTest, TheStateHidesSavedSecretsAndASaveWithoutThemKeepsThem) {
    int64_t site = add_site();
    value("affiliate_save_credentials",
          {{"siteId", site},
           {"provider", "tradetracker"},
           {"creds", {{"customer_id", "77"}, {"passphrase", "pass-one"}}}});
    value("affiliate_save_credentials",
          {{"siteId", site},
           {"provider", "bolcom"},
           {"creds", {{"client_id", "id-1"}, {"client_secret", "secret-one"}}}});
    // Reads one stored value through the settings reader, which gives secrets in the clear, so the
    // test can see what was kept. The database lock ends with the call, leaving it free for the
    // commands that follow. A key that is not there reads as null.
    auto saved = [&](const std::string& network, const std::string& key) {
        auto held = db->lock();
        return read_site_settings(held, SiteId(site)).value()["affiliate_apis"][network][key];
    };
    struct Case {
        const char* what;
        Json form; // what the form sends for bolcom
        // What must be stored after the form was saved.
        Json client_id, client_secret;
    };
    // The order matters, as each case starts from what the one before it saved: the second changes
    // id-1 to id-2 and keeps the secret, and the third starts from id-2 and changes only the
    // secret.
    const Case cases[] = {
        {"the form as shown", Json(), "id-1", "secret-one"},
        {"a changed id, the secret as shown",
         {{"client_id", "id-2"}, {"client_secret", std::string(k_saved_secret)}},
         "id-2",
         "secret-one"},
        {"a secret typed anew",
         {{"client_id", "id-2"}, {"client_secret", "secret-two"}},
         "id-2",
         "secret-two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Asked anew in each round, since the first case sends this very answer back.
        Json state = value("affiliate_site_state", {{"siteId", site}});
        const std::string answer = state.dump();
        for (const char* secret : {"pass-one", "secret-one", "secret-two"})
            EXPECT_EQ(answer.find(secret), std::string::npos) << secret;
        // Only the secret is masked; the customer id beside it stays readable.
        EXPECT_EQ(state["credentials"]["tradetracker"]["passphrase"], std::string(k_saved_secret));
        EXPECT_EQ(state["credentials"]["tradetracker"]["customer_id"], "77");
        // A null form stands for sending back exactly what the state showed, marker included.
        Json form = c.form.is_null() ? state["credentials"]["bolcom"] : c.form;
        value("affiliate_save_credentials",
              {{"siteId", site}, {"provider", "bolcom"}, {"creds", form}});
        EXPECT_EQ(saved("bolcom", "client_id"), c.client_id);
        EXPECT_EQ(saved("bolcom", "client_secret"), c.client_secret);
        // Saving one network must leave the secrets of the others as they were.
        EXPECT_EQ(saved("tradetracker", "passphrase"), "pass-one");
    }
    // The marker of a network that has no saved secret is no secret.
    value("affiliate_save_credentials",
          {{"siteId", site},
           {"provider", "awin"},
           {"creds", {{"publisher_id", "5"}, {"api_token", std::string(k_saved_secret)}}}});
    // Storing the marker here would make it look like a real token, so the field is dropped while
    // the id beside it is saved.
    EXPECT_EQ(saved("awin", "api_token"), nullptr);
    EXPECT_EQ(saved("awin", "publisher_id"), "5");
}

TEST_F(AffiliateTest, SearchPagesEveryNetworkAndCachesFoundPages) {
    fake.answer_all();
    int64_t site = add_site();
    connect(site, {"bolcom", "amazon", "tradetracker", "daisycon", "awin", "cj", "ebay", "rakuten",
                   "webgains", "impact"});
    struct Case {
        const char* network;
        const char* title;
    } cases[] = {{"bolcom", "Philips Airfryer XL"},
                 {"amazon", "Philips Airfryer XL HD9270"},
                 {"tradetracker", "Philips Airfryer TT"},
                 {"daisycon", "Airfryer Daisycon"},
                 {"awin", "Airfryer Awin"},
                 {"cj", "Airfryer CJ"},
                 {"ebay", "Airfryer eBay"},
                 {"rakuten", "Airfryer Rakuten"},
                 {"webgains", "Airfryer Webgains"},
                 {"impact", "Airfryer Impact"}};
    // The query has spaces around it, which are trimmed before the search; the repeated bol.com
    // search further down depends on that.
    for (const auto& c : cases) {
        Json page = value("affiliate_search",
                          {{"siteId", site}, {"query", " airfryer "}, {"provider", c.network}});
        // Stops the test when a network gives no product, as the next lines read the first
        // element.
        ASSERT_EQ(page["products"].size(), 1u) << c.network << page;
        EXPECT_EQ(page["products"][0]["title"], c.title) << c.network;
        EXPECT_EQ(page["products"][0]["ean"], k_fixture_ean) << c.network;
        EXPECT_EQ(page["products"][0]["provider"], c.network);
    }
    // bol.com: the parameters in order, and the same search again comes from the cache.
    auto bol = fake.requests_to("api.bol.com");
    // Counted before the repeated search, so that a second request would show.
    ASSERT_EQ(bol.size(), 1u);
    EXPECT_EQ(bol[0].query,
              "search-term=airfryer&include-image=true&include-offer=true&include-rating=true&"
              "include-relevant-refinements=true&country-code=NL&page=1&page-size=20");
    // Written without the spaces, yet it finds the page stored for " airfryer ", because the
    // trimmed text is what counts.
    value("affiliate_search", {{"siteId", site}, {"query", "airfryer"}, {"provider", "bolcom"}});
    EXPECT_EQ(fake.requests_to("api.bol.com").size(), 1u);
    // The total is kept with the cached page, not worked out from the single product in it.
    EXPECT_EQ(value("affiliate_search",
                    {{"siteId", site}, {"query", "airfryer"}, {"provider", "bolcom"}})["total"],
              41);
    // Amazon's wire body, and TradeTracker's session cookie on the call after the login.
    auto amazon = fake.requests_to("creatorsapi.amazon");
    ASSERT_EQ(amazon.size(), 1u);
    EXPECT_EQ(amazon[0].header("Authorization"), "Bearer amz-token, Version 2.2");
    EXPECT_EQ(Json::parse(amazon[0].body)["marketplace"], "www.amazon.nl");
    EXPECT_FALSE(Json::parse(amazon[0].body).contains("partnerType"));
    auto tt = fake.requests_to("ws.tradetracker.com");
    // The login and the search. The login has no cookie yet; both cookies from its answer go out
    // together in one header on the search.
    ASSERT_EQ(tt.size(), 2u);
    EXPECT_FALSE(tt[0].header("Cookie"));
    EXPECT_EQ(tt[1].header("Cookie"), "PHPSESSID=abc; tt_lb=7");

    // A query of spaces is empty once trimmed and is refused.
    EXPECT_EQ(error("affiliate_search", {{"siteId", site}, {"query", "   "}}),
              "Enter a search term.");
    EXPECT_EQ(error("affiliate_search",
                    {{"siteId", site}, {"query", std::string(250, 'a') + std::string(10, ' ')}}),
              "Search term too long.");
}

TEST_F(AffiliateTest, EmptyPagesAreNotCached) {
    fake.server().on("POST", FakeNetworks::at("login.bol.com", "/token"),
                     FakeAnswer{200, {}, R"({"access_token":"t"})"});
    fake.server().on("GET",
                     FakeNetworks::at("api.bol.com", "/marketing/catalog/v1/products/search"),
                     FakeAnswer{200, {}, R"({"products":[],"totalResultSize":0})"});
    int64_t site = add_site();
    connect(site, {"bolcom"});
    // The same search twice. An empty page that was cached would answer the second one without a
    // request.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(value("affiliate_search", {{"siteId", site}, {"query", "x"}})["products"].size(),
                  0u);
    // Two searches, two requests: a product that appears later is found at the next search.
    EXPECT_EQ(fake.requests_to("api.bol.com").size(), 2u);
    // This site has no network at all, and the error names Bol.com even though the call gave no
    // provider.
    EXPECT_EQ(error("affiliate_search", {{"siteId", add_site("Other")}, {"query", "x"}}),
              "No Bol.com credentials configured for this site.");
}

TEST_F(AffiliateTest, RefusedTokenTwiceFetchesTwoTokensAndFails) {
    fake.server().on("POST", FakeNetworks::at("login.bol.com", "/token"),
                     FakeAnswer{200, {}, R"({"access_token":"t"})"});
    fake.server().on("GET",
                     FakeNetworks::at("api.bol.com", "/marketing/catalog/v1/products/search"),
                     FakeAnswer{401, {}, "token expired"});
    int64_t site = add_site();
    // Credentials of their own: tokens are kept per credential set for the whole process.
    value("affiliate_save_credentials",
          {{"siteId", site},
           {"provider", "bolcom"},
           {"creds", {{"client_id", "refused"}, {"client_secret", "twice"}}}});
    // The first 401 leads to a new token and one more try; the second 401 is final and is reported
    // with the network's own text.
    EXPECT_EQ(error("affiliate_search", {{"siteId", site}, {"query", "x"}}),
              "Bol.com API error 401: token expired");
    // One token for the first try and one for the repeat. A client that repeated the call with the
    // old token would stop at one.
    EXPECT_EQ(fake.requests_to("login.bol.com").size(), 2u);
    EXPECT_EQ(fake.requests_to("api.bol.com").size(), 2u);

    // A refused token answer names the network.
    replace("POST", FakeNetworks::at("login.bol.com", "/token"),
            FakeAnswer{400, {}, R"({"access_token":"t"})"});
    // The status decides: the answer is a 400, so the token in its body is not used. That a token
    // is requested at all shows that the one refused before was not kept.
    EXPECT_EQ(error("affiliate_search", {{"siteId", site}, {"query", "y"}}),
              "Failed to obtain Bol.com access token");
}

TEST(RateLimiter, TenCallsUnderOneScopeWaitForTheWindow) {
    // A scope name of its own keeps calls made by other tests out of this window.
    const std::string scope = "bol:test-" + std::to_string(std::rand());
    auto start = std::chrono::steady_clock::now();
    // Nine calls fill the limit of nine per second, so the tenth has to wait until the first one
    // leaves the window.
    for (int i = 0; i < 9; ++i) rate_limit_wait(scope, 9, std::chrono::seconds(1));
    auto other_start = std::chrono::steady_clock::now();
    // Another scope has its own count and goes through while the first one is full.
    rate_limit_wait(scope + "-other", 9, std::chrono::seconds(1));
    EXPECT_LT(std::chrono::steady_clock::now() - other_start, std::chrono::milliseconds(500));
    rate_limit_wait(scope, 9, std::chrono::seconds(1));
    // Measured from before the first call, so the tenth can come no earlier than a full window
    // later; the 5 ms on top ask for a small margin beyond it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1005));
}

TEST_F(AffiliateTest, TradeTrackerEnvelopeIsExact) {
    fake.answer_all();
    // The passphrase holds an ampersand, a less-than sign, a double quote and an apostrophe, to
    // show which of them are escaped.
    auto client = make_provider_client(
        "tradetracker", Json::parse(R"({"customer_id":"1","passphrase":"a&b<\"'"})"));
    ASSERT_TRUE(client.ok());
    auto cookie = tradetracker_authenticate(*client);
    ASSERT_TRUE(cookie.ok()) << cookie.error();
    EXPECT_EQ(*cookie, "PHPSESSID=abc; tt_lb=7");
    auto sent = fake.requests_to("ws.tradetracker.com").at(0);
    // The text is compared to the letter. The ampersand, the less-than sign and the double quote
    // are escaped and the apostrophe is left as it is.
    EXPECT_EQ(
        sent.body,
        R"(<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:ns1="https://ws.tradetracker.com/soap/affiliate" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/" SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body><ns1:authenticate><customerID xsi:type="xsd:int">1</customerID><passphrase xsi:type="xsd:string">a&amp;b&lt;&quot;'</passphrase><sandbox xsi:type="xsd:boolean">false</sandbox><demo xsi:type="xsd:boolean">false</demo></ns1:authenticate></SOAP-ENV:Body></SOAP-ENV:Envelope>)");
    EXPECT_EQ(sent.header("SOAPAction"),
              "\"https://ws.tradetracker.com/soap/affiliate#authenticate\"");
    // Without a site id the element is still sent, but empty. In the options `limit` is typed as a
    // number and `q` as a string, with its ampersand escaped.
    EXPECT_EQ(
        tradetracker_site_id(*client, {{"q", "a&b"}, {"limit", "20"}}, std::nullopt),
        R"(<affiliateSiteID xsi:type="xsd:int"></affiliateSiteID><options xsi:type="ns1:FeedProductFilter"><q xsi:type="xsd:string">a&amp;b</q><limit xsi:type="xsd:int">20</limit></options>)");

    replace("POST", FakeNetworks::at("ws.tradetracker.com", "/soap/affiliate"),
            FakeAnswer{500, {}, ""});
    // The missing body decides, not the status 500: the error speaks of the XML.
    EXPECT_EQ(tradetracker_authenticate(*client).error(), "empty XML");
}

TEST_F(AffiliateTest, PathValuesAreOneEncodedSegmentAndErrorsHideAddresses) {
    fake.answer_all();
    int64_t site = add_site();
    connect(site, {"bolcom"});
    fake.server().on(
        "GET", FakeNetworks::at("api.bol.com", "/marketing/catalog/v1/products/a%2F..%3Fx%3D1"),
        FakeAnswer{404, {}, ""});
    // A 404 means that the product does not exist, which is answered with null and not as an
    // error.
    EXPECT_EQ(value("affiliate_product", {{"siteId", site}, {"ean", "a/..?x=1"}}), nullptr);
    // Without the encoding, the slash would start a new path segment and the question mark a
    // query, so the input could reach another address. The path starts with the host name because
    // one local server stands in for all hosts.
    EXPECT_EQ(fake.requests_to("api.bol.com").back().path,
              "/api.bol.com/marketing/catalog/v1/products/a%2F..%3Fx%3D1");
    Json found =
        value("affiliate_product", {{"siteId", site}, {"ean", std::string(k_fixture_ean)}});
    EXPECT_EQ(found["title"], "Philips Airfryer XL");
    EXPECT_EQ(fake.requests_to("api.bol.com").back().path,
              "/api.bol.com/marketing/catalog/v1/products/" + std::string(k_fixture_ean));

    // Awin carries its key in the path: a failed exchange must not show it.
    ScopedEnv closed{"QUORVANE_AFFILIATE_BASE", "http://127.0.0.1:9"};
    // The port set above is expected to refuse the connection, so the failure comes from the
    // exchange itself and not from a status, and its message could carry the full address.
    auto client = make_provider_client(
        "awin", Json::parse(R"({"api_key":"secret-key-123","publisher_id":"1"})"));
    auto feed = awin_feed_products(*client, std::string("123"));
    ASSERT_FALSE(feed.ok());
    EXPECT_TRUE(feed.error().starts_with("Awin request failed: ")) << feed.error();
    // The key would be in this text if the address were copied into the message.
    EXPECT_EQ(feed.error().find("secret-key-123"), std::string::npos) << feed.error();
}

TEST_F(AffiliateTest, FindLinksAsksTheOtherNetworksAndSkipsFailures) {
    fake.answer_all();
    // One of the asked networks fails, and the others must still be answered.
    replace("POST", FakeNetworks::at("ads.api.cj.com", "/query"), FakeAnswer{500, {}, "down"});
    int64_t site = add_site();
    connect(site, {"ebay", "cj", "bolcom", "impact"});
    Json links = value(
        "affiliate_find_links",
        {{"siteId", site}, {"ean", std::string(k_fixture_ean)}, {"excludeProvider", "impact"}});
    // Of the four connected networks impact was excluded and cj failed, which leaves two.
    EXPECT_EQ(
        links.dump(),
        R"({"bolcom":{"currency":"EUR","price":129.99,"title":"Philips Airfryer XL","url":"https://www.bol.com/nl/p/airfryer/1/"},"ebay":{"currency":"EUR","price":99.95,"title":"Airfryer eBay","url":"https://www.ebay.nl/itm/1"}})");
    // A link that is no web address is not kept.
    replace(
        "GET", FakeNetworks::at("api.ebay.com", "/buy/browse/v1/item_summary/search"),
        FakeAnswer{
            200, {}, R"j({"itemSummaries":[{"title":"X","itemWebUrl":"javascript:alert(1)"}]})j"});
    // Another EAN than before, so that nothing kept from the first search can answer in place of
    // the new script.
    links = value("affiliate_find_links",
                  {{"siteId", site}, {"ean", "111"}, {"excludeProvider", "bolcom"}});
    // The product was found, but its link starts with "javascript:" and is dropped, and the
    // network's entry with it.
    EXPECT_FALSE(links.contains("ebay")) << links;
    // A site without networks gets an empty object; only a site that does not exist is an error.
    EXPECT_EQ(value("affiliate_find_links", {{"siteId", add_site("Empty")}, {"ean", "1"}}),
              Json::object());
    EXPECT_EQ(error("affiliate_find_links", {{"siteId", 999}, {"ean", "1"}}), "Site not found.");
}

TEST_F(AffiliateTest, CategoriesAndValidation) {
    fake.answer_all();
    int64_t site = add_site();
    connect(site, {"bolcom", "awin", "tradetracker", "impact", "cj"});
    Json bol = value("affiliate_categories", {{"siteId", site}, {"provider", "bolcom"}});
    ASSERT_EQ(bol.size(), 12u);
    // Compared as the raw answer text, because parsing would sort the keys and hide the order in
    // which the fields are written.
    EXPECT_TRUE(
        text("affiliate_categories", {{"siteId", site}, {"provider", "bolcom"}})
            .starts_with(
                R"([{"id":"2512","name":"Baby & Peuter","has_children":false,"product_count":null},)"));
    EXPECT_EQ(text("affiliate_categories", {{"siteId", site}, {"provider", "awin"}}),
              R"([{"id":"123","name":"Kitchen Shop","has_children":false,"product_count":2}])");
    EXPECT_EQ(text("affiliate_categories", {{"siteId", site}, {"provider", "tradetracker"}}),
              R"([{"id":"31","name":"Keuken feed","has_children":false,"product_count":12}])");
    EXPECT_EQ(value("affiliate_categories",
                    {{"siteId", site}, {"provider", "impact"}})[0]["product_count"],
              40);
    // A connected network can have no categories to offer; the answer is then an empty list and
    // not an error.
    EXPECT_EQ(value("affiliate_categories", {{"siteId", site}, {"provider", "cj"}}), Json::array());

    EXPECT_EQ(value("affiliate_validate", {{"siteId", site}, {"provider", "bolcom"}}).dump(),
              R"({"message":null,"valid":true})");
    // Refuses only the address of Awin's feed list, which the check asks for with the site's key.
    replace("GET", FakeNetworks::at("productdata.awin.com", "/datafeed/list/apikey/awin-key"),
            FakeAnswer{403, {}, "no"});
    // The refusal comes back as a normal answer with a general message; the network's own text
    // "no" is not passed on.
    EXPECT_EQ(value("affiliate_validate", {{"siteId", site}, {"provider", "awin"}})["message"],
              "The provider rejected these credentials or could not be reached.");
    // Missing credentials are also a result of the check and not an error of the command.
    EXPECT_EQ(value("affiliate_validate", {{"siteId", site}, {"provider", "ebay"}})["message"],
              "No credentials saved for this provider.");
    // An unknown network, in contrast, makes the command itself fail.
    EXPECT_EQ(error("affiliate_validate", {{"siteId", site}, {"provider", "nope"}}),
              "Unsupported affiliate provider: nope");
}

TEST_F(AffiliateTest, CreateBriefsStoresAllOrNothing) {
    int64_t site = add_site();
    connect(site, {"bolcom"});
    Json second = plan("Top 5 Beste Airfryer 2026", "beste airfryer 2026");
    Json answer =
        value("affiliate_create_briefs",
              {{"siteId", site},
               {"briefs", {plan("Philips Airfryer XL", "  Philips Airfryer XL  "), second}}});
    ASSERT_EQ(answer["created"], 2);
    ASSERT_EQ(answer["ids"].size(), 2u);
    // Sorted by id, so the rows stand in the order of the import and can be matched with the
    // returned ids.
    auto briefs = rows("SELECT * FROM briefs WHERE site_id=?1 ORDER BY id", {site});
    ASSERT_EQ(briefs.size(), 2u);
    EXPECT_EQ(briefs[0]["id"], answer["ids"][0]);
    EXPECT_EQ(briefs[0]["article_type"], "product");
    EXPECT_EQ(briefs[0]["content_intent"], "commercial");
    EXPECT_EQ(briefs[0]["status"], "pending");
    // The blank and the null are dropped, and the number 5 is kept as text.
    EXPECT_EQ(briefs[0]["secondary_keywords"], R"(["airfryer review","5"])");
    // The price text "129,99" became the number 129.99 and the description is gone. No provider
    // was given, so the site's default was used.
    EXPECT_EQ(
        briefs[0]["brief_content"],
        R"({"affiliate_links":{},"blog_category_id":null,"bol_products":[{"brand":"Philips","currency":"EUR","ean":"8710103974413","price":129.99,"title":"Philips Airfryer XL","url":"https://www.bol.com/nl/p/airfryer/1/"}],"masterfeed_provider":"bolcom","product_names":["Philips Airfryer XL"],"products":[{"brand":"Philips","currency":"EUR","ean":"8710103974413","price":129.99,"title":"Philips Airfryer XL","url":"https://www.bol.com/nl/p/airfryer/1/"}],"search_intent":"commercial","source":"affiliate_import","writing_instructions":null})");
    // The registry holds the focus keyword trimmed and in lower case, whatever the brief was
    // given.
    EXPECT_EQ(rows("SELECT keyword FROM keyword_registry WHERE brief_id=?1 AND type='focus'",
                   {briefs[0]["id"].get<int64_t>()})[0]["keyword"],
              "philips airfryer xl");
    EXPECT_GE(app.data_changed(), 1);

    // The faulty brief stands second, after a valid one, so that a command which stored briefs one
    // by one would leave "First" behind. The message counts briefs from 1.
    Json missing = plan("Second", "");
    EXPECT_EQ(error("affiliate_create_briefs",
                    {{"siteId", site}, {"briefs", {plan("First", "first"), missing}}}),
              "Brief 2: focus keyword is required.");
    // One more than the limit of 50.
    std::vector<Json> many(51, plan("T", "k"));
    EXPECT_EQ(error("affiliate_create_briefs", {{"siteId", site}, {"briefs", many}}),
              "At most 50 briefs per import.");
    Json bad_url = plan("Bad", "bad");
    // A scheme in capitals is refused; the brief is otherwise like the ones that were stored.
    bad_url["products"][0]["url"] = "HTTPS://x.example/p";
    EXPECT_EQ(error("affiliate_create_briefs", {{"siteId", site}, {"briefs", {bad_url}}}),
              "Brief 1: product 'Philips Airfryer XL' needs a valid URL.");
    Json bad_category = plan("Cat", "cat");
    // Starts with a digit but is not a number as a whole, so a reader that stops at the first
    // letter would wrongly take it as 7.
    bad_category["blog_category_id"] = "7a";
    EXPECT_EQ(error("affiliate_create_briefs", {{"siteId", site}, {"briefs", {bad_category}}}),
              "Brief 1: invalid blog category.");
    // Still the two briefs of the first import: none of the four refused imports left anything
    // behind.
    EXPECT_EQ(rows("SELECT id FROM briefs WHERE site_id=?1", {site}).size(), 2u);
    // The provider named in the call counts, not the site's default: bolcom is connected here,
    // ebay is not.
    EXPECT_EQ(error("affiliate_create_briefs",
                    {{"siteId", site}, {"provider", "ebay"}, {"briefs", {plan("A", "a")}}}),
              "No credentials configured for this provider.");
}

} // namespace
} // namespace qv::testing
