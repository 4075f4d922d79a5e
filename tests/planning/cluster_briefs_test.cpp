// Clusters and the briefs made from a model's cluster suggestions: unique cluster slugs, topic
// statuses, the brief row and its brief_content, the overlap decision in each mode with its log
// line, the focus registry check, and a batch through fill_cluster_briefs.

#include "planning/cluster_briefs.h"

#include "planning/cluster_helpers.h"
#include "planning/keyword_registry.h"
#include "planning/topic_fixture.h"

namespace qv::testing {
namespace {

class ClusterBriefsTest : public TopicTest {
protected:
    ClusterBriefsTest() { set("anthropic_api_key", "sk-ant"); }

    TopicContext context_of(int64_t topic) {
        auto context = load_topic_context(*db, topic);
        EXPECT_TRUE(context.ok()) << context.error();
        return context.ok() ? *context : TopicContext{};
    }
    TopicContext context_for(SiteId site) { return context_of(topic_on(site)); }
    std::optional<BriefId> create(const TopicContext& context, const Json& suggestion,
                                  std::string_view type = "cluster",
                                  FocusRegistryCheck check = FocusRegistryCheck::Off) {
        auto held = db->lock();
        return create_brief_from_suggestion(held, context, 9, suggestion, type, check);
    }
    Json content_of(BriefId id) {
        return Json::parse(
            one("SELECT brief_content FROM briefs WHERE id=?1", {id})["brief_content"]
                .get<std::string>());
    }
};

Json suggestion(const std::string& title, const std::string& keyword) {
    return {{"title", title}, {"focus_keyword", keyword}};
}

TEST_F(ClusterBriefsTest, ClusterSlugsAreUniqueWithinTheirSite) {
    TopicContext context;
    context.site_id = site_with({});
    context.topic_id = topic_on(context.site_id);
    context.description = "Everything for the shed";
    TopicContext elsewhere = context;
    elsewhere.site_id = site_with({});
    elsewhere.topic_id = topic_on(elsewhere.site_id);

    std::vector<int64_t> ids;
    {
        auto held = db->lock();
        for (int i = 0; i < 3; ++i) ids.push_back(*create_cluster(held, context, "Garden tools"));
        ids.push_back(*create_cluster(held, elsewhere, "Garden tools"));
        ids.push_back(*create_cluster(held, context, "!!!"));
        ids.push_back(*create_cluster(held, context, "???"));
    }
    const char* slugs[] = {
        "garden-tools", "garden-tools-1", "garden-tools-2", "garden-tools", "", "-1"};
    for (size_t i = 0; i < ids.size(); ++i) {
        const Json row = one("SELECT * FROM clusters WHERE id=?1", {ids[i]});
        EXPECT_EQ(row["slug"], slugs[i]) << i;
        EXPECT_EQ(row["description"], "Everything for the shed");
        EXPECT_EQ(row["site_id"], i == 3 ? elsewhere.site_id.value : context.site_id.value);
        EXPECT_EQ(row["topic_id"], i == 3 ? elsewhere.topic_id : context.topic_id);
    }
    EXPECT_EQ(one("SELECT name FROM clusters WHERE id=?1", {ids[1]})["name"], "Garden tools");
}

TEST_F(ClusterBriefsTest, TopicStatusAndErrorAreSetTogether) {
    const int64_t topic = topic_on(site_with({}));
    set_topic_status(*db, topic, "pending", "The model returned no pillar article");
    EXPECT_EQ(Json(one("SELECT status, error FROM topics WHERE id=?1", {topic})),
              (Json{{"status", "pending"}, {"error", "The model returned no pillar article"}}));
    set_topic_status(*db, topic, "generated", std::nullopt);
    EXPECT_EQ(Json(one("SELECT status, error FROM topics WHERE id=?1", {topic})),
              (Json{{"status", "generated"}, {"error", nullptr}}));
    set_topic_status(*db, 999, "generating", std::nullopt); // no row: nothing happens
}

TEST_F(ClusterBriefsTest, ABriefIsWrittenFromTheCleanedSuggestion) {
    const SiteId site = site_with({{"overlap_mode", "off"}}, "de");
    const int64_t topic = insert_row(*db,
                                     "INSERT INTO topics (site_id, name, writing_instructions, "
                                     "category_id) VALUES (?1, 'Zelten', 'Du-Form', 4)",
                                     {site});
    const Json cluster_article = Json::parse(R"js({
        "title": "beste zelte (2024)", "focus_keyword": "zelt 2025",
        "secondary_keywords": ["leichtes zelt 2024", 5, "2024"], "instructions": "  ",
        "outline": "not a list", "image_search_terms": "zelt im wald",
        "target_audience": "Camper", "angle_type": "guide", "angle_statement": "Für Einsteiger",
        "description": "not stored"})js");

    auto id = create(context_of(topic), cluster_article);
    ASSERT_TRUE(id);
    const Json row = one("SELECT * FROM briefs WHERE id=?1", {*id});
    EXPECT_EQ(row["site_id"], site.value);
    EXPECT_EQ(row["topic_id"], topic);
    EXPECT_EQ(row["cluster_id"], 9);
    EXPECT_EQ(row["title"], "Beste zelte");
    EXPECT_EQ(row["focus_keyword"], "zelt");
    EXPECT_EQ(row["secondary_keywords"], R"(["leichtes zelt",""])");
    EXPECT_EQ(row["article_type"], "cluster");
    EXPECT_EQ(row["content_intent"], "informational");
    EXPECT_EQ(row["status"], "pending");
    EXPECT_EQ(row["scheduled_at"], nullptr);
    EXPECT_EQ(row["brief_content"], Json::parse(R"({
        "angle_statement": "Für Einsteiger", "angle_type": "guide", "article_type": "cluster",
        "blog_category_id": 4, "content_intent": "informational", "focus_keyword": "zelt",
        "image_search_terms": "zelt im wald",
        "instructions": "Write a comprehensive, SEO-optimized article in German.",
        "outline": [], "secondary_keywords": ["leichtes zelt", ""], "target_audience": "Camper",
        "title": "Beste zelte", "word_count": 1800, "writing_instructions": "Du-Form"})")
                                        .dump());
    EXPECT_EQ(
        Json(rows("SELECT keyword, type, brief_id, topic_id FROM keyword_registry")),
        (Json{
            {{"keyword", "zelt"}, {"type", "focus"}, {"brief_id", id->value}, {"topic_id", topic}},
            {{"keyword", "leichtes zelt"},
             {"type", "secondary"},
             {"brief_id", id->value},
             {"topic_id", topic}}}));

    const Json pillar = Json::parse(R"({"title": "Top tents 2023", "focus_keyword": "tents",
        "content_intent": "comparison", "instructions": "Compare six tents.",
        "outline": [{"h2": "Dome"}], "image_search_terms": null})");
    auto pillar_id = create(context_for(site), pillar, "pillar");
    ASSERT_TRUE(pillar_id);
    EXPECT_EQ(content_of(*pillar_id), Json::parse(R"({
        "angle_statement": "", "angle_type": "", "article_type": "pillar",
        "blog_category_id": null, "content_intent": "comparison", "focus_keyword": "tents",
        "image_search_terms": [], "instructions": "Compare six tents.",
        "outline": [{"h2": "Dome"}], "secondary_keywords": [], "target_audience": "",
        "title": "Top tents 2026", "word_count": 2500})"));
    EXPECT_EQ(one("SELECT content_intent FROM briefs WHERE id=?1", {*pillar_id})["content_intent"],
              "comparison");
}

TEST_F(ClusterBriefsTest, SuggestionsThatCleanToNothingYieldNoBriefAndNoLogLine) {
    const TopicContext context = context_for(site_with({{"overlap_mode", "normal"}}));
    EXPECT_FALSE(create(context, suggestion("2024", "tents")));
    EXPECT_FALSE(create(context, suggestion("Tents", "(2025)")));
    EXPECT_FALSE(create(context, Json{{"title", 5}, {"focus_keyword", "tents"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0);
    EXPECT_TRUE(log_lines().empty());
}

// An existing published article; the titles and keywords below are chosen by their token sets:
// "koffiebonen beste" is the same set as "beste koffiebonen" (a duplicate), "beste koffiebonen
// online" shares two of three tokens (close, 0.67).
class OverlapBriefsTest : public ClusterBriefsTest {
protected:
    TopicContext site_in_mode(const std::string& mode) {
        const SiteId site = site_with({{"overlap_mode", mode}});
        article_on(site, "Beste koffiebonen kopen", "beste koffiebonen");
        return context_for(site);
    }
    const Json close = suggestion("Beste koffiebonen online bestellen", "beste koffiebonen online");
    const Json duplicate = suggestion("Koffiebonen: de beste soorten", "koffiebonen beste");
};

TEST_F(OverlapBriefsTest, NormalModeKeepsACloseMatchWithItsTitleAndDropsADuplicate) {
    const TopicContext context = site_in_mode("normal");
    auto kept = create(context, close);
    auto dropped = create(context, duplicate);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(content_of(*kept)["overlaps_with"], Json::array({"Beste koffiebonen kopen"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE cluster_id=9"), 1);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "overlap: \"Beste koffiebonen online bestellen\" kept but must "
                               "stay away from \"Beste koffiebonen kopen\"",
                               "overlap: \"Koffiebonen: de beste soorten\" dropped, too close to "
                               "\"Beste koffiebonen kopen\""}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs WHERE brief_id IS NOT NULL"), 0);
}

TEST_F(OverlapBriefsTest, StrictModeDropsEveryMatchOffModeChecksNothingAPillarIsAlwaysKept) {
    const TopicContext strict = site_in_mode("strict");
    EXPECT_FALSE(create(strict, close));
    EXPECT_FALSE(create(strict, duplicate));
    auto pillar = create(strict, duplicate, "pillar");
    ASSERT_TRUE(pillar);
    EXPECT_EQ(content_of(*pillar)["overlaps_with"], Json::array({"Beste koffiebonen kopen"}));
    EXPECT_EQ(log_lines().back(), "overlap: \"Koffiebonen: de beste soorten\" kept but must stay "
                                  "away from \"Beste koffiebonen kopen\"");
    EXPECT_EQ(log_lines().size(), 3u);

    const TopicContext off = site_in_mode("off");
    auto unchecked = create(off, duplicate);
    ASSERT_TRUE(unchecked);
    EXPECT_FALSE(content_of(*unchecked).contains("overlaps_with"));
    EXPECT_EQ(log_lines().size(), 3u);
}

TEST_F(OverlapBriefsTest, TheStrongestVerdictIsNamedAndAmongEqualsTheLaterCandidate) {
    const Json wanted = suggestion("Lichte trekkingtent kopen", "lichte trekkingtent kopen online");
    // First a close match by its title (score 0.9), then a duplicate by four of five keyword
    // tokens (score 0.8): the duplicate is named although its score is lower.
    const SiteId site = site_with({{"overlap_mode", "normal"}});
    article_on(site, "Lichte trekkingtent kopen", "slaapzak");
    article_on(site, "Zelten", "lichte trekkingtent kopen online goedkoop");
    EXPECT_FALSE(create(context_for(site), wanted));
    EXPECT_EQ(log_lines().back(),
              "overlap: \"Lichte trekkingtent kopen\" dropped, too close to \"Zelten\"");

    const SiteId ties = site_with({{"overlap_mode", "normal"}});
    article_on(ties, "Lichte trekkingtent kopen", "slaapzak");
    article_on(ties, "Kopen: lichte trekkingtent", "matje");
    auto kept = create(context_for(ties), wanted);
    ASSERT_TRUE(kept);
    EXPECT_EQ(content_of(*kept)["overlaps_with"], Json::array({"Kopen: lichte trekkingtent"}));
}

TEST_F(OverlapBriefsTest, BriefsOfOneBatchAreCandidatesAndRegistryRowsForTheLaterOnes) {
    const Json first = suggestion("Tent pegs guide", "tent pegs");
    const Json again = suggestion("Choosing tent pegs", "tent pegs");

    // Overlap off, registry check off (the cluster-plan task): both become briefs, and only the
    // first one's focus row is new.
    const TopicContext off = context_for(site_with({{"overlap_mode", "off"}}));
    auto a = create(off, first);
    auto b = create(off, again);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry WHERE type='focus'"), 1);
    EXPECT_EQ(count("SELECT brief_id FROM keyword_registry WHERE type='focus'"), a->value);

    // Overlap off, registry check on (expansions): the second is refused.
    const TopicContext checked = context_for(site_with({{"overlap_mode", "off"}}));
    EXPECT_TRUE(create(checked, first, "cluster", FocusRegistryCheck::On));
    EXPECT_FALSE(create(checked, again, "cluster", FocusRegistryCheck::On));

    // Overlap on: the second is a duplicate of the first brief, which is still only planned.
    const TopicContext normal = context_for(site_with({{"overlap_mode", "normal"}}));
    EXPECT_TRUE(create(normal, first));
    EXPECT_FALSE(create(normal, again));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"overlap: \"Choosing tent pegs\" dropped, "
                                                     "too close to \"Tent pegs guide\""}));
}

TEST_F(ClusterBriefsTest, FillingAClusterKeepsTheArticleOrderAndSkipsRefusals) {
    const SiteId site = site_with({{"overlap_mode", "off"}});
    const TopicContext context = context_for(site);
    {
        auto held = db->lock();
        register_keyword(held, site, "Tent Stakes", "focus", BriefId(1), std::nullopt);
    }
    const std::vector<Json> articles = {
        suggestion("Dome tents", "dome tent"), suggestion("Stakes", " tent stakes "),
        suggestion("Tunnel tents", "tunnel tent"), suggestion("Nothing", ""),
        suggestion("Pop-up tents", "pop-up tent")};
    std::vector<BriefId> ids;
    {
        auto held = db->lock();
        ids = fill_cluster_briefs(held, context, 12, articles);
    }
    ASSERT_EQ(ids.size(), 3u);
    std::vector<std::string> titles;
    for (BriefId id : ids) {
        const Json row =
            one("SELECT title, article_type, cluster_id FROM briefs WHERE id=?1", {id});
        titles.push_back(row["title"].get<std::string>());
        EXPECT_EQ(row["article_type"], "cluster");
        EXPECT_EQ(row["cluster_id"], 12);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Dome tents", "Tunnel tents", "Pop-up tents"}));
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
}

} // namespace
} // namespace qv::testing
