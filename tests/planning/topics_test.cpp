// The topic and cluster commands through the bridge: saving a topic (its stored texts, the
// category carried down to its briefs and articles), reading, listing with counts, deleting, and
// opening a cluster with its pillar brief first.

#include "planning_commands_fixture.h"

namespace qv::testing {
namespace {

// Gives the tests one site of their own and two ways to the data: save and topic_row go through
// the bridge commands under test, while brief_of writes rows by SQL, so a test can plant a brief
// with any status or type it needs.
class Topics : public PlanningCommands {
protected:
    // GoogleTest calls just this override, so the base set-up has to be called by hand, and before
    // add_site, which belongs to the inherited part.
    void SetUp() override {
        PlanningCommands::SetUp();
        site = add_site("Blog", "blog.example");
    }
    // Reads through get_topic rather than by SQL, so the assertions see a row the way the command
    // answers it, with keywords and cluster_ideas still as JSON text.
    Json topic_row(int64_t id) { return value("get_topic", {{"id", id}}); }
    // Creates a topic when the members hold no id and updates that topic when they do. An answer
    // that is not an integer becomes -1, which no real id equals, so a refused save shows up as a
    // failed comparison instead of an exception from get.
    int64_t save(const Json& topic) {
        const Json id = value("save_topic", {{"topic", topic}});
        return id.is_number_integer() ? id.get<int64_t>() : -1;
    }
    // Returns the value the tests then use as the new brief's id. A cluster of nullopt makes a
    // brief that belongs to a topic but to no cluster.
    int64_t brief_of(int64_t topic, std::optional<int64_t> cluster, const std::string& title,
                     const std::string& status = "pending", const std::string& type = "cluster") {
        // The title is bound once as ?4 and used twice, as title and as focus keyword. The fixed
        // document with its "angle" member lets a test tell a member added to the document from a
        // document written anew.
        return sql("INSERT INTO briefs (site_id, topic_id, cluster_id, title, focus_keyword, "
                   "status, article_type, brief_content) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, "
                   "'{\"angle\":\"x\"}')",
                   {site, topic, cluster, title, status, type});
    }

    // GoogleTest builds a new fixture object for each test, so this starts at 0 and is filled in
    // by SetUp; an id kept from another test would mean nothing here.
    int64_t site = 0;
};

// Sends more than a new topic may set: status, template_id and content_suggestions go in with
// values that differ from their defaults, so the assertions further down can tell an ignored
// member from a stored one.
TEST_F(Topics, ANewTopicStoresItsMembersAndAnswersItsId) {
    const int64_t id = save({{"site_id", site},
                             {"name", "Coffee grinders"},
                             {"description", "Burr and blade"},
                             {"writing_instructions", "Short sentences."},
                             {"keywords", {"burr grinder", "hand grinder"}},
                             {"cluster_ideas", {{{"title", "Burrs"}}}},
                             {"cluster_min", 4},
                             {"cluster_max", 9},
                             {"strategic_intent", "money"},
                             {"category_id", 12},
                             {"status", "generated"},
                             {"template_id", 3},
                             {"content_suggestions", "[1]"}});
    // Stops the test here when the save was refused (-1), because everything below reads the row
    // by this id.
    ASSERT_GT(id, 0);
    // One save gives one change notice. The site added in SetUp does not count towards it.
    EXPECT_EQ(app.data_changed(), 1);
    const Json row = topic_row(id);
    EXPECT_EQ(row["site_id"], site);
    EXPECT_EQ(row["name"], "Coffee grinders");
    EXPECT_EQ(row["description"], "Burr and blade");
    EXPECT_EQ(row["writing_instructions"], "Short sentences.");
    // The list comes back as compact JSON text, not as an array, so the comparison is with a
    // string and a change in spacing would fail it.
    EXPECT_EQ(row["keywords"], R"(["burr grinder","hand grinder"])");
    EXPECT_EQ(row["cluster_ideas"], R"([{"title":"Burrs"}])");
    EXPECT_EQ(row["cluster_min"], 4);
    EXPECT_EQ(row["cluster_max"], 9);
    EXPECT_EQ(row["strategic_intent"], "money");
    EXPECT_EQ(row["category_id"], 12);
    // What the planning work owns is not the editor's to set.
    EXPECT_EQ(row["status"], "pending");
    EXPECT_TRUE(row["template_id"].is_null());
    EXPECT_EQ(row["content_suggestions"], "[]");
    // These three were not sent at all, so they show what a new row starts with: no error, no
    // expansions and an empty plan object.
    EXPECT_TRUE(row["error"].is_null());
    EXPECT_EQ(row["expansion_count"], 0);
    EXPECT_EQ(row["cluster_plan"], "{}");
}

// A member of the wrong kind does not make the save fail; the topic is stored with a default in
// that column. A change that starts refusing such input would turn the ids here into -1 and break
// the reads.
TEST_F(Topics, MembersOfTheWrongKindAreStoredAsTheirDefaults) {
    struct Case {
        const char* name;
        Json members;
        // The column to read back, which in this table has the same name as the member that was
        // sent.
        const char* column;
        Json stored;
    };
    // A nullptr in the stored place is a JSON null. So 5.5 is not rounded to 5 or 6, "8" is not
    // read as the number 8, and true does not become category 1. The intent is checked for being a
    // text, not against a list: 5 falls back to "traffic", while "brand" is kept.
    const std::vector<Case> cases = {
        {"no keywords is the text null", Json::object(), "keywords", "null"},
        {"no cluster ideas is the text null", Json::object(), "cluster_ideas", "null"},
        {"keywords as a text keep their JSON text", {{"keywords", "a, b"}}, "keywords", "\"a, b\""},
        {"a strategic intent that is no text",
         {{"strategic_intent", 5}},
         "strategic_intent",
         "traffic"},
        {"any text is kept as the intent",
         {{"strategic_intent", "brand"}},
         "strategic_intent",
         "brand"},
        {"a fractional size", {{"cluster_min", 5.5}}, "cluster_min", nullptr},
        {"a size as digits", {{"cluster_max", "8"}}, "cluster_max", nullptr},
        {"a category as a boolean", {{"category_id", true}}, "category_id", nullptr},
        {"a description that is no text", {{"description", 3}}, "description", ""},
    };
    for (const Case& c : cases) {
        // Works on a copy, since the case is const, and adds the two members without which the
        // save would be refused. The case name doubles as the topic's name, and no case sends a
        // name of its own.
        Json topic = c.members;
        topic["site_id"] = site;
        topic["name"] = c.name;
        const int64_t id = save(topic);
        EXPECT_EQ(topic_row(id)[c.column], c.stored) << c.name;
    }
}

// Covers the two refusals of a new topic: a missing name, and a site that is absent or unknown.
// Both give the same "Site not found", so a caller cannot tell an omitted site from a wrong id.
TEST_F(Topics, ATopicWithoutNameOrSiteIsRefusedWithTheOwnersSentence) {
    EXPECT_EQ(error("save_topic", {{"topic", {{"site_id", site}}}}), "Give the topic a name.");
    EXPECT_EQ(error("save_topic", {{"topic", {{"name", "Orphan"}}}}), "Site not found");
    EXPECT_EQ(error("save_topic", {{"topic", {{"name", "Nowhere"}, {"site_id", site + 50}}}}),
              "Site not found");
    // Checked after all three refusals together: none of them may leave a row behind or announce a
    // change.
    EXPECT_EQ(number("SELECT COUNT(*) FROM topics"), 0);
    EXPECT_EQ(app.data_changed(), 0);
    // Without the topic key the sentence is a different one, about the command's arguments and not
    // about the topic's content.
    EXPECT_EQ(error("save_topic", Json::object()), "command save_topic missing required key topic");
}

// Follows one category through two changes, 7 to 9 and then 9 to null, with a second topic beside
// it whose brief and article must stay untouched.
TEST_F(Topics, SavingATopicCarriesItsCategoryDownToItsBriefsAndArticles) {
    const int64_t topic = save({{"site_id", site}, {"name", "Grinders"}, {"category_id", 7}});
    const int64_t other = save({{"site_id", site}, {"name", "Kettles"}, {"category_id", 3}});
    const int64_t mine = brief_of(topic, std::nullopt, "Burr grinders");
    const int64_t theirs = brief_of(other, std::nullopt, "Gooseneck kettles");
    // The article names no topic. Its brief_id is the one link, so the category has to travel from
    // topic to brief to article.
    const int64_t article =
        sql("INSERT INTO articles (site_id, brief_id, title, category_id) VALUES (?1, ?2, 'A', 7)",
            {site, mine});
    const int64_t other_article =
        sql("INSERT INTO articles (site_id, brief_id, title, category_id) VALUES (?1, ?2, 'B', 3)",
            {site, theirs});
    // A real second site, so that the unchanged site_id below cannot be explained by an unknown id
    // being turned down.
    const int64_t other_site = add_site("Shop");

    // The site never changes on an update, and the status stays the planning work's.
    EXPECT_EQ(save({{"id", topic},
                    {"site_id", other_site},
                    {"name", "Coffee grinders"},
                    {"keywords", {"burr"}},
                    {"category_id", 9},
                    {"status", "generated"}}),
              topic);
    const Json row = topic_row(topic);
    EXPECT_EQ(row["site_id"], site);
    EXPECT_EQ(row["name"], "Coffee grinders");
    EXPECT_EQ(row["keywords"], R"(["burr"])");
    EXPECT_EQ(row["status"], "pending");
    // Parses the stored text before comparing, so the order of members and the spacing that the
    // update writes do not matter.
    auto brief_content = [&](int64_t id) {
        return Json::parse(
            rows("SELECT brief_content FROM briefs WHERE id=?1", {id})[0]["brief_content"]
                .get<std::string>());
    };
    auto article_category = [&](int64_t id) {
        return rows("SELECT category_id FROM articles WHERE id=?1", {id})[0]["category_id"];
    };
    // The category is merged into the document: "angle" survives and blog_category_id appears
    // beside it. Replacing the whole document would lose what the planning stored there.
    EXPECT_EQ(brief_content(mine), (Json{{"angle", "x"}, {"blog_category_id", 9}}));
    EXPECT_EQ(article_category(article), 9);
    EXPECT_EQ(brief_content(theirs), (Json{{"angle", "x"}}));
    EXPECT_EQ(article_category(other_article), 3);

    // Without a category the briefs get a JSON null and the articles lose theirs.
    save({{"id", topic}, {"name", "Coffee grinders"}, {"category_id", nullptr}});
    // This compares a member that is present and null, which is not equal to a document without
    // the member. The save before it sent no site_id, so a site is required for a new topic but
    // not for an update.
    EXPECT_EQ(brief_content(mine), (Json{{"angle", "x"}, {"blog_category_id", nullptr}}));
    EXPECT_TRUE(article_category(article).is_null());
    EXPECT_TRUE(topic_row(topic)["category_id"].is_null());
    // Four saves make four notices: two new topics, the change to 9 and the change to null. The
    // rows inserted by SQL and the added site give none.
    EXPECT_EQ(app.data_changed(), 4);
}

// The site and name are valid here, so nothing but the id is wrong. The answer repeats the id even
// though no row was touched, which is why the count and get_topic are asked as well: the answer
// alone does not prove that the topic exists.
TEST_F(Topics, SavingAnIdThatNoTopicHasAnswersThatIdAndCreatesNothing) {
    EXPECT_EQ(save({{"id", 4242}, {"name", "Ghost"}, {"site_id", site}}), 4242);
    EXPECT_EQ(number("SELECT COUNT(*) FROM topics"), 0);
    EXPECT_EQ(error("get_topic", {{"id", 4242}}), "Topic not found");
}

// The two topics differ in site, category and brief statuses, so a join or count that mixed them
// up would show in at least one column.
TEST_F(Topics, ListsNewestFirstWithCountsSiteAndCategoryNames) {
    const int64_t shop = add_site("Shop");
    const int64_t category =
        sql("INSERT INTO categories (site_id, name, slug) VALUES (?1, 'Gear', 'gear')", {site});
    const int64_t first =
        save({{"site_id", site}, {"name", "Grinders"}, {"category_id", category}});
    const int64_t second = save({{"site_id", shop}, {"name", "Kettles"}});
    brief_of(first, std::nullopt, "a", "published");
    brief_of(first, std::nullopt, "b", "pending");
    brief_of(first, std::nullopt, "c", "published");
    brief_of(second, std::nullopt, "d", "approved");

    // A null siteId asks for all sites. Leaving the key out means the same, as the call with an
    // empty object shows further on.
    const Json all = value("list_topics", {{"siteId", nullptr}});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], second);
    EXPECT_EQ(all[0]["site_name"], "Shop");
    // The brief count takes any status, the published count just "published". Kettles has one
    // approved brief, so 1 and 0; Grinders has published, pending and published, so 3 and 2.
    EXPECT_EQ(all[0]["brief_count"], 1);
    EXPECT_EQ(all[0]["published_count"], 0);
    EXPECT_TRUE(all[0]["category_name"].is_null());
    EXPECT_EQ(all[1]["id"], first);
    EXPECT_EQ(all[1]["site_name"], "Blog");
    EXPECT_EQ(all[1]["brief_count"], 3);
    EXPECT_EQ(all[1]["published_count"], 2);
    EXPECT_EQ(all[1]["category_name"], "Gear");
    // No intent was sent for this topic, so the list shows the default.
    EXPECT_EQ(all[1]["strategic_intent"], "traffic");

    const Json blog = value("list_topics", {{"siteId", site}});
    ASSERT_EQ(blog.size(), 1u);
    EXPECT_EQ(blog[0]["id"], first);
    EXPECT_EQ(value("list_topics", Json::object()).size(), 2u);

    // A deleted category leaves its id behind; the list reads its name as null.
    EXPECT_EQ(value("delete_category", {{"id", category}}), Json());
    const Json after = value("list_topics", {{"siteId", site}});
    // The topic must stay in the list although its category is gone; a join that demands a
    // matching category would drop the row.
    EXPECT_EQ(after[0]["category_id"], category);
    EXPECT_TRUE(after[0]["category_name"].is_null());
}

// Deleting does not cascade, yet the two kinds of leftover differ: the cluster is listed with a
// null topic, while the brief row keeps the id of the topic that no longer exists.
TEST_F(Topics, DeletingATopicLeavesItsClustersAndBriefsInPlace) {
    const int64_t topic = save({{"site_id", site}, {"name", "Grinders"}});
    const int64_t cluster = sql("INSERT INTO clusters (site_id, topic_id, name, slug) VALUES "
                                "(?1, ?2, 'Grinders', 'grinders')",
                                {site, topic});
    const int64_t brief = brief_of(topic, cluster, "Burr grinders");
    // Taken after the set-up, so the comparison below measures the delete alone whatever the save
    // above added.
    const int before = app.data_changed();

    EXPECT_EQ(value("delete_topic", {{"id", topic}}), Json());
    EXPECT_EQ(app.data_changed(), before + 1);
    EXPECT_EQ(error("get_topic", {{"id", topic}}), "Topic not found");
    const Json clusters = value("list_clusters", {{"siteId", site}});
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_TRUE(clusters[0]["topic_id"].is_null());
    EXPECT_EQ(clusters[0]["brief_count"], 1);
    // Read by SQL to see the raw columns. Code that follows a brief's topic_id must therefore cope
    // with finding no topic.
    const Json kept = rows("SELECT topic_id, cluster_id FROM briefs WHERE id=?1", {brief})[0];
    EXPECT_EQ(kept["topic_id"], topic);
    EXPECT_EQ(kept["cluster_id"], cluster);
    // A missing id is no error.
    EXPECT_EQ(value("delete_topic", {{"id", topic}}), Json());
}

// Sets up briefs and articles with overlapping statuses, because the two counts of a cluster come
// from different tables.
TEST_F(Topics, ClusterCountsAreBriefsByClusterAndPublishedOrScheduledArticles) {
    const int64_t shop = add_site("Shop");
    const int64_t topic = save({{"site_id", site}, {"name", "Grinders"}});
    const int64_t cluster = sql("INSERT INTO clusters (site_id, topic_id, name, slug) VALUES "
                                "(?1, ?2, 'Grinders', 'grinders')",
                                {site, topic});
    // A cluster with no topic, briefs or articles: it must still be listed, with counts of 0
    // rather than null.
    const int64_t empty =
        sql("INSERT INTO clusters (site_id, name, slug) VALUES (?1, 'Kettles', 'kettles')", {shop});
    for (const char* status : {"published", "pending", "published"})
        brief_of(topic, cluster, "b", status);
    // Published briefs are not what a cluster counts: its articles are, by their own cluster.
    for (const char* status : {"published", "scheduled", "draft", "wp_draft"})
        sql("INSERT INTO articles (site_id, cluster_id, title, status) VALUES (?1, ?2, 'a', ?3)",
            {site, cluster, status});
    // A published article of the same site but without a cluster, which must not add to any
    // cluster's count.
    sql("INSERT INTO articles (site_id, title, status) VALUES (?1, 'no cluster', 'published')",
        {site});

    const Json all = value("list_clusters", {{"siteId", nullptr}});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], empty);
    EXPECT_EQ(all[0]["site_name"], "Shop");
    EXPECT_EQ(all[0]["brief_count"], 0);
    EXPECT_EQ(all[0]["published_count"], 0);
    EXPECT_EQ(all[1]["id"], cluster);
    EXPECT_EQ(all[1]["site_name"], "Blog");
    EXPECT_EQ(all[1]["slug"], "grinders");
    EXPECT_EQ(all[1]["brief_count"], 3);
    // Of the four articles in the cluster, published and scheduled count, while draft and wp_draft
    // do not: 2.
    EXPECT_EQ(all[1]["published_count"], 2);
    EXPECT_EQ(value("list_clusters", {{"siteId", shop}}).size(), 1u);
}

// The pillar is inserted last and so has the highest id. Sorting by id alone would put it third,
// which makes its first place proof that the article type goes before the id.
TEST_F(Topics, AClusterOpensWithItsPillarBriefFirstThenTheOthersById) {
    const int64_t topic = save({{"site_id", site}, {"name", "Grinders"}});
    const int64_t cluster = sql("INSERT INTO clusters (site_id, topic_id, name, slug, "
                                "description) VALUES (?1, ?2, 'Grinders', 'grinders', 'All')",
                                {site, topic});
    const int64_t b1 = brief_of(topic, cluster, "Hand grinders");
    // Another status and another type, neither of which may move this brief: it stays behind b1
    // because its id is higher.
    const int64_t b2 = brief_of(topic, cluster, "Blade grinders", "published", "informational");
    const int64_t pillar = brief_of(topic, cluster, "Grinders: the guide", "pending", "pillar");
    brief_of(topic, std::nullopt, "Outside the cluster");

    const Json opened = value("get_cluster", {{"id", cluster}});
    EXPECT_EQ(opened["cluster"]["id"], cluster);
    EXPECT_EQ(opened["cluster"]["name"], "Grinders");
    EXPECT_EQ(opened["cluster"]["site_id"], site);
    EXPECT_EQ(opened["cluster"]["description"], "All");
    const Json& briefs = opened["briefs"];
    // Three and not four: the brief of the same topic that has no cluster is left out.
    ASSERT_EQ(briefs.size(), 3u);
    EXPECT_EQ(briefs[0]["id"], pillar);
    EXPECT_EQ(briefs[1]["id"], b1);
    EXPECT_EQ(briefs[2]["id"], b2);
    // The brief document stays the stored text.
    EXPECT_EQ(briefs[0]["brief_content"], R"({"angle":"x"})");
    // Compares the full set of members, so a column added to or dropped from the answer fails
    // here. The expected names stand in alphabetical order, and topic_id and cluster_id are not
    // among them.
    std::vector<std::string> members;
    for (const auto& [key, _] : briefs[0].items()) members.push_back(key);
    EXPECT_EQ(members,
              (std::vector<std::string>{"article_id", "article_type", "brief_content",
                                        "content_intent", "focus_keyword", "id", "scheduled_at",
                                        "status", "template_id", "title"}));

    EXPECT_EQ(error("get_cluster", {{"id", cluster + 9}}), "Cluster not found");
    // An id sent as text is not converted, even when it holds digits. It is refused as an argument
    // of the wrong type, with a different sentence from that of an unknown cluster.
    EXPECT_EQ(error("get_cluster", {{"id", "1"}}),
              "invalid args `id` for command `get_cluster`: invalid type: string \"1\", expected "
              "i64");
}

} // namespace
} // namespace qv::testing
