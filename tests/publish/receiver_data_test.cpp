// What the receivers learn of an article beyond its row: its category and cluster, and for a
// product article the products of its brief; and the plain product sections that receivers
// without product cards get in place of the markers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/signatures.h"
#include "publish/payloads.h"
#include "publish/product_data.h"
#include "publish/publish_fixture.h"
#include "publish/send_article.h"
#include "publish/sent_rows.h"

namespace qv::testing {
namespace {

// A brief of an affiliate import: two products with records and research, the first with two
// shops, a third product known by name only. The link keys sort in another order than the names.
Json import_brief_content() {
    // The parts are tied together by different keys: the links by ean, the research by title, and
    // the records hold both. Prices come in three forms (149.99, 1299 and the text "89.5"), and
    // only one offer names its currency, so the tests can show how each is brought into one shape.
    return Json{
        {"product_names", {"Speedcross 6", "Pegasus 40", "Cloudrunner"}},
        {"products",
         {{{"ean", "8712345678901"},
           {"title", "Speedcross 6"},
           {"brand", "Salomon"},
           {"category", "Trail shoes"},
           {"rating", 4.2}},
          {{"ean", "0012345678905"}, {"title", "Pegasus 40"}, {"rating", nullptr}}}},
        {"affiliate_links",
         {{"8712345678901",
           {{"bolcom", {{"url", "https://bol.example/p/1"}, {"price", 149.99}}},
            {"amazon",
             {{"url", "https://amazon.example/dp/1"}, {"price", 1299}, {"currency", "EUR"}}},
            {"ebay", {{"url", ""}, {"price", 10}}}}},
          {"0012345678905",
           {{"bolcom", {{"url", "https://bol.example/p/2"}, {"price", "89.5"}}}}}}},
        {"masterfeed_provider", "bolcom"},
        {"product_research",
         {{"Speedcross 6",
           {{"key_specs", {{"Drop", "10 mm"}, {"Weight", 300}}},
            {"pros", {"Grip in mud", ""}},
            {"cons", {"Narrow"}},
            {"rating", 8.4},
            {"verdict", "The grip <king>"}}},
          {"Pegasus 40", {{"key_specs", Json::object()}, {"pros", {"Cushioned"}}}}}}};
}

TEST(ProductData, TheBriefsProductsInThePluginsShape) {
    const Json data = product_data_from_brief(import_brief_content());
    // The i-th link key (written in byte order) belongs to the i-th name; a name without shops
    // comes after them all.
    EXPECT_EQ(data["product_names"], Json({"Pegasus 40", "Speedcross 6", "Cloudrunner"}));
    // Comparing the written text also checks the number types: the text "89.5" and the whole
    // number 1299 both come out as decimals, 89.5 and 1299.0. Offers without a currency get EUR.
    EXPECT_EQ(
        json_dump(data["affiliate_links"]),
        R"({"0012345678905":{"bolcom":{"currency":"EUR","price":89.5,"url":"https://bol.example/p/2"}},)"
        R"("8712345678901":{"amazon":{"currency":"EUR","price":1299.0,"url":"https://amazon.example/dp/1"},)"
        R"("bolcom":{"currency":"EUR","price":149.99,"url":"https://bol.example/p/1"}}})");
    EXPECT_EQ(data["masterfeed_provider"], "bolcom");

    // The features keep the order of the brief, unlike product_names above, where Pegasus 40 comes
    // first. The two lists do not line up by index, so a feature has to be found by its
    // product_name.
    const Json& features = data["product_features"];
    ASSERT_EQ(features.size(), 2u) << features; // Cloudrunner: nothing is known but its name
    EXPECT_EQ(features[0]["product_name"], "Speedcross 6");
    EXPECT_EQ(features[0]["rating"], 8.4); // the research's score wins over 4.2 stars
    EXPECT_EQ(features[0]["verdict"], "The grip <king>");
    // Brand and category come from the product record and are merged with the specs of the
    // research. The weight 300 becomes the text "300", so that every value here is a string.
    EXPECT_EQ(features[0]["key_specs"], Json({{"Brand", "Salomon"},
                                              {"Category", "Trail shoes"},
                                              {"Drop", "10 mm"},
                                              {"Weight", "300"}}));
    EXPECT_EQ(features[0]["pros"], Json({"Grip in mud"}));
    EXPECT_EQ(features[0]["cons"], Json({"Narrow"}));
    EXPECT_EQ(features[1]["product_name"], "Pegasus 40");
    // The record's rating is null and the research has none, which gives 0.0. A plain section then
    // shows no score at all, as the marker test below expects.
    EXPECT_EQ(features[1]["rating"], 0.0);
    EXPECT_EQ(features[1]["pros"], Json({"Cushioned"}));
}

TEST(ProductData, ARatingOfANetworkIsOutOfFiveStars) {
    // No research in this brief, so the network's own rating is the only source.
    Json content = {{"product_names", {"Kettle"}},
                    {"products", {{{"title", "Kettle"}, {"rating", 4.25}}}}};
    // Stars are doubled to reach the ten-point scale: 4.25 out of 5 becomes 8.5.
    EXPECT_EQ(product_data_from_brief(content)["product_features"][0]["rating"], 8.5);
    // A research rating is already out of ten, so "7" is read as 7.0 and not doubled, and it
    // replaces the 8.5 from the stars.
    content["product_research"] = {{"Kettle", {{"rating", "7"}}}};
    EXPECT_EQ(product_data_from_brief(content)["product_features"][0]["rating"], 7.0);
    // A brief of the product page command: names only.
    const Json names_only = product_data_from_brief(Json{{"product_names", {"A", " A ", "", "B"}}});
    // Names are trimmed before they are compared, so " A " is a repeat of "A" and is dropped.
    EXPECT_EQ(names_only["product_names"], Json({"A", "B"}));
    // Both members are present even with nothing to hold, as an empty list and an empty object, so
    // a receiver can loop over them without a check.
    EXPECT_EQ(names_only["product_features"], Json::array());
    EXPECT_EQ(names_only["affiliate_links"], Json::object());
}

TEST(ProductData, MarkersBecomePlainSectionsOrGo) {
    const Json data = product_data_from_brief(import_brief_content());
    // Covers the places a marker can stand in: alone in a paragraph, within running text, in an
    // upper-case paragraph tag with an attribute, and outside any paragraph. The last two name
    // products without details or unknown to the brief.
    const std::string html = "<p>Intro.</p>\n<p>[PRODUCT_BLOCK: Speedcross 6]</p>\n"
                             "<p>Also [PRODUCT_BLOCK:pegasus 40] here.</p>\n"
                             "<P class=\"x\"> [PRODUCT_BLOCK: Cloudrunner] </P><p>End.</p>"
                             "[PRODUCT_BLOCK: Unknown]";
    const std::string out = plain_product_sections(html, data);
    // Checked apart from the full text below, so that a leftover marker shows up as such.
    EXPECT_EQ(out.find("PRODUCT_BLOCK"), std::string::npos) << out;
    // A paragraph holding only a marker is replaced whole, since a section may not stand inside
    // it; a marker within text is replaced in place. Names match without regard to case, but the
    // heading keeps the marker's spelling, "pegasus 40". The links are found by position: Pegasus
    // 40 is first in product_names and so gets the first link key. The price literals are split
    // after \xAC because a hex escape would otherwise swallow the digits that follow.
    EXPECT_EQ(out,
              "<p>Intro.</p>\n"
              "<section class=\"quorvane-product\"><h3>Speedcross 6</h3>"
              "<p><strong>8.4/10</strong></p><p><em>The grip &lt;king&gt;</em></p>"
              "<p><strong>Key Specifications</strong></p><ul><li><strong>Brand:</strong> "
              "Salomon</li><li><strong>Category:</strong> Trail shoes</li><li><strong>Drop:"
              "</strong> 10 mm</li><li><strong>Weight:</strong> 300</li></ul>"
              "<p><strong>Pros</strong></p><ul><li>Grip in mud</li></ul>"
              "<p><strong>Cons</strong></p><ul><li>Narrow</li></ul>"
              "<p><strong>Buy at</strong></p><ul>"
              "<li><a href=\"https://amazon.example/dp/1\" target=\"_blank\" rel=\"nofollow "
              "sponsored noopener\">Amazon - \xE2\x82\xAC"
              "1.299,00</a></li>"
              "<li><a href=\"https://bol.example/p/1\" target=\"_blank\" rel=\"nofollow sponsored "
              "noopener\">Bol.com - \xE2\x82\xAC"
              "149,99</a></li></ul></section>\n"
              "<p>Also <section class=\"quorvane-product\"><h3>pegasus 40</h3>"
              "<p><strong>Pros</strong></p><ul><li>Cushioned</li></ul>"
              "<p><strong>Buy at</strong></p><ul><li><a href=\"https://bol.example/p/2\" "
              "target=\"_blank\" rel=\"nofollow sponsored noopener\">Bol.com - \xE2\x82\xAC"
              "89,50</a></li></ul></section> here.</p>\n"
              "<p>End.</p>");
    // Without any product data (an owner's edit of an ordinary article) the markers just go.
    EXPECT_EQ(plain_product_sections("<p>[PRODUCT_BLOCK: X]</p><p>Text</p>", nullptr),
              "<p>Text</p>");
    // Square brackets alone do not make a marker, so this text must come back unchanged even when
    // product data is at hand.
    EXPECT_EQ(plain_product_sections("<p>No markers [here]</p>", data), "<p>No markers [here]</p>");
}

// A site's product section reads in its language, and a price as its locale writes an amount
// of the price's own currency.
TEST(ProductData, APlainSectionFollowsTheSiteLanguageAndThePriceCurrency) {
    // Written by hand in the shape product_data_from_brief gives. The single link key belongs to
    // the single name by position; without product_names the section could not find its shop.
    const Json data = {
        {"product_names", {"Kettle"}},
        {"product_features",
         {{{"product_name", "Kettle"},
           {"key_specs", {{"Litres", "1.7"}}},
           {"pros", {"Quick"}},
           {"cons", {"Loud"}}}}},
        {"affiliate_links",
         {{"8711",
           {{"amazon",
             {{"url", "https://a.example/k"}, {"price", 1299.0}, {"currency", "EUR"}}}}}}}};
    // The no-break space in UTF-8, which some locales put between the amount and the currency
    // sign.
    const std::string nbsp = "\xC2\xA0";
    // The labels are listed in the order specifications, pros, cons and shops; the price is the
    // exact text after the shop's name.
    struct Case {
        SiteLocale locale;
        const char* currency;
        std::vector<std::string> labels;
        std::string price;
    };
    // The amount is 1299.0 in every case. The currency picks only the sign, while the locale picks
    // its place and the separators: euros read €1,299.00 for en-us but 1.299,00 with the sign in
    // front for nl-nl. Spanish writes a four-digit amount without a thousands separator, hence
    // 1299,00. The pound on a German site shows that the sign follows the price and not the
    // country.
    const std::vector<Case> cases = {
        {{"en", "us"},
         "EUR",
         {"Key Specifications", "Pros", "Cons", "Buy at"},
         "\xE2\x82\xAC"
         "1,299.00"},
        {{"en", "us"}, "USD", {"Key Specifications", "Pros", "Cons", "Buy at"}, "$1,299.00"},
        {{"nl", "nl"},
         "EUR",
         {"Belangrijkste specificaties", "Voordelen", "Nadelen", "Koop bij"},
         "\xE2\x82\xAC" + nbsp + "1.299,00"},
        {{"es", "es"},
         "EUR",
         {"Especificaciones clave", "Ventajas", "Desventajas", "Comprar en"},
         "1299,00" + nbsp + "\xE2\x82\xAC"},
        {{"de", "de"},
         "GBP",
         {"Wichtigste Merkmale", "Vorteile", "Nachteile", "Kaufen bei"},
         "1.299,00" + nbsp + "\xC2\xA3"},
        {{"en", "gb"},
         "GBP",
         {"Key Specifications", "Pros", "Cons", "Buy at"},
         "\xC2\xA3"
         "1,299.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.language + " " + c.currency);
        // A copy for each case, so the currency set here does not carry over into the shared data.
        Json priced = data;
        priced["affiliate_links"]["8711"]["amazon"]["currency"] = c.currency;
        const std::string out =
            plain_product_sections("<p>[PRODUCT_BLOCK: Kettle]</p>", priced, c.locale);
        for (const std::string& label : c.labels)
            EXPECT_NE(out.find("<strong>" + label + "</strong>"), std::string::npos) << out;
        // The closing tag is part of the search, so anything extra after the price, such as a
        // second currency sign, would fail the check.
        EXPECT_NE(out.find(">Amazon - " + c.price + "</a>"), std::string::npos) << out;
    }
}

TEST(ProductData, OnlyTheBlogPluginGetsTheMarkers) {
    // The article as the payload builders receive it, with the product data already attached under
    // product_data.
    Json article = {{"id", 5},
                    {"title", "Trail shoes"},
                    {"content", "<p>Best.</p><p>[PRODUCT_BLOCK: Speedcross 6]</p>"},
                    {"article_type", "product"},
                    {"product_data", product_data_from_brief(import_brief_content())}};
    // The plugin draws its own product cards, so its content must arrive with the markers
    // untouched and the products beside it.
    const Json plugin = build_wordpress_payload(Site(), article, "publish", false, std::nullopt);
    EXPECT_EQ(plugin["content"], article["content"]);
    EXPECT_EQ(plugin["product_names"], article["product_data"]["product_names"]);

    // The framework payload has no product cards to rely on, so the marker is already turned into
    // a section in its "body".
    const std::string ingest = json_str_member(build_ingest_payload(article, true), "body");
    EXPECT_EQ(ingest.find("PRODUCT_BLOCK"), std::string::npos) << ingest;
    EXPECT_NE(ingest.find("<h3>Speedcross 6</h3>"), std::string::npos) << ingest;

    // The custom format called "wordpress" is included on purpose: it does not go to the blog
    // plugin, so it needs plain sections like the others.
    for (const char* format : {"standard", "wordpress", "template"}) {
        Site site;
        // The template is set for every format, so the cases differ in the format alone.
        site.settings["custom"] = {{"format", format},
                                   {"payload_template", R"({"html":"{{content}}"})"}};
        auto body = build_custom_payload(article, site, true, "publish");
        ASSERT_TRUE(body.ok()) << body.error();
        const std::string text = json_dump(*body);
        EXPECT_EQ(text.find("PRODUCT_BLOCK"), std::string::npos) << format << " " << text;
        // The piece searched for holds no quotes, because the text is written JSON, where the
        // quotes in the section's class attribute appear escaped.
        EXPECT_NE(text.find("Speedcross 6</h3>"), std::string::npos) << format << " " << text;
    }
}

// Adds a complete product article to the publishing fixture, so the tests below go through the
// database and a real send instead of calling the payload builders directly.
class ReceiverData : public PublishFixture {
protected:
    // A product article of the site in the category "Shoes" and the cluster "Trail running",
    // whose brief holds the import's products.
    ArticleId add_product_article(SiteId site) {
        // The category and the cluster are inserted first because the article refers to them by
        // their new row ids.
        const int64_t category = insert_row(
            *db, "INSERT INTO categories (site_id, name, slug) VALUES (?1,'Shoes','shoes')",
            {site});
        const int64_t cluster = insert_row(
            *db,
            "INSERT INTO clusters (site_id, name, slug) VALUES (?1,'Trail running','trail-run')",
            {site});
        const ArticleId article =
            add_article(site, nullptr, "<p>Best.</p><p>[PRODUCT_BLOCK: Speedcross 6]</p>");
        // The article type matters here: the products of the brief are passed on for a product
        // article.
        run_sql(*db,
                "UPDATE articles SET article_type='product', category_id=?2, cluster_id=?3 WHERE "
                "id=?1",
                {article, category, cluster});
        // Relies on add_article having created a brief for the article. If there were none, this
        // update would match no row and the article would silently have no products.
        run_sql(*db, "UPDATE briefs SET brief_content=?2 WHERE article_id=?1",
                {article, json_dump(import_brief_content())});
        return article;
    }
};

TEST_F(ReceiverData, ThePluginGetsTheCategoryTheClusterAndTheProducts) {
    const std::string route = "/wp-json/quorvane/v1/article";
    const SiteId site = add_site("", route);
    const ArticleId article = add_product_article(site);
    // A success answer with a post id, so the send completes and the test can look at what was
    // posted.
    receiver.on("POST", route, FakeAnswer{201, {}, R"({"success":true,"post_id":9})"});
    auto sent = send_article_to_site(*db, *services, article, {});
    ASSERT_TRUE(sent.ok()) << sent.error();

    // at(0) throws when nothing was sent to the route, which ends the test with an error instead
    // of reading past the end.
    const RecordedRequest post = requests_to(route).at(0);
    // Still signed over the raw bytes, which keep every key in byte order.
    EXPECT_EQ(signature_fault(post, "s3cret"), "");
    const Json payload = Json::parse(post.body);
    // Writing the parsed body again sorts its keys, so equal text means they were sorted when the
    // body was sent and signed.
    EXPECT_EQ(json_dump(payload), post.body);
    EXPECT_EQ(payload["category"], "Shoes");
    EXPECT_EQ(payload["cluster_name"], "Trail running");
    EXPECT_EQ(payload["cluster_slug"], "trail-run");
    // Built by the same function the send relies on. Its rules are checked in the ProductData
    // tests; here only the unchanged arrival of its members counts.
    const Json expected = product_data_from_brief(import_brief_content());
    for (const char* member :
         {"product_names", "product_features", "affiliate_links", "masterfeed_provider"})
        EXPECT_EQ(payload[member], expected[member]) << member;
    // The marker has to survive the whole send, as it tells the plugin where the card belongs.
    EXPECT_NE(json_str_member(payload, "content").find("[PRODUCT_BLOCK: Speedcross 6]"),
              std::string::npos);
}

TEST_F(ReceiverData, AFrameworkSiteGetsAPlainProductSection) {
    const SiteId site = add_site("laravel", "/quorvane/ingest");
    // The same article as in the plugin test, so only the kind of site makes the difference.
    const ArticleId article = add_product_article(site);
    receiver.on("POST", "/quorvane/ingest", FakeAnswer{201, {}, R"({"ok":true,"post_id":3})"});
    auto sent = send_article_to_site(*db, *services, article, {});
    ASSERT_TRUE(sent.ok()) << sent.error();
    const Json body = Json::parse(requests_to("/quorvane/ingest").at(0).body);
    const std::string html = json_str_member(body, "body");
    // The marker must be gone and its section present; checking only the first would also pass if
    // the product had simply been dropped.
    EXPECT_EQ(html.find("PRODUCT_BLOCK"), std::string::npos) << html;
    EXPECT_NE(html.find("<h3>Speedcross 6</h3>"), std::string::npos) << html;
    // The category's name travels as blog_title here, where the plugin's payload calls it
    // category.
    EXPECT_EQ(body["blog_title"], "Shoes");
    EXPECT_EQ(body["cluster"], "trail-run"); // the cluster's slug, by which the site knows it
    // The stored article keeps its marker for a later send to a plugin site.
    EXPECT_NE(json_str_member(article_row(article), "content").find("[PRODUCT_BLOCK:"),
              std::string::npos);
}

} // namespace
} // namespace qv::testing
