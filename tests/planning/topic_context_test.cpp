// The planning context of a topic: the article-count range from the topic, the site and the
// keywords; the fields copied from the topic and site rows; the keys; the exclusion block; and
// the four ways the load fails.

#include "planning/topic_context.h"

#include <algorithm>

#include "planning/keyword_registry.h"
#include "planning/topic_fixture.h"

namespace qv::testing {
namespace {

class TopicContextTest : public TopicTest {
protected:
    TopicContextTest() { set("anthropic_api_key", "sk-ant"); }

    int64_t topic_with(SiteId site, const SqlValue& cluster_min, const SqlValue& cluster_max,
                       const std::string& keywords, const std::string& ideas) {
        return insert_row(*db,
                          "INSERT INTO topics (site_id, name, cluster_min, cluster_max, keywords, "
                          "cluster_ideas) VALUES (?1, 'Camping', ?2, ?3, ?4, ?5)",
                          {site, cluster_min, cluster_max, keywords, ideas});
    }
};

std::string words(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back("keyword " + std::to_string(i));
    return list.dump();
}

TEST_F(TopicContextTest, TheArticleRangeComesFromTheTopicThenTheSiteThenTheKeywordCount) {
    struct Case {
        std::string name;
        SqlValue cluster_min, cluster_max;
        Json cluster_size; // null: the site sets none
        std::string keywords, ideas;
        int64_t min, max;
    };
    const Json site_six = {{"min_articles", 6}};
    const std::vector<Case> cases = {
        {"topic min only", 3, nullptr, site_six, "[]", "[]", 3, 8},
        {"topic max only", nullptr, 10, site_six, "[]", "[]", 5, 10},
        {"topic bounds as they are", 0, -1, nullptr, "[]", "[]", 0, -1},
        {"site zeros fall through", nullptr, nullptr,
         Json{{"min_articles", 0}, {"max_articles", 0}}, words(12), "[]", 8, 14},
        {"site max only", nullptr, nullptr, Json{{"max_articles", 12}}, "[]", "[]", 5, 12},
        {"site min only", nullptr, nullptr, site_six, "[]", "[]", 6, 8},
        {"site min and max", nullptr, nullptr, Json{{"min_articles", 6}, {"max_articles", 9}}, "[]",
         "[]", 6, 9},
        {"site fraction does not count", nullptr, nullptr, Json{{"min_articles", 6.5}}, "[]", "[]",
         4, 7},
        {"site negative does not count", nullptr, nullptr, Json{{"max_articles", -3}}, words(7),
         "[]", 6, 10},
        {"6 keywords", nullptr, nullptr, nullptr, words(6), "[]", 4, 7},
        {"7 keywords", nullptr, nullptr, nullptr, words(7), "[]", 6, 10},
        {"11 keywords", nullptr, nullptr, nullptr, words(11), "[]", 6, 10},
        {"19 keywords", nullptr, nullptr, nullptr, words(19), "[]", 8, 14},
        {"20 keywords", nullptr, nullptr, nullptr, words(20), "[]", 12, 18},
        {"ideas raise the range", nullptr, nullptr, nullptr, words(12), words(15), 15, 18},
        {"few ideas change nothing", nullptr, nullptr, nullptr, words(3), words(2), 4, 7},
        {"ideas raise the topic's own bounds", 2, 4, nullptr, "[]", words(3), 3, 6},
        {"keywords that are not JSON", nullptr, nullptr, nullptr, "tent, stove", "[]", 4, 7},
        {"only string keywords count", nullptr, nullptr, nullptr,
         R"(["a", 1, "b", null, "c", "d", "e", "f", "g"])", "[]", 6, 10},
    };
    for (const auto& c : cases) {
        Json settings = Json::object();
        if (!c.cluster_size.is_null()) settings["cluster_size"] = c.cluster_size;
        const SiteId site = site_with(settings);
        const int64_t topic = topic_with(site, c.cluster_min, c.cluster_max, c.keywords, c.ideas);
        auto context = load_topic_context(*db, topic);
        ASSERT_TRUE(context.ok()) << c.name << ": " << context.error();
        EXPECT_EQ(context->min_articles, c.min) << c.name;
        EXPECT_EQ(context->max_articles, c.max) << c.name;
    }
}

TEST_F(TopicContextTest, FieldsComeFromTheTopicAndSiteRowsWithTheirDefaults) {
    const SiteId site = site_with(
        {{"search_intents", {"practical", 3, "comparison"}}, {"overlap_mode", "off"}}, "de");
    sql("UPDATE sites SET country='at' WHERE id=?1", {site});
    const int64_t topic = insert_row(
        *db,
        "INSERT INTO topics (site_id, name, description, writing_instructions, keywords, "
        "cluster_ideas, strategic_intent, category_id) VALUES (?1, 'Zelten', 'Alles', 'Du-Form', "
        "'[\"zelt\",\"schlafsack\"]', '[\"Zelt aufbauen\"]', 'money', 4)",
        {site});

    auto context = load_topic_context(*db, topic);
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_EQ(context->name, "Zelten");
    EXPECT_EQ(context->description, "Alles");
    EXPECT_EQ(context->writing_instructions, "Du-Form");
    EXPECT_EQ(context->keywords, (std::vector<std::string>{"zelt", "schlafsack"}));
    EXPECT_EQ(context->cluster_ideas, (std::vector<std::string>{"Zelt aufbauen"}));
    EXPECT_EQ(context->search_intents, (std::vector<std::string>{"practical", "comparison"}));
    EXPECT_EQ(context->strategic_intent, "money");
    EXPECT_EQ(context->language, "de");
    EXPECT_EQ(context->country, "at");
    EXPECT_EQ(context->site_id, site);
    EXPECT_EQ(context->topic_id, topic);
    EXPECT_EQ(context->topic.category_id, 4);
    EXPECT_EQ(context->site.domain, "site.test");
    EXPECT_EQ(context->model_provider.provider, "anthropic");
    EXPECT_EQ(context->model_provider.api_key, "sk-ant");
    EXPECT_FALSE(context->serper_key);       // neither the site nor the settings have one
    EXPECT_EQ(context->exclusion_block, ""); // nothing registered, overlap off

    // Settings that are no JSON give every settings-derived default.
    sql("UPDATE sites SET settings='{oops' WHERE id=?1", {site});
    auto plain = load_topic_context(*db, topic);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_TRUE(plain->search_intents.empty());
}

TEST_F(TopicContextTest, TheSearchResultsKeyIsTheSitesOwnElseTheGlobalSetting) {
    const SiteId own = site_with({});
    const SiteId without = site_with({});
    sql("UPDATE sites SET serper_api_key=?1 WHERE id=?2", {db->secrets().seal("site-key"), own});
    const int64_t own_topic = topic_on(own);
    const int64_t other_topic = topic_on(without);

    EXPECT_FALSE(load_topic_context(*db, other_topic)->serper_key);
    set("serper_api_key", "global-key");
    EXPECT_EQ(load_topic_context(*db, own_topic)->serper_key, "site-key");
    EXPECT_EQ(load_topic_context(*db, other_topic)->serper_key, "global-key");
}

TEST_F(TopicContextTest, TheLoadFailsOnlyForAMissingTopicSiteOrProviderKey) {
    EXPECT_EQ(load_topic_context(*db, 42).error(), "topic not found");

    sql("PRAGMA foreign_keys=OFF");
    const int64_t orphan = insert_row(*db, "INSERT INTO topics (site_id, name) VALUES (77, 'X')");
    const int64_t odd_site =
        insert_row(*db, "INSERT INTO topics (site_id, name) VALUES ('x', 'Y')");
    sql("PRAGMA foreign_keys=ON");
    EXPECT_EQ(load_topic_context(*db, orphan).error(), "site not found");
    EXPECT_EQ(load_topic_context(*db, odd_site).error(), "site not found"); // site id 0

    const int64_t topic = topic_on(site_with({}));
    set("anthropic_api_key", "");
    EXPECT_EQ(load_topic_context(*db, topic).error(), "Anthropic API key missing (Settings)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 0);
}

constexpr std::string_view k_existing_header =
    "\n\nEXISTING ARTICLES ON THIS WEBSITE (published or planned). Every new idea needs its own "
    "search goal: do not suggest anything that answers the same question as one of these, even "
    "with other words. Per idea, make the angle clearly different from every title below:\n";

TEST_F(TopicContextTest, TheExclusionBlockNamesKeywordsInUseAndTheSitesArticlesThenItsPlans) {
    const SiteId site = site_with({{"overlap_mode", "normal"}});
    article_on(site, "Best tents", "best tent");
    brief_on(site, "Stove guide", "camping stove");
    brief_on(site, "Rejected idea", "rejected", "rejected");
    brief_on(site, "No keyword", "");
    {
        auto held = db->lock();
        register_keyword(held, site, "best tent", "focus", BriefId(1), std::nullopt);
        register_keyword(held, site, "tent pegs", "secondary", BriefId(1), std::nullopt);
    }
    auto context = load_topic_context(*db, topic_on(site));
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_EQ(context->exclusion_block,
              "\n\nBELANGRIJK - Vermijd de volgende keywords die al in gebruik zijn op deze "
              "site:\nFocus keywords (vermijd als focus keyword): best tent\nSecundaire keywords "
              "(vermijd als secundair keyword): tent pegs\nKies ALTIJD unieke focus keywords die "
              "niet overlappen met bovenstaande lijst." +
                  std::string(k_existing_header) +
                  "- Best tents (keyword: best tent)\n- Stove guide (keyword: camping stove)");

    // With overlap control off the articles are not listed, the keywords in use still are.
    sql("UPDATE sites SET settings='{\"overlap_mode\":\"off\"}' WHERE id=?1", {site});
    auto off = load_topic_context(*db, context->topic_id);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(off->exclusion_block.find("EXISTING ARTICLES"), std::string::npos);
    EXPECT_NE(off->exclusion_block.find("Focus keywords (vermijd als focus keyword): best tent"),
              std::string::npos);
}

TEST_F(TopicContextTest, AtMostTheFirst150CandidatesAreListed) {
    const SiteId site = site_with({});
    for (int i = 0; i < 400; ++i)
        article_on(site, "Article " + std::to_string(i), "keyword " + std::to_string(i));
    auto context = load_topic_context(*db, topic_on(site));
    ASSERT_TRUE(context.ok()) << context.error();
    const std::string& block = context->exclusion_block;
    ASSERT_TRUE(block.starts_with(k_existing_header)) << block.substr(0, 200);
    const std::string lines = block.substr(k_existing_header.size());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 149); // 150 lines, no final break
    EXPECT_TRUE(lines.starts_with("- Article 0 (keyword: keyword 0)\n"));
    EXPECT_TRUE(lines.ends_with("\n- Article 149 (keyword: keyword 149)"));
}

} // namespace
} // namespace qv::testing
