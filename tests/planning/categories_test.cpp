// The category commands through the bridge: saving with a slug unique per site, listing, and
// importing rows that name their site, all resolved first and then written in one transaction.

#include "planning_commands_fixture.h"

namespace qv::testing {
namespace {

class Categories : public PlanningCommands {
protected:
    void SetUp() override {
        PlanningCommands::SetUp();
        blog = add_site("Blog", "blog.example");
        shop = add_site("Shop", "shop.example");
    }
    std::vector<Json> stored() {
        return rows("SELECT site_id, name, slug, description FROM categories ORDER BY id");
    }
    Json category(int64_t site, const std::string& name, const std::string& slug,
                  const std::string& description = "") {
        return {{"site_id", site}, {"name", name}, {"slug", slug}, {"description", description}};
    }
    Json import(const Json& rows) { return value("import_categories", {{"rows", rows}}); }

    int64_t blog = 0;
    int64_t shop = 0;
};

TEST_F(Categories, SavesATrimmedNameWithItsSlugAndRenamesById) {
    const Json id = value(
        "save_category",
        {{"category",
          {{"site_id", blog}, {"name", "  Garden Tools\t"}, {"description", "Spades and rakes"}}}});
    ASSERT_TRUE(id.is_number_integer());
    EXPECT_EQ(stored(), (std::vector<Json>{
                            category(blog, "Garden Tools", "garden-tools", "Spades and rakes")}));

    // An update renames; the site stays, also when another is sent.
    EXPECT_EQ(value("save_category",
                    {{"category", {{"id", id}, {"site_id", shop}, {"name", "Café Gear"}}}}),
              id);
    EXPECT_EQ(stored(), (std::vector<Json>{category(blog, "Café Gear", "cafe-gear")}));
    // An update of an id that no row has answers that id.
    EXPECT_EQ(value("save_category", {{"category", {{"id", 999}, {"name", "Nothing"}}}}), 999);
    EXPECT_EQ(stored().size(), 1u);
    // Category commands leave the reloading to their views.
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(Categories, SaveRefusalsNameTheirCause) {
    value("save_category", {{"category", {{"site_id", blog}, {"name", "Garden Tools"}}}});
    const Json kitchen =
        value("save_category", {{"category", {{"site_id", blog}, {"name", "Kitchen"}}}});
    struct Case {
        const char* name;
        Json category;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a blank name", {{"site_id", blog}, {"name", " \t "}}, "Name is required"},
        {"no name", {{"site_id", blog}}, "Name is required"},
        {"a name that is no text", {{"site_id", blog}, {"name", 5}}, "Name is required"},
        {"the same slug on the site",
         {{"site_id", blog}, {"name", "garden-tools"}},
         "A category with that name exists"},
        {"a rename to a slug the site has",
         {{"id", kitchen}, {"name", "GARDEN tools"}},
         "A category with that name exists"},
        // Only a taken slug is reported as one; other failures keep the database's words.
        {"no site", {{"name", "Herbs"}}, "NOT NULL constraint failed: categories.site_id"},
        {"a site that does not exist",
         {{"site_id", shop + 40}, {"name", "Herbs"}},
         "FOREIGN KEY constraint failed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error("save_category", {{"category", c.category}}), c.error) << c.name;
    EXPECT_EQ(stored(), (std::vector<Json>{category(blog, "Garden Tools", "garden-tools"),
                                           category(blog, "Kitchen", "kitchen")}));
    // Another site may have the same slug.
    EXPECT_TRUE(
        value("save_category", {{"category", {{"site_id", shop}, {"name", "Garden tools"}}}})
            .is_number_integer());
}

TEST_F(Categories, ListsBySiteNameThenCategoryNameWithTopicCounts) {
    const int64_t zebra =
        sql("INSERT INTO categories (site_id, name, slug) VALUES (?1, 'Zebra', 'zebra')", {blog});
    const int64_t apple =
        sql("INSERT INTO categories (site_id, name, slug) VALUES (?1, 'Apple', 'apple')", {shop});
    const int64_t mango =
        sql("INSERT INTO categories (site_id, name, slug) VALUES (?1, 'Mango', 'mango')", {blog});
    for (int i = 0; i < 2; ++i)
        sql("INSERT INTO topics (site_id, name, category_id) VALUES (?1, 't', ?2)", {blog, zebra});

    const Json all = value("list_categories", {{"siteId", nullptr}});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["id"], mango);
    EXPECT_EQ(all[0]["site_name"], "Blog");
    EXPECT_EQ(all[0]["topic_count"], 0);
    EXPECT_EQ(all[1]["id"], zebra);
    EXPECT_EQ(all[1]["topic_count"], 2);
    EXPECT_EQ(all[2]["id"], apple);
    EXPECT_EQ(all[2]["site_name"], "Shop");
    EXPECT_EQ(value("list_categories", {{"siteId", shop}}).size(), 1u);

    EXPECT_EQ(value("delete_category", {{"id", zebra}}), Json());
    EXPECT_EQ(value("list_categories", {{"siteId", blog}}).size(), 1u);
    // The topics keep the id of the category that is gone.
    EXPECT_EQ(number("SELECT COUNT(*) FROM topics WHERE category_id=?1", {zebra}), 2);
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(Categories, AnImportCountsImportedAndSkippedRows) {
    const Json answer = import(Json::array({
        {{"site_name", "Blog"}, {"name", " Garden Tools "}, {"description", "Spades"}},
        {{"site_name", "SHOP.Example"}, {"name", "Kettles"}},
        {{"site_name", "blog"}, {"name", "garden tools"}, {"description", "again"}},
        {{"site_name", "shop"}, {"name", "Café"}, {"description", "Beans"}},
    }));
    EXPECT_EQ(answer, "3 imported, 1 skipped");
    EXPECT_EQ(stored(), (std::vector<Json>{category(blog, "Garden Tools", "garden-tools", "Spades"),
                                           category(shop, "Kettles", "kettles"),
                                           category(shop, "Café", "cafe", "Beans")}));

    // Blank names and slugs the site has already are skipped; nothing is an error.
    EXPECT_EQ(import(Json::array({
                  {{"site_name", "Blog"}, {"name", "  "}},
                  {{"site_name", "Blog"}},
                  {{"site_name", "Shop"}, {"name", "kettles"}},
                  {{"site_name", "Blog"}, {"name", "Kettles"}},
              })),
              "1 imported, 3 skipped");
    EXPECT_EQ(import(Json::array()), "0 imported, 0 skipped");
    EXPECT_EQ(app.data_changed(), 0);
}

TEST_F(Categories, AnImportRowNamingNoSiteWritesNothingAtAll) {
    const std::string answer =
        error("import_categories",
              {{"rows", Json::array({{{"site_name", "Blog"}, {"name", "Tools"}},
                                     {{"site_name", "Shop"}, {"name", "Beans"}},
                                     {{"site_name", "nowhere.example"}, {"name", "Lost"}}})}});
    EXPECT_EQ(answer, "Unknown site: nowhere.example");
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(error("import_categories", {{"rows", Json::array({{{"name", "Lost"}}})}}),
              "Unknown site: ");
    EXPECT_TRUE(stored().empty());
}

TEST_F(Categories, SitesMatchByNameOrDomainIgnoringOnlyAsciiCase) {
    const int64_t school = add_site("école", "école.example");
    // The first site in id order whose name or domain matches wins.
    const int64_t early = add_site("Early", "x.test");
    add_site("x.test", "late.example");
    add_site("No domain yet", "");
    struct Case {
        std::string site_name;
        std::optional<int64_t> site;
    };
    const std::vector<Case> cases = {
        {"Blog", blog},
        {"bLOG", blog},
        {"BLOG.EXAMPLE", blog},
        {"école", school},
        {"éCOLE.EXAMPLE", school},
        {"x.test", early},
        {"ÉCOLE", std::nullopt},
        {" Blog", std::nullopt},
        {"blog.example/", std::nullopt},
        // Not the first site without a domain.
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        run_sql(*db, "DELETE FROM categories");
        const Reply reply =
            call("import_categories",
                 {{"rows", Json::array({{{"site_name", c.site_name}, {"name", "Tools"}}})}});
        if (c.site) {
            EXPECT_EQ(reply.body, "1 imported, 0 skipped") << c.site_name;
            EXPECT_EQ(number("SELECT site_id FROM categories"), *c.site) << c.site_name;
        } else {
            EXPECT_EQ(reply.body, "Unknown site: " + c.site_name) << c.site_name;
            EXPECT_TRUE(stored().empty()) << c.site_name;
        }
    }
}

TEST_F(Categories, AWriteFailureOtherThanATakenSlugRollsTheWholeImportBack) {
    // A write that the database refuses for a reason of its own, halfway through the rows.
    run_sql(*db, "CREATE TRIGGER refuse_boom BEFORE INSERT ON categories WHEN NEW.name='Boom' "
                 "BEGIN SELECT RAISE(ABORT, 'disk is on fire'); END");
    const std::string answer = error(
        "import_categories", {{"rows", Json::array({{{"site_name", "Blog"}, {"name", "Tools"}},
                                                    {{"site_name", "Shop"}, {"name", "Boom"}},
                                                    {{"site_name", "Shop"}, {"name", "Beans"}}})}});
    EXPECT_EQ(answer, "disk is on fire");
    EXPECT_TRUE(stored().empty());
    // The connection is usable afterwards: no transaction was left open.
    EXPECT_EQ(import(Json::array({{{"site_name", "Blog"}, {"name", "Tools"}}})),
              "1 imported, 0 skipped");
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Categories, RowsMustBeAList) {
    EXPECT_EQ(error("import_categories", Json::object()),
              "command import_categories missing required key rows");
    EXPECT_TRUE(error("import_categories", {{"rows", "Blog;Tools"}})
                    .starts_with("invalid args `rows` for command `import_categories`: "));
}

} // namespace
} // namespace qv::testing
