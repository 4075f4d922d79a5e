// The price check run through the dispatcher: lookups at the affiliate fakes, the history and
// the stored links read back, and the signed update the site's price route receives.

#include <gtest/gtest.h>

#include "fakes/signatures.h"
#include <string>

#include "affiliate/affiliate_fixture.h"
#include "products/price_check.h"
#include "workflows/daily_jobs.h"

namespace qv::testing {
namespace {

// The trailing 42 is also the default post id in add_article, so the two must change together: the
// success answer is registered for this exact path.
constexpr const char* k_route = "/wp-json/quorvane/v1/update-prices/42";

// Puts a second fake server beside the affiliate fakes, so price lookups (fake) and outgoing
// updates (wordpress) are counted apart. SetUp leaves one site that is connected to a single
// network and has a working price route.
class PriceCheckTest : public AffiliateTest {
protected:
    void SetUp() override {
        AffiliateTest::SetUp();
        fake.answer_all();
        // The stored address gets a trailing slash on purpose. The first test expects the request
        // path to equal k_route exactly, so joining address and route must not leave a double
        // slash.
        site = insert_row(*db,
                          "INSERT INTO sites (name, language, wordpress_url, api_key) VALUES "
                          "('Keuken', 'nl', ?1, 'site-secret')",
                          {wordpress.base_url() + "/"});
        // Just bolcom is connected, while add_article also writes an amazon offer. That offer
        // therefore stands for a network without credentials in every test that uses this site.
        connect(site, {"bolcom"});
        // This is the default answer. The not-found test registers the same method and path again
        // and relies on the later answer taking its place.
        wordpress.on("POST", k_route, FakeAnswer{200, {}, R"({"success":true})"});
    }
    // A product brief whose offers at bol.com and Amazon are priced 119, and its article.
    int64_t add_article(const std::string& status = "published", const std::string& post = "42",
                        const std::string& publish_at = "") {
        // The shape is EAN, then network, then offer. 119.0 is far enough from the 129.99 the fake
        // lookup quotes to count as a change, and it is written as a double so that the request
        // body can be checked for the text 119.0.
        const Json links = {{std::string(k_fixture_ean),
                             {{"bolcom",
                               {{"currency", "EUR"},
                                {"price", 119.0},
                                {"title", "Airfryer"},
                                {"url", "https://old.example/bol"}}},
                              {"amazon",
                               {{"currency", "EUR"},
                                {"price", 119.0},
                                {"title", "Airfryer"},
                                {"url", "https://old.example/amz"}}}}}};
        // Brief and article point at each other, so the brief goes in first without an article,
        // the article then takes the brief's id, and a last update closes the circle.
        const int64_t brief = insert_row(
            *db,
            "INSERT INTO briefs (site_id, title, article_type, focus_keyword, "
            "brief_content) VALUES (?1, 'Airfryers', 'product', 'airfryer', ?2)",
            {site, json_dump(Json{{"affiliate_links", links}, {"product_names", {"A"}}})});
        // An empty publish_at is bound as SQL NULL, not as empty text, so an article without a
        // planned time differs from one whose time is unreadable ("not a date" in the selection
        // test).
        const int64_t article = insert_row(
            *db,
            "INSERT INTO articles (site_id, brief_id, title, status, article_type, "
            "wordpress_post_id, publish_at) VALUES (?1, ?2, 'Airfryers', ?3, 'product', ?4, ?5)",
            {site, brief, status, post, publish_at.empty() ? SqlValue() : SqlValue(publish_at)});
        insert_row(*db, "UPDATE briefs SET article_id=?1 WHERE id=?2", {article, brief});
        return article;
    }
    // The offers live in the brief, not in the article, so the lookup goes from the article id
    // through brief_id. row.at(0) throws if the article has no brief, which fails the test instead
    // of passing on empty data.
    Json stored_links(int64_t article) {
        auto row = rows("SELECT b.brief_content FROM briefs b JOIN articles a ON a.brief_id=b.id "
                        "WHERE a.id=?1",
                        {article});
        return Json::parse(row.at(0)["brief_content"].get<std::string>())["affiliate_links"];
    }
    // Called without arguments this is a forced run: the first test gets updated 1 from it
    // straight after a check, where force=false gets 0.
    Json run(const Json& args = Json::object()) { return value("product_prices_run_now", args); }
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        for (const Json& r : rows("SELECT message FROM logs ORDER BY id"))
            out.push_back(r["message"].get<std::string>());
        return out;
    }

    FakeServer wordpress;
    int64_t site = 0;
};

TEST_F(PriceCheckTest, AConfiguredNetworksNewPriceIsRecordedStoredAndSentSigned) {
    const int64_t article = add_article();
    // Compares the raw reply text, which fixes the order of the three keys as well as their
    // counts.
    EXPECT_EQ(text("product_prices_run_now", Json::object()),
              R"({"updated":1,"failed":0,"skipped":0})");

    // One row for two stored offers: history is written per quote received, and the amazon offer
    // never got one.
    auto history = value("product_price_history", {{"articleId", article}});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["ean"], k_fixture_ean);
    EXPECT_EQ(history[0]["provider"], "bolcom");
    EXPECT_EQ(history[0]["price"], 129.99);
    EXPECT_EQ(history[0]["currency"], "EUR");

    // A quote replaces the price and the address of its offer. The title is the same before and
    // after.
    const Json links = stored_links(article);
    const Json& bol = links[std::string(k_fixture_ean)]["bolcom"];
    EXPECT_EQ(bol["price"], 129.99);
    EXPECT_EQ(bol["url"], "https://www.bol.com/nl/p/airfryer/1/");
    EXPECT_EQ(bol["title"], "Airfryer");
    // Amazon has no credentials on the site: untouched, and never asked.
    EXPECT_EQ(links[std::string(k_fixture_ean)]["amazon"]["price"], 119.0);
    EXPECT_EQ(links[std::string(k_fixture_ean)]["amazon"]["url"], "https://old.example/amz");
    EXPECT_TRUE(fake.requests_to("creatorsapi.amazon").empty());

    // One request carries the whole article, however many offers it has.
    auto sent = wordpress.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, k_route);
    EXPECT_EQ(sent[0].header("Content-Type").value_or(""), "application/json");
    // An empty text means no fault was found. The key is the api_key of the site row, so changing
    // it in SetUp breaks this line.
    EXPECT_EQ(signature_fault(sent[0], "site-secret"), "");
    // The body is the complete stored map, including the amazon offer that was not looked up, and
    // not just the offer that moved. Comparing bytes matters because the signature has to match
    // the body exactly as sent.
    EXPECT_EQ(sent[0].body, json_dump(Json{{"affiliate_links", links}}));
    // A whole-number price keeps its decimal on the way out: 119.0, not 119.
    EXPECT_NE(sent[0].body.find("\"price\":119.0"), std::string::npos);

    auto listed = value("product_articles_list", {{"siteId", site}});
    ASSERT_EQ(listed.size(), 1u);
    // Both offers under the one EAN are counted, connected or not, while history_count follows the
    // single quote.
    EXPECT_EQ(listed[0]["tracked_links"], 2);
    EXPECT_EQ(listed[0]["history_count"], 1);
    EXPECT_TRUE(listed[0]["last_checked"].is_string());

    // Checked within 30 days: a run without force selects nothing; a forced one checks again.
    EXPECT_EQ(run({{"force", false}}), (Json{{"updated", 0}, {"failed", 0}, {"skipped", 0}}));
    // Without arguments the recent check is ignored, so the article is selected again and counts
    // as updated even though its price stays at 129.99.
    EXPECT_EQ(run(), (Json{{"updated", 1}, {"failed", 0}, {"skipped", 0}}));
    // The same price again: a second history row, but nothing moved, so nothing is sent.
    EXPECT_EQ(value("product_price_history", {{"articleId", article}}).size(), 2u);
    // The fake keeps requests from the whole test, so 1 is still the request of the first run.
    EXPECT_EQ(wordpress.requests().size(), 1u);
}

// The daily jobs run the check without force: a fresh article is checked, and the next day an
// article checked within 30 days is left alone.
TEST_F(PriceCheckTest, TheDailyJobsCheckArticlesNotCheckedLately) {
    // The services are looked up, not built here, and the ASSERT has to come before the
    // dereference in the calls that follow.
    auto services = states.find<CoreServices>();
    ASSERT_TRUE(services);
    const int64_t article = add_article();
    // Starts empty and is handed to both calls, so the second one sees whatever the first left in
    // it.
    std::optional<std::string> ran_on;
    run_daily_jobs(app, *db, *services, "2026-03-05", ran_on);
    EXPECT_EQ(value("product_price_history", {{"articleId", article}}).size(), 1u);
    EXPECT_EQ(wordpress.requests().size(), 1u);
    run_daily_jobs(app, *db, *services, "2026-03-06", ran_on);
    // The history count is the telling one here. A forced check would add a second row even at an
    // unchanged price, whereas the number of requests would stay at 1 either way.
    EXPECT_EQ(value("product_price_history", {{"articleId", article}}).size(), 1u);
}

TEST_F(PriceCheckTest, ASiteAnsweringNotFoundLeavesTheFailureInTheBriefsLog) {
    // The answer is 320 characters long: 20 of JSON and 300 of x. The log line is expected to keep
    // the first 200, which is the 20 plus 180 x, so a long error page cannot flood the log.
    const FakeAnswer missing{404, {}, R"({"code":"not_found"})" + std::string(300, 'x')};
    wordpress.on("POST", k_route, [missing](const RecordedRequest&) { return missing; });
    add_article();
    // The article counts as updated although the site refused the request: the count follows the
    // stored prices, not the delivery.
    EXPECT_EQ(run()["updated"], 1);
    const std::string expected =
        "WordPress price update failed: WordPress answered 404 Not Found: " +
        (R"({"code":"not_found"})" + std::string(180, 'x'));
    // The message is searched for among all lines, so other log entries and their order do not
    // matter. On failure the full list is printed.
    auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << ::testing::PrintToString(lines);
}

TEST_F(PriceCheckTest, ASiteWithoutAnAddressIsLoggedAndTheArticleStillCounts) {
    // Two spaces in one field and nothing in the other: a blank address counts as no address, so
    // neither field can supply a host.
    insert_row(*db, "UPDATE sites SET wordpress_url='  ', domain='' WHERE id=?1", {site});
    const int64_t article = add_article();
    EXPECT_EQ(run(), (Json{{"updated", 1}, {"failed", 0}, {"skipped", 0}}));
    auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "WordPress price update failed: site has no WordPress URL"),
              lines.end());
    // The new price is in the brief although there was nowhere to send it, so a missing address
    // costs the site its update but not the stored data.
    EXPECT_EQ(stored_links(article)[std::string(k_fixture_ean)]["bolcom"]["price"], 129.99);
}

// The site row's "Site not found" becomes the affiliate folder's "Site not found." on its way
// here; an article whose site is gone is passed over, neither counted as failed nor logged.
TEST_F(PriceCheckTest, AnArticleWhoseSiteIsGoneIsSkippedNotFailed) {
    const int64_t article = add_article();
    insert_row(*db, "PRAGMA foreign_keys=OFF");
    insert_row(*db, "UPDATE articles SET site_id=9999 WHERE id=?1", {article});
    EXPECT_EQ(run(), (Json{{"updated", 0}, {"failed", 0}, {"skipped", 1}}));
    EXPECT_TRUE(wordpress.requests().empty());
    // Searching for "not found" without the leading word or final dot catches both spellings of
    // the site error.
    for (const std::string& line : log_lines())
        EXPECT_EQ(line.find("not found"), std::string::npos) << line;
}

TEST_F(PriceCheckTest, SelectsOnlyLiveProductArticlesWithAPost) {
    // Each of the first four articles misses one condition: a draft, no post id, a publish time
    // still to come, and a publish time that cannot be read. Only the last is due. The case needs
    // the check's clock to stand between 1 March and 1 April 2026.
    add_article("draft");
    add_article("published", "");
    add_article("scheduled", "42", "2026-04-01T09:00:00+00:00");
    add_article("scheduled", "42", "not a date");
    // The time has a space where the future one has a T, so both spellings must be read as times.
    // If this one were refused, nothing would be updated.
    const int64_t due = add_article("scheduled", "42", "2026-03-01 09:00:00+00:00");
    EXPECT_EQ(run(), (Json{{"updated", 1}, {"failed", 0}, {"skipped", 0}}));
    // The count alone could hide the wrong article being picked, so the id recorded in
    // prices_checked is compared as well.
    EXPECT_EQ(rows("SELECT article_id FROM prices_checked").at(0)["article_id"], due);
}

TEST_F(PriceCheckTest, ArticlesWithoutUsableOffersAreSkippedAndNonDecimalPostsRefused) {
    // This post id would leave the route's path if it were pasted into the address. The article
    // keeps the connected site, so its prices are still looked up.
    const int64_t odd = add_article("published", "42/../../wp-admin");
    // No network of the site has credentials for the second site's article.
    const int64_t other = insert_row(*db, "INSERT INTO sites (name) VALUES ('Other')");
    // Built on the connected site and then moved to the other one, because add_article has no
    // parameter for the site.
    const int64_t article = add_article();
    insert_row(*db, "UPDATE articles SET site_id=?1 WHERE id=?2", {other, article});
    // The two articles end differently: the odd one is updated because its price was stored, and
    // the moved one is skipped because no quote could be had for it.
    EXPECT_EQ(run(), (Json{{"updated", 1}, {"failed", 0}, {"skipped", 1}}));
    EXPECT_TRUE(wordpress.requests().empty());
    auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "WordPress price update failed: post id is not a number: "
                        "42/../../wp-admin"),
              lines.end());
    // The refusal comes at sending time, so the check itself still left its history row.
    EXPECT_EQ(value("product_price_history", {{"articleId", odd}}).size(), 1u);
}

TEST(PriceUpdates, OnlyMovesOfMoreThanACentCount) {
    // The limit is compared in doubles, which decides the cases on the edge. 20.00 - 19.99 comes
    // out slightly above 0.01 and counts, while 10.01 - 10.00 and 19.99 - 19.98 come out slightly
    // below and do not. Stored text is read as a number after trimming, so " 12.50 " equals 12.5,
    // and text without a number counts as moved at a quote of just 0.02.
    const struct {
        Json old_price;
        double quote;
        bool changed;
    } cases[] = {
        {19.99, 20.00, true},  {10.00, 10.01, false},    {19.99, 19.98, false},
        {20.00, 20.00, false}, {" 12.50 ", 12.5, false}, {"n/a", 0.02, true},
    };
    for (const auto& c : cases) {
        const Json links = {{"111", {{"bolcom", {{"price", c.old_price}, {"url", "u"}}}}}};
        PriceQuotes quotes;
        // Quotes are keyed by EAN and network together. The last value is left out here, and the
        // stored url "u" is expected to survive.
        quotes[{"111", "bolcom"}] = PriceQuote{c.quote, "EUR", std::nullopt};
        const PriceUpdates updates = apply_price_updates(links, quotes);
        EXPECT_EQ(updates.changed, c.changed) << c.old_price.dump() << " → " << c.quote;
        // The history row is there for unchanged prices too, and the quote is written into the
        // links either way: 10.00 becomes 10.01 although changed is false.
        ASSERT_EQ(updates.history.size(), 1u);
        EXPECT_EQ(updates.links["111"]["bolcom"]["price"], c.quote);
        EXPECT_EQ(updates.links["111"]["bolcom"]["url"], "u");
    }
    // Malformed links do not stop the run. An EAN holding text becomes an empty object, an offer
    // that is the number 5 passes through as it is, and without quotes there is no history.
    const PriceUpdates odd = apply_price_updates({{"1", "x"}, {"2", {{"awin", 5}}}}, {});
    EXPECT_EQ(odd.links, (Json{{"1", Json::object()}, {"2", {{"awin", 5}}}}));
    EXPECT_TRUE(odd.history.empty());
}

TEST(PriceUpdates, TheRouteAddressKeepsARealSchemeAndEncodesThePost) {
    const struct {
        Json site;
        const char* url;
    } cases[] = {
        {{{"wordpress_url", " "}, {"domain", "shop.example/"}},
         "https://shop.example/wp-json/quorvane/v1/update-prices/7"},
        {{{"wordpress_url", "http://shop.example//"}},
         "http://shop.example/wp-json/quorvane/v1/update-prices/7"},
        {{{"wordpress_url", "HTTPS://Shop.example"}},
         "HTTPS://Shop.example/wp-json/quorvane/v1/update-prices/7"},
        {{{"domain", "httpbin.example"}},
         "https://httpbin.example/wp-json/quorvane/v1/update-prices/7"},
        // Plain permalinks: the plugin answers only through the ?rest_route= form.
        {{{"wordpress_url", "https://shop.example"},
          {"webhook_url", "https://shop.example/blog/index.php?rest_route=/quorvane/v1/article"}},
         "https://shop.example/blog/index.php?rest_route=/quorvane/v1/update-prices/7"},
        {{{"domain", "shop.example"},
          {"webhook_url", "https://shop.example/wp-json/quorvane/v1/article"}},
         "https://shop.example/wp-json/quorvane/v1/update-prices/7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update_prices_url(Site::from_row(c.site), "7").value_or(""), c.url);
    // A domain that is a number is not an address, and the result is empty instead of a malformed
    // URL.
    EXPECT_FALSE(update_prices_url(Site::from_row({{"domain", 5}}), "7").has_value());
    // The slash becomes %2F and the question mark %3F, so the post stays one path segment and
    // cannot start a query.
    EXPECT_EQ(update_prices_url(Site::from_row({{"domain", "a.example"}}), "7/x?y").value_or(""),
              "https://a.example/wp-json/quorvane/v1/update-prices/7%2Fx%3Fy");
}

} // namespace
} // namespace qv::testing
