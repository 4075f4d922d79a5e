// The product page commands through the dispatcher, with the rows read back.

#include <gtest/gtest.h>

#include <string>

#include "affiliate/affiliate_fixture.h"
#include "products/product_pages.h"

namespace qv::testing {
namespace {

// Each test gets one fresh site, and create supplies a valid request in which a test changes just
// the field it is about.
class ProductPagesTest : public AffiliateTest {
protected:
    // Defaults fill only absent keys, so an empty title given by a test stays empty and reaches
    // the check. siteId is the exception: it is overwritten every time, so a test for another site
    // has to set it after this call.
    Json create(Json args) {
        args["siteId"] = site;
        if (!args.contains("title")) args["title"] = "Beste airfryers";
        if (!args.contains("focusKeyword")) args["focusKeyword"] = "Beste Airfryer";
        if (!args.contains("productNames")) args["productNames"] = {"Philips XL"};
        return args;
    }
    void SetUp() override {
        AffiliateTest::SetUp();
        site = add_site();
    }
    int64_t site = 0;
};

TEST_F(ProductPagesTest, CreatesAPendingProductBriefAndRegistersItsKeyword) {
    // The input mixes padding, a repeat and empty entries. " Philips XL " and "Philips XL" are the
    // same name once trimmed, so four names become two, in the order they were first given.
    const Json id = value("product_page_create",
                          create({{"title", "  Beste airfryers  "},
                                  {"secondaryKeywords", {" heteluchtfriteuse ", ""}},
                                  {"productNames", {" Philips XL ", "Philips XL", "", "Tefal"}}}));
    ASSERT_TRUE(id.is_number_integer());
    const Json brief = rows("SELECT * FROM briefs WHERE id=?1", {id.get<int64_t>()}).at(0);
    EXPECT_EQ(brief["title"], "Beste airfryers");
    EXPECT_EQ(brief["focus_keyword"], "Beste Airfryer");
    EXPECT_EQ(brief["article_type"], "product");
    EXPECT_EQ(brief["content_intent"], "commercial");
    EXPECT_EQ(brief["status"], "pending");
    // Lists are stored as JSON text in the column, so the comparison is with the text and not with
    // an array.
    EXPECT_EQ(brief["secondary_keywords"], R"(["heteluchtfriteuse"])");
    EXPECT_EQ(brief["brief_content"],
              R"({"blog_category_id":null,"product_names":["Philips XL","Tefal"]})");
    EXPECT_TRUE(brief["scheduled_at"].is_string()) << "the site's dates were planned";
    auto keyword = rows("SELECT keyword, type, brief_id FROM keyword_registry");
    ASSERT_EQ(keyword.size(), 1u);
    // The registry holds the keyword in lower case, while the brief keeps the capitals that were
    // typed.
    EXPECT_EQ(keyword[0]["keyword"], "beste airfryer");
    EXPECT_EQ(keyword[0]["brief_id"], id);

    auto listed = value("product_briefs_list", {{"siteId", site}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["site_name"], "Keukenhulp");
    // site + 1 has no row at all. The list answers empty for it instead of failing.
    EXPECT_EQ(value("product_briefs_list", {{"siteId", site + 1}}).size(), 0u);
}

TEST_F(ProductPagesTest, RefusesBadInputWithTheFirstFailingRule) {
    // p0 to p15, one name above the limit of 15.
    std::vector<std::string> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back("p" + std::to_string(i));
    const int64_t other = add_site("Other");
    // The category exists but belongs to the second site, so the check must compare the site and
    // not just look for the id.
    const int64_t foreign = insert_row(
        *db, "INSERT INTO categories (site_id, name, slug) VALUES (?1, 'x', 'x')", {other});
    // Two cases carry two faults each to fix the order of the rules: title before focus keyword,
    // and secondary keywords before product names. The lengths 501 and 256 are one over their
    // limits, and a list of blanks is treated like an empty one because entries are cleaned before
    // they are counted.
    const struct {
        Json args;
        const char* error;
    } cases[] = {
        {create({{"title", "   "}, {"focusKeyword", ""}}),
         "Title is required (max 500 characters)"},
        {create({{"title", std::string(501, 'a')}}), "Title is required (max 500 characters)"},
        {create({{"focusKeyword", std::string(256, 'k')}}),
         "Focus keyword is required (max 255 characters)"},
        {create({{"secondaryKeywords", {std::string(256, 's')}}, {"productNames", Json::array()}}),
         "secondary keywords must be at most 255 characters"},
        {create({{"productNames", sixteen}}), "At most 15 product names"},
        {create({{"productNames", {" ", ""}}}), "Add at least one product name"},
        {create({{"categoryId", foreign}}), "Category not found for this site"},
    };
    for (const auto& c : cases) EXPECT_EQ(error("product_page_create", c.args), c.error);
    Json missing = create({});
    // Set after create, which would otherwise put the valid site back.
    missing["siteId"] = 999;
    EXPECT_EQ(error("product_page_create", missing), "Site not found");
    // None of the refused requests may leave a row behind, so this has to come before the valid
    // request at the end of the test.
    EXPECT_TRUE(rows("SELECT id FROM briefs").empty());

    // Lengths count characters: 500 two-byte letters are a valid title; 16 names with a repeat
    // leave 15.
    sixteen[15] = "p0";
    std::string wide;
    for (int i = 0; i < 500; ++i) wide += "é";
    EXPECT_TRUE(
        call("product_page_create", create({{"title", wide}, {"productNames", sixteen}})).ok);
}

TEST_F(ProductPagesTest, ArticlesCountTheirTrackedOffers) {
    // Offers are counted per network inside each EAN: two under "1", one under "2", and none under
    // "3", whose value is text. That makes the 3 expected further down.
    const int64_t brief = insert_row(
        *db,
        "INSERT INTO briefs (site_id, title, focus_keyword, article_type, brief_content) VALUES "
        "(?1, 'b', 'b', 'product', ?2)",
        {site, R"({"affiliate_links":{"1":{"bolcom":{},"awin":{}},"2":{"cj":{}},"3":"x"}})"});
    insert_row(*db,
               "INSERT INTO articles (site_id, brief_id, title, article_type) VALUES (?1, ?2, "
               "'With', 'product')",
               {site, brief});
    // No brief_id here: an article without a brief must stay in the list with a count of 0, not
    // drop out of it.
    insert_row(*db,
               "INSERT INTO articles (site_id, title, article_type) VALUES (?1, 'Without', "
               "'product')",
               {site});
    // Has no product type, so the list must hold two articles and not three.
    insert_row(*db, "INSERT INTO articles (site_id, title) VALUES (?1, 'Blog post')", {site});
    auto listed = value("product_articles_list", Json::object());
    ASSERT_EQ(listed.size(), 2u);
    // The article inserted later comes first.
    EXPECT_EQ(listed[0]["title"], "Without");
    EXPECT_EQ(listed[0]["tracked_links"], 0);
    EXPECT_EQ(listed[1]["tracked_links"], 3);
    // The count is derived from the brief, but the brief's content itself is not passed on to the
    // caller.
    EXPECT_FALSE(listed[1].contains("brief_content"));
    EXPECT_TRUE(listed[1]["last_checked"].is_null());
    // A brief that became an article leaves the queue.
    insert_row(*db, "UPDATE briefs SET article_id=1 WHERE id=?1", {brief});
    // No siteId is given, so an empty answer means the brief is gone from the whole queue and not
    // just from one site's view.
    EXPECT_TRUE(value("product_briefs_list", Json::object()).empty());
}

TEST(CleanTextList, TrimsDropsRepeatsAndCountsCharacters) {
    // Five entries pass a limit of 3, because the limit applies to what is left: " a " and "a"
    // merge, the empty one goes, and "A" stays since case matters.
    auto cleaned = clean_text_list({" a ", "a", "", "A", "b"}, 3, "product names");
    ASSERT_TRUE(cleaned.ok());
    EXPECT_EQ(*cleaned, (std::vector<std::string>{"a", "A", "b"}));
    // The third argument is the label that opens or closes the error text, which is how one
    // function serves both names and keywords.
    EXPECT_EQ(clean_text_list({"a", "b", "c"}, 2, "secondary keywords").error(),
              "At most 2 secondary keywords");
    std::string long_text;
    // 255 letters of two bytes each are 510 bytes, so a limit counted in bytes would refuse this
    // text. One more plain letter makes 256 characters and is refused.
    for (int i = 0; i < 255; ++i) long_text += "ü";
    EXPECT_TRUE(clean_text_list({long_text}, 1, "x").ok());
    EXPECT_EQ(clean_text_list({long_text + "u"}, 1, "x").error(),
              "x must be at most 255 characters");
}

} // namespace
} // namespace qv::testing
