// The internal links pass over a stored article: the FAQ clean-up, markers placed by the
// targets' keywords and by the fake model, the write-back and the re-score.

#include "links/links_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

const std::string k_model_path = "/v1/messages";
constexpr int64_t k_cluster = 7;

FakeAnswer model_answer(const Json& object) {
    return FakeAnswer{
        200, {}, Json{{"content", {{{"type", "text"}, {"text", object.dump()}}}}}.dump(), {}};
}

class LinksPass : public StoreTest {
protected:
    LinksPass() {
        {
            auto held = db->lock();
            EXPECT_TRUE(set_setting(held, "anthropic_api_key", "sk-ant-test").ok());
            EXPECT_TRUE(set_setting(held, "anthropic_base_url", model.base_url()).ok());
        }
        sql("INSERT INTO sites (name, domain) VALUES ('S', 'https://www.shop.example/')");
        site = SiteId(last_id());
    }

    void sibling(const std::string& title, const std::string& keyword, const std::string& secondary,
                 const std::string& intent, const std::string& status = "published") {
        sql("INSERT INTO articles (site_id, cluster_id, title, slug, focus_keyword, "
            "secondary_keywords, content_intent, content, status) VALUES "
            "(?1,?2,?3,?4,?5,?6,?7,'<p>x</p>',?8)",
            {site, k_cluster, title, keyword, keyword, secondary, intent, status});
    }
    ArticleId article(const std::string& content, const std::string& faq = "[]",
                      const std::string& intent = "commercial") {
        sql("INSERT INTO articles (site_id, cluster_id, title, focus_keyword, content, "
            "faq_items, content_intent, article_type) VALUES (?1,?2,'Grinders','grinder',?3,?4,"
            "?5,'cluster')",
            {site, k_cluster, content, faq, intent});
        return ArticleId(last_id());
    }
    Result<void> pass(ArticleId id) { return internal_links_pass(*db, id, nullptr); }
    // Whether the article has been scored: it has a quality score and its check rows.
    bool scored(ArticleId id) {
        return !one("SELECT quality_score FROM articles WHERE id=?1", {id})["quality_score"]
                    .is_null() &&
               !rows("SELECT id FROM quality_checks WHERE article_id=?1", {id}).empty();
    }
    std::string content(ArticleId id) {
        return one("SELECT content FROM articles WHERE id=?1", {id})["content"];
    }
    std::vector<std::string> logs() {
        std::vector<std::string> out;
        for (const Json& row : rows("SELECT message FROM logs ORDER BY id"))
            out.push_back(row["message"]);
        return out;
    }
    std::vector<Json> model_requests() {
        std::vector<Json> out;
        for (const RecordedRequest& request : model.requests())
            if (request.path == k_model_path) out.push_back(Json::parse(request.body));
        return out;
    }

    FakeServer model;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", model.base_url()};
    SiteId site;
};

TEST_F(LinksPass, ThreeSiblingsArePlacedByKeywordAndByTheModelAndTheArticleIsRescored) {
    sibling("Burr grinders", "burr grinder", "[]", "informational");
    sibling("Grinder prices", "grinder prices", R"(["cheap grinders"])", "commercial");
    sibling("Hand grinders compared", "hand grinder", "[]", "comparison");
    sibling("A draft", "espresso", "[]", "informational", "draft");
    const ArticleId id = article("<p>A burr grinder gives an even grind for espresso.</p>"
                                 "<p>Many cheap grinders cost little money.</p>"
                                 "<p>Turning <b>by hand</b> takes some effort every morning.</p>");
    model.on("POST", k_model_path,
             model_answer({{"links", {{{"paragraph", 0}, {"phrase", "by hand"}, {"target", 0}}}}}));

    ASSERT_TRUE(pass(id).ok());

    EXPECT_EQ(content(id),
              "<p>A [INTERNAL_LINK: burr grinder | burr grinder] gives an even grind for "
              "espresso.</p><p>Many [INTERNAL_LINK: cheap grinders | grinder prices] cost little "
              "money.</p><p>Turning <b>[INTERNAL_LINK: by hand | hand grinder]</b> takes some "
              "effort every morning.</p>");
    const std::vector<Json> requests = model_requests();
    ASSERT_EQ(requests.size(), 1u);
    // The chat layer adds its JSON instruction to the pass's system prompt.
    EXPECT_TRUE(requests[0]["system"].get<std::string>().starts_with(
        "You are an SEO editor adding internal links to a finished article. Never change the "
        "text.\n\n"));
    EXPECT_EQ(requests[0]["temperature"], 0.2);
    EXPECT_EQ(requests[0]["messages"][0]["content"],
              "PARAGRAPHS:\n[0] Turning by hand takes some effort every morning.\n\n"
              "ARTICLES TO LINK TO:\n0. \"Hand grinders compared\" (keyword: hand grinder)\n\n"
              "For each article pick the paragraph where its topic comes up most naturally and a "
              "2-5 word phrase that is COPIED EXACTLY from that paragraph, with more text after "
              "it in the same sentence. One link per paragraph at most; skip an article when "
              "nothing fits.\nReturn JSON: "
              R"({"links": [{"paragraph": 0, "phrase": "exact words", "target": 0}]})");
    EXPECT_EQ(logs(), (std::vector<std::string>{
                          "article " + std::to_string(id.value) +
                          ": internal links had been removed, 3 added back before publishing"}));
    EXPECT_TRUE(scored(id));

    // A second pass finds the three links and asks nothing.
    ASSERT_TRUE(pass(id).ok());
    EXPECT_EQ(model_requests().size(), 1u);
    EXPECT_EQ(logs().size(), 1u);
}

// The measure the program hands the pass (the knowledge library's) scores the article's own
// experience again; without one the new report has no such row.
struct HandedExperience : ExperienceMeasure {
    std::vector<BriefId> asked;
    std::vector<Json> get_brief_experience_used(Db&, BriefId brief_id) override {
        asked.push_back(brief_id);
        return {Json{{"type", "tip"}, {"text", "x"}, {"id", 7}}};
    }
    std::optional<ExperienceFeedback> feedback_blocks_for_article(const std::vector<Json>&,
                                                                  std::string_view) override {
        return ExperienceFeedback{80, Json{{"used_ids", Json::array({7})}}};
    }
    void record_experience_usage(Db&, ArticleId, const std::vector<int64_t>&) override {}
};

TEST_F(LinksPass, TheNewScoreKeepsTheOwnExperienceRowOfTheGivenMeasure) {
    sibling("Burr grinders", "burr grinder", "[]", "informational");
    auto own_rows = [&](ArticleId id) {
        return rows("SELECT score FROM quality_checks WHERE article_id=?1 AND "
                    "check_type='own_experience'",
                    {id});
    };
    auto measure = std::make_shared<HandedExperience>();
    const ArticleId measured = article("<p>A burr grinder gives an even grind.</p>");
    sql("UPDATE articles SET brief_id=42 WHERE id=?1", {measured});
    ASSERT_TRUE(internal_links_pass(*db, measured, measure.get()).ok());
    EXPECT_EQ(measure->asked, std::vector<BriefId>{BriefId(42)});
    ASSERT_EQ(own_rows(measured).size(), 1u);
    EXPECT_EQ(own_rows(measured)[0]["score"], 80.0);

    const ArticleId plain = article("<p>A burr grinder gives an even grind.</p>");
    sql("UPDATE articles SET brief_id=43 WHERE id=?1", {plain});
    ASSERT_TRUE(pass(plain).ok());
    EXPECT_TRUE(scored(plain));
    EXPECT_TRUE(own_rows(plain).empty());
}

TEST_F(LinksPass, FaqMarkersBecomeTheirAnchorsAndTheFaqListStaysJson) {
    sibling("Burr grinders", "burr grinder", "[]", "informational");
    const std::string body = "<p>Short.</p><h2>FAQ</h2><p>See [INTERNAL_LINK: hand mills | burr "
                             "grinder] here.</p>";
    const ArticleId id =
        article(body, R"([{"question":"Why [INTERNAL_LINK: burr | burr grinder]?","answer":"Use a )"
                      R"([INTERNAL_LINK:burr grinder|burr grinder] daily."}])");

    ASSERT_TRUE(pass(id).ok());
    const Json row = one("SELECT content, faq_items FROM articles WHERE id=?1", {id});
    EXPECT_EQ(row["content"], "<p>Short.</p><h2>FAQ</h2><p>See hand mills here.</p>");
    EXPECT_EQ(row["faq_items"],
              R"([{"question":"Why burr?","answer":"Use a burr grinder daily."}])");
    const std::string label = "article " + std::to_string(id.value);
    // The FAQ's marker did not count as a link, so the sibling went to the model, which has
    // no answer here: only the clean-up is logged.
    EXPECT_EQ(logs(), (std::vector<std::string>{label + ": internal link placeholders removed "
                                                        "from the FAQ (they belong in the article "
                                                        "body)"}));

    // A broken marker or a list that is no JSON is left as stored, never cut into.
    const std::vector<std::string> kept = {
        R"([{"question":"q","answer":"[INTERNAL_LINK: a | b"},{"question":"r","answer":"s"}])",
        R"([{"question":"q","answer":"[INTERNAL_LINK: a | b] open)"};
    for (const std::string& faq : kept) {
        const ArticleId other = article("<p>Short.</p>", faq);
        ASSERT_TRUE(pass(other).ok());
        EXPECT_EQ(one("SELECT faq_items FROM articles WHERE id=?1", {other})["faq_items"], faq);
    }
    EXPECT_EQ(logs().size(), 1u);
}

TEST_F(LinksPass, AnArticleEditedDuringTheModelCallIsLeftAsEdited) {
    sibling("Hand grinders compared", "hand grinder", "[]", "comparison");
    const ArticleId id = article("<p>Turning by hand takes some effort every morning.</p>");
    model.on("POST", k_model_path, [&](const RecordedRequest&) {
        // The pass holds no lock now; the owner saves an edit.
        run_sql(*db, "UPDATE articles SET content='<p>Owner edit</p>' WHERE id=?1", {id});
        return model_answer(
            {{"links", {{{"paragraph", 0}, {"phrase", "by hand"}, {"target", 0}}}}});
    });

    ASSERT_TRUE(pass(id).ok());
    EXPECT_EQ(content(id), "<p>Owner edit</p>");
    EXPECT_EQ(logs(), (std::vector<std::string>{
                          "article " + std::to_string(id.value) +
                          ": internal links not added, the article changed while they were being "
                          "placed"}));
    EXPECT_FALSE(scored(id));
}

TEST_F(LinksPass, OnlyUsableSuggestionsAreAppliedAndAFailedCallKeepsTheKeywordMarkers) {
    sibling("Burr grinders", "burr grinder", "[]", "informational");
    sibling("Hand grinders compared", "hand grinder", "[]", "comparison");
    sibling("Scales", "coffee scale", "[]", "commercial");
    const std::string text = "<p>A burr grinder gives an even grind for espresso.</p>"
                             "<p>Turning by hand takes some effort every morning.</p>"
                             "<p>Weigh the beans before you grind them.</p>";
    // Per paragraph only the model's first suggestion counts; out-of-range ones are skipped.
    model.on("POST", k_model_path,
             model_answer({{"links",
                            {{{"paragraph", 1}, {"phrase", "invented words"}, {"target", 0}},
                             {{"paragraph", 1}, {"phrase", "the beans"}, {"target", 1}},
                             {{"paragraph", 0}, {"phrase", "by hand"}, {"target", 0}},
                             {{"paragraph", 0}, {"phrase", "by hand"}, {"target", 1}},
                             {{"paragraph", 2}, {"phrase", "x"}, {"target", 0}},
                             {{"paragraph", "1"}, {"phrase", "the beans"}, {"target", 1}}}}}));
    const ArticleId id = article(text);
    ASSERT_TRUE(pass(id).ok());
    EXPECT_EQ(content(id), "<p>A [INTERNAL_LINK: burr grinder | burr grinder] gives an even "
                           "grind for espresso.</p><p>Turning [INTERNAL_LINK: by hand | hand "
                           "grinder] takes some effort every morning.</p><p>Weigh the beans "
                           "before you grind them.</p>");
    EXPECT_EQ(logs().back(), "article " + std::to_string(id.value) +
                                 ": internal links had been removed, 2 added back before "
                                 "publishing");

    model.on("POST", k_model_path, FakeAnswer{500, {}, R"({"error":{"message":"down"}})", {}});
    const ArticleId failed = article(text);
    ASSERT_TRUE(pass(failed).ok());
    EXPECT_EQ(content(failed), "<p>A [INTERNAL_LINK: burr grinder | burr grinder] gives an even "
                               "grind for espresso.</p><p>Turning by hand takes some effort every "
                               "morning.</p><p>Weigh the beans before you grind them.</p>");
    EXPECT_EQ(logs().back(), "article " + std::to_string(failed.value) +
                                 ": internal links had been removed, 1 added back before "
                                 "publishing");
    EXPECT_TRUE(scored(id));
    EXPECT_TRUE(scored(failed));
}

TEST_F(LinksPass, ArticlesThatGetNoLinksAreLeftAlone) {
    sibling("Burr grinders", "burr grinder", "[]", "informational");
    sibling("Grinder prices", "grinder prices", "[]", "commercial");
    const std::string linked = "<p>A burr grinder <a href=\"https://shop.example/a\">x</a>.</p>"
                               "<p>See [INTERNAL_LINK: prices | Grinder Prices] now.</p>";
    const ArticleId enough = article(linked);
    const ArticleId product = article("<p>A burr grinder gives an even grind.</p>");
    sql("UPDATE articles SET article_type='product' WHERE id=?1", {product});
    const ArticleId outside = article("<p>A burr grinder gives an even grind.</p>");
    sql("UPDATE articles SET cluster_id=NULL WHERE id=?1", {outside});
    for (ArticleId id : {enough, product, outside, ArticleId(9999)}) EXPECT_TRUE(pass(id).ok());
    EXPECT_EQ(content(enough), linked);
    EXPECT_EQ(content(product), "<p>A burr grinder gives an even grind.</p>");
    EXPECT_EQ(content(outside), "<p>A burr grinder gives an even grind.</p>");
    EXPECT_TRUE(model_requests().empty());
    EXPECT_TRUE(logs().empty());
    for (ArticleId id : {enough, product, outside}) EXPECT_FALSE(scored(id)) << id.value;
}

TEST_F(LinksPass, InformationalArticlesTryComparisonAndCommercialTargetsFirst) {
    sibling("Info", "info topic", "[]", "informational");
    sibling("Money", "money topic", "[]", "commercial");
    sibling("Versus", "versus topic", "[]", "comparison");
    sibling("More", "more topic", "[]", "informational");
    const std::string text = "<p>Some info topic and money topic and versus topic here.</p>"
                             "<p>Second info topic and money topic and versus topic here.</p>"
                             "<p>Has <a href=\"/x\">one link</a> already.</p>";
    const ArticleId informational = article(text, "[]", "informational");
    const ArticleId commercial = article(text, "[]", "commercial");
    ASSERT_TRUE(pass(informational).ok());
    ASSERT_TRUE(pass(commercial).ok());
    EXPECT_NE(content(informational).find("| versus topic]"), std::string::npos);
    EXPECT_NE(content(informational).find("| money topic]"), std::string::npos);
    EXPECT_EQ(content(informational).find("| info topic]"), std::string::npos);
    EXPECT_NE(content(commercial).find("| info topic]"), std::string::npos);
    EXPECT_NE(content(commercial).find("| money topic]"), std::string::npos);
    EXPECT_EQ(content(commercial).find("| versus topic]"), std::string::npos);
    EXPECT_TRUE(model_requests().empty());
}

} // namespace
} // namespace qv::testing
