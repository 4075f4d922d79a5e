// The Amazon client's versions, retries and wire naming, and the Webgains feed walk, against the
// networks fake.
#include "affiliate/client.h"
#include "affiliate/networks.h"
#include "affiliate/readers.h"
#include "affiliate_fixture.h"
#include "fakes/gzip.h"

namespace qv::testing {
namespace {

// Checks what the network clients send and how they read the answers, by calling them directly
// with credentials given as JSON; the cache test at the end opens its client from a stored site
// instead. A test that reaches a network first scripts answers on the fixture's `fake`, then makes
// its calls, then reads the recorded requests back, so the scripting has to come before the call
// it serves. The Awin tests also compare how much of a streamed body was handed out with the point
// where the client has to stop reading.
ProviderClient client_of(std::string_view network, const std::string& credentials) {
    auto client = make_provider_client(network, Json::parse(credentials));
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
}

TEST(AmazonWire, BodyGoesOutWithLowerInitials) {
    Json body = {
        {"Keywords", "k"}, {"PartnerType", "Associates"}, {"Resources", {"ItemInfo.Title"}}};
    // The partner type is left out, the marketplace is added, and the first letter is lowered in
    // the keys and also in the resource names, which are values.
    EXPECT_EQ(amazon_wire_body(body, "www.amazon.nl"),
              R"({"keywords":"k","marketplace":"www.amazon.nl","resources":["itemInfo.title"]})");
    // The two bytes are one character in UTF-8, the German sharp s, whose upper case is the two
    // letters "SS". Working on the first byte alone would break the text.
    EXPECT_EQ(with_upper_initial("\xC3\x9F"
                                 "x"),
              "SSx");
    // Only the first letter changes, so an abbreviation does not become "url".
    EXPECT_EQ(with_lower_initial("URL"), "uRL");
    EXPECT_EQ(with_upper_initial(""), "");
}

TEST_F(AffiliateTest, AmazonVersionsChooseTokenServiceAndHeader) {
    fake.answer_all();
    const std::string uk = FakeNetworks::at("api.amazon.co.uk", "/auth/o2/token");
    // Scripted after `answer_all`, so that this answer takes the place of the general one for the
    // address.
    fake.server().on("POST", uk,
                     FakeAnswer{200, {}, R"({"access_token":"uk-token","expires_in":30})"});
    // The version is written with spaces and a "v" on purpose: it must still be read as 3.2, which
    // selects the token service of api.amazon.co.uk.
    auto client = client_of("amazon", R"({"client_id":"id","client_secret":"s","partner_tag":"t",
        "credential_version":" v3.2 "})");
    auto page = search_products_at_provider(client, "kettle", std::nullopt, 1, 20);
    ASSERT_TRUE(page.ok()) << page.error();
    auto token = fake.requests_to("api.amazon.co.uk").at(0);
    EXPECT_EQ(token.body,
              "grant_type=client_credentials&scope=creatorsapi%3A%3Adefault&client_id=id&"
              "client_secret=s");
    // With this version the id and secret travel in the form body, so no Authorization header may
    // go out with the token request.
    EXPECT_FALSE(token.header("Authorization"));
    auto call = fake.requests_to("creatorsapi.amazon").at(0);
    // No version follows the token here, unlike the "Version 2.1" that the second client's header
    // ends with.
    EXPECT_EQ(call.header("Authorization"), "Bearer uk-token");
    Json sent = Json::parse(call.body);
    // The call asked for 20 products, but the request is held to 10.
    EXPECT_EQ(sent["itemCount"], 10);
    EXPECT_EQ(sent["searchIndex"], "All");
    EXPECT_EQ(sent["resources"][6], "offersV2.listings.price");

    // The United States store without a version: 2.1 at us-east-1 with Basic authorization.
    fake.server().on(
        "POST", FakeNetworks::at("creatorsapi.auth.us-east-1.amazoncognito.com", "/oauth2/token"),
        FakeAnswer{200, {}, R"({"access_token":"us"})"});
    auto us = client_of(
        "amazon",
        R"({"client_id":"id","client_secret":"s","partner_tag":"t","marketplace":"amazon.com"})");
    ASSERT_TRUE(search_products_at_provider(us, "kettle", std::nullopt, 1, 5).ok());
    EXPECT_TRUE(fake.requests_to("creatorsapi.auth.us-east-1.amazoncognito.com")
                    .at(0)
                    .header("Authorization"));
    // Both clients search at the same host, so the first client's call is recorded here too;
    // `back()` picks the call of the second one.
    EXPECT_EQ(fake.requests_to("creatorsapi.amazon").back().header("Authorization"),
              "Bearer us, Version 2.1");
    EXPECT_EQ(fake.requests_to("creatorsapi.amazon").back().header("x-marketplace"),
              "www.amazon.com");
}

TEST_F(AffiliateTest, AmazonRetriesOnceAfterA401AndTreatsA429AsNoAnswer) {
    fake.answer_all();
    int calls = 0;
    fake.server().on("POST", FakeNetworks::at("creatorsapi.amazon", "/catalog/v1/searchItems"),
                     [&](const RecordedRequest&) {
                         ++calls;
                         return calls == 1 ? FakeAnswer{401, {}, R"({"message":"expired"})"}
                                           : FakeAnswer{429, {}, "slow down"};
                     });
    // The client id is this test's own. Tokens are kept per credential set for the whole process,
    // so a set used elsewhere could already have a token and spoil the count of token requests
    // below.
    auto client =
        client_of("amazon", R"({"client_id":"retry","client_secret":"s","partner_tag":"t"})");
    auto page = search_products_at_provider(client, "kettle", std::nullopt, 1, 20);
    ASSERT_TRUE(page.ok()) << page.error();
    // The 429 on the second call ends the search as a page without products, not as an error.
    EXPECT_TRUE(page->products.empty());
    // One call met the 401 and one the 429; there is no third attempt.
    EXPECT_EQ(calls, 2);
    // One token was fetched before the first search call and a second after the 401, because
    // repeating the call with the refused token would be pointless.
    EXPECT_EQ(fake.requests_to("creatorsapi.auth.eu-south-2.amazoncognito.com").size(), 2u);

    fake.server().on("POST", FakeNetworks::at("creatorsapi.amazon", "/catalog/v1/searchItems"),
                     [](const RecordedRequest&) {
                         return FakeAnswer{400, {}, R"({"errors":[{"message":"Bad tag"}]})"};
                     });
    // Unlike a 429, a 400 is reported, with the message taken out of the answer's `errors` list.
    EXPECT_EQ(search_products_at_provider(client, "kettle", std::nullopt, 1, 20).error(),
              "Amazon Creators API error 400: Bad tag");
}

TEST_F(AffiliateTest, WebgainsWalksTheFeedAndKeepsWhatCameBeforeAFailure) {
    // The space in the campaign id "c 1" must arrive as %20, or the request misses this address.
    const std::string feed = FakeNetworks::at("platform-api.webgains.com",
                                              "/auth/publishers/5/campaigns/c%201/feeds/products");
    int page = 0;
    fake.server().on("GET", feed, [&](const RecordedRequest&) {
        // Counts the requests and names the page at once: page 1 holds the titles P1-0 to P1-99
        // and hands out the cursor "c1".
        ++page;
        if (page == 3) return FakeAnswer{500, {}, "down"};
        Json data = Json::array();
        for (int i = 0; i < 100; ++i)
            data.push_back(
                {{"title", "P" + std::to_string(page) + "-" + std::to_string(i)}, {"price", 1}});
        return FakeAnswer{
            200,
            {},
            Json{{"data", data}, {"meta", {{"search_cursor", "c" + std::to_string(page)}}}}.dump()};
    });
    auto client =
        client_of("webgains", R"({"access_token":"a","publisher_id":"5","campaign_id":"c 1"})");
    auto products = webgains_feed_products(client);
    ASSERT_TRUE(products.ok()) << products.error();
    // Two full pages of 100 came before the failing third request, and they are returned as a
    // success.
    EXPECT_EQ(products->size(), 200u);
    auto sent = fake.requests_to("platform-api.webgains.com");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].query, "limit=100");
    // The cursor from the first answer is sent with the second request; the first request has
    // none.
    EXPECT_EQ(sent[1].query, "limit=100&search_cursor=c1");
    // Cached for the client (in memory, as it has no database): no new request.
    ASSERT_TRUE(webgains_feed_products(client).ok());
    EXPECT_EQ(fake.requests_to("platform-api.webgains.com").size(), 3u);

    // The search text occurs in P2-1 and in P2-10 to P2-19, so 11 products match. Page 1 of five
    // holds P2-1 and P2-10 to P2-13, so page 2 starts at P2-14.
    auto page_two = page_feed_products(*products, "P2-1", 2, 5);
    EXPECT_EQ(page_two.total, 11u);
    ASSERT_EQ(page_two.products.size(), 5u);
    EXPECT_EQ(page_two.products[0].title, "P2-14");
}

// An Awin feed of `rows` product rows, with blank rows, rows a cell short and quoted line
// breaks among them; `thousandth_end` is the length up to the line end of the 1000th product.
struct AwinFeed {
    std::string csv;
    size_t thousandth_end = 0;
};

// Builds the feed row by row and notes the length right after product number 1000. The odd rows go
// in before the product of the same `i`, so they never lie between that product's line end and the
// noted length. With fewer than 1000 rows `thousandth_end` stays 0.
AwinFeed awin_feed(int rows) {
    AwinFeed feed;
    feed.csv = "aw_product_id,ean,product_name,description,search_price,currency,aw_deep_link\n";
    int products = 0;
    for (int i = 0; i < rows; ++i) {
        if (i % 97 == 5) feed.csv += ",,,,,,\n";
        // Six cells under a header of seven.
        if (i % 131 == 7) feed.csv += "x,1,short row,,,\n";
        const std::string n = std::to_string(i);
        // The quoted form holds a comma, a line break and doubled quotes, so a reader that splits
        // at each line end would cut this row in two.
        const std::string description =
            i % 10 == 3 ? "\"Line one,\nline \"\"two\"\"\"" : "Plain " + n;
        // The price is quoted because of its decimal comma: row 3 gets "3,99".
        feed.csv += n + "," + std::to_string(8710000000000 + i) + ",Product " + n + "," +
                    description + ",\"" + std::to_string(i % 100) + ",99\",EUR," +
                    "https://www.awin1.com/pclick.php?p=" + n + "\n";
        if (++products == 1000) feed.thousandth_end = feed.csv.size();
    }
    return feed;
}

void expect_same_products(const std::vector<Product>& got, const std::vector<Product>& want) {
    // Must be fatal, as the loop indexes both lists by the length of the first. A fatal check only
    // leaves this helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(compact_text(to_json(got[i])), compact_text(to_json(want[i]))) << "product " << i;
}

// The key is part of the path, so it has to equal the one in the fake's Awin credentials, or the
// client asks for an address that was not scripted.
std::string awin_feed_path(std::string_view feed_id) {
    return FakeNetworks::at("productdata.awin.com",
                            "/datafeed/" + std::string(feed_id) + "/apikey/awin-key");
}

TEST_F(AffiliateTest, AwinFeedDownloadEndsWithTheRowOfTheThousandthProduct) {
    const AwinFeed feed = awin_feed(50000);
    // Makes sure that far more feed follows the stopping point than comes before it.
    ASSERT_GT(feed.csv.size(), 40 * feed.thousandth_end);
    // Nothing after that row's line end is ever sent: a client that waited for more would run
    // into its time-out.
    HeldBody body(feed.csv, feed.thousandth_end);
    fake.server().stream("GET", awin_feed_path("long"),
                         body.answer(200, {{"Content-Type", "text/csv"}}));
    auto client = client_of("awin", FakeNetworks::credentials_json("awin"));
    auto products = awin_feed_products(client, std::string("long"));
    ASSERT_TRUE(products.ok()) << products.error();
    EXPECT_EQ(body.handed_out(), feed.thousandth_end);
    const std::vector<Product> whole = read_awin_feed(feed.csv);
    // Reading the complete text stops at 1000 products as well, so both results can be compared
    // one to one.
    ASSERT_EQ(whole.size(), 1000u);
    expect_same_products(*products, whole);
    // Counting starts at 0, so this title in the last of 1000 places shows that the blank and
    // short rows before it made no product.
    EXPECT_EQ(products->back().title, "Product 999");
    EXPECT_EQ(products->at(3).description, "Line one,\nline \"two\"");
    ASSERT_TRUE(products->at(3).price.has_value());
    EXPECT_DOUBLE_EQ(*products->at(3).price, 3.99);
}

TEST_F(AffiliateTest, AwinFeedCompressedOnTheWireStopsEarlyToo) {
    const AwinFeed feed = awin_feed(50000);
    const std::string compressed = gzip(feed.csv);
    // Half of the compressed bytes is plenty: the first 1000 products are a small part of the
    // 50000 rows.
    HeldBody body(compressed, compressed.size() / 2);
    fake.server().stream("GET", awin_feed_path("zipped"),
                         body.answer(200, {{"Content-Encoding", "gzip"}}));
    auto client = client_of("awin", FakeNetworks::credentials_json("awin"));
    auto products = awin_feed_products(client, std::string("zipped"));
    ASSERT_TRUE(products.ok()) << products.error();
    // An upper bound instead of an exact length, because the test does not know where the
    // thousandth row ends within the compressed bytes.
    EXPECT_LE(body.handed_out(), compressed.size() / 2);
    expect_same_products(*products, read_awin_feed(feed.csv));
}

TEST_F(AffiliateTest, AwinFeedStopsAtTheSizeCapAndDropsTheRowCutThere) {
    constexpr size_t cap = 16 * 1024 * 1024;
    std::string csv = "ean,product_name\n";
    // One product short of 1000, so the product limit cannot end the download before the size cap
    // does.
    for (int i = 0; i < 999; ++i) csv += std::to_string(i) + ",P" + std::to_string(i) + "\n";
    // Rows of one cell make no product; the last product row is cut by the cap in its title.
    const std::string filler(1000, '-');
    const std::string cut_row = "12345,Straddling\n";
    while (csv.size() + filler.size() + 1 + 8 + 2 <= cap) csv += filler + "\n";
    // The loop leaves at least 10 bytes free, enough for one dash, the line end and the 8 bytes
    // kept for the cut row. The cap therefore falls right after "12345,St".
    csv += std::string(cap - 8 - csv.size() - 1, '-') + "\n";
    ASSERT_EQ(csv.size() + 8, cap);
    csv += cut_row;
    // Complete product rows past the cap; reading on would add them to the result.
    for (int i = 0; i < 2000; ++i) csv += "9" + std::to_string(i) + ",After\n";
    HeldBody body(csv, cap, 64 * 1024);
    fake.server().stream("GET", awin_feed_path("capped"), body.answer());
    auto client = client_of("awin", FakeNetworks::credentials_json("awin"));
    auto products = awin_feed_products(client, std::string("capped"));
    ASSERT_TRUE(products.ok()) << products.error();
    EXPECT_EQ(body.handed_out(), cap);
    // The row cut to "12345,St" would otherwise show up as a thousandth product with a wrong
    // title.
    ASSERT_EQ(products->size(), 999u);
    EXPECT_EQ(products->back().title, "P998");
}

TEST_F(AffiliateTest, AwinFeedRefusedGivesTheStatusAndTheStartOfTheBody) {
    fake.server().on("GET", awin_feed_path("refused"),
                     FakeAnswer{401, {{"Content-Type", "text/plain"}}, "Invalid \xFF key"});
    auto client = client_of("awin", FakeNetworks::credentials_json("awin"));
    auto products = awin_feed_products(client, std::string("refused"));
    ASSERT_FALSE(products.ok());
    // The byte 0xFF is not valid UTF-8 and comes back as the replacement character U+FFFD, so the
    // message stays valid text.
    EXPECT_EQ(products.error(), "Awin API error 401: Invalid \xEF\xBF\xBD key");
}

} // namespace
} // namespace qv::testing

namespace qv::testing {
namespace {

TEST_F(AffiliateTest, CachedEntriesExpireAndUnreadableOnesAreMisses) {
    int64_t site = add_site();
    connect(site, {"bolcom"});
    auto client = open_provider_client(db, SiteId(site), std::nullopt);
    ASSERT_TRUE(client.ok()) << client.error();
    Product p;
    p.title = "Lamp";
    p.currency = "EUR";
    p.provider = "bolcom";
    aff_cache_put(*client, "ean", "1", p, 3600);
    ASSERT_TRUE(aff_cache_get<Product>(*client, "ean", "1"));
    EXPECT_FALSE(aff_cache_get<Product>(*client, "product", "1")) << "kinds are kept apart";

    // Taken from the fixture's manual clock, which stands still, so the comparison with the stored
    // second is exact.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(clock.utc_now().time_since_epoch())
            .count();
    insert_row(*db, "UPDATE aff_cache SET expires_at=?1", {now});
    EXPECT_FALSE(aff_cache_get<Product>(*client, "ean", "1"))
        << "an entry expiring this second is gone";
    // The expiry lies a minute ahead again, so the miss can only come from the value, which is
    // JSON broken off after its first key.
    insert_row(*db, "UPDATE aff_cache SET expires_at=?1, value='{\"title\":'", {now + 60});
    EXPECT_FALSE(aff_cache_get<Product>(*client, "ean", "1"));
    // Storing under the same key replaces the unreadable entry.
    aff_cache_put(*client, "ean", "1", p, 3600);
    EXPECT_TRUE(aff_cache_get<Product>(*client, "ean", "1"));

    // Other credentials make another scope, which does not see these entries.
    value("affiliate_save_credentials",
          {{"siteId", site},
           {"provider", "bolcom"},
           {"creds", {{"client_id", "new"}, {"client_secret", "x"}}}});
    // A new client is opened because the scope belongs to the client; the earlier one still holds
    // the scope of the old credentials.
    auto changed = open_provider_client(db, SiteId(site), std::nullopt);
    ASSERT_TRUE(changed.ok());
    EXPECT_NE(changed->cache_scope, client->cache_scope);
    EXPECT_FALSE(aff_cache_get<Product>(*changed, "ean", "1"));
}

} // namespace
} // namespace qv::testing
