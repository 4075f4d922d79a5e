// A research from the command to its clusters against the fake services, and what a failing
// clustering leaves behind.

#include <algorithm>
#include <chrono>

#include "keywords/research_fixture.h"

namespace qv::testing {
namespace {

Json organic(int n) {
    Json out = Json::array();
    for (int i = 1; i <= n; ++i)
        out.push_back({{"title", "Result " + std::to_string(i)},
                       {"link", "https://r" + std::to_string(i) + ".test/"},
                       {"snippet", "Snippet " + std::to_string(i)},
                       {"position", i}});
    return out;
}

Json items(const char* member, int n) {
    Json out = Json::array();
    for (int i = 1; i <= n; ++i) out.push_back({{member, "q" + std::to_string(i)}});
    return out;
}

// One seed, three suggestion rounds, one related search of the seed, and result pages whose
// features give the scores 40 (the seed), 68.5, 34, 91 and 37 (the related search).
template <class Fixture> void script_coffee(Fixture& t) {
    t.suggest.answers = {{"koffie", {"Koffie Bonen ", "koffie"}},
                         {"koffie bonen", {"koffie bonen kopen"}},
                         {"koffie bonen kopen", {"koffie bonen kopen online"}},
                         {"koffie bonen kopen online", {"never asked"}}};
    t.search_answers = {
        {"koffie",
         {{"relatedSearches",
           Json::array({{{"query", "Koffie Bonen"}}, {{"query", "koffiemachine"}}})}}},
        {"koffie bonen",
         {{"organic", organic(6)},
          {"peopleAlsoAsk", items("question", 3)},
          {"ads", items("title", 2)},
          {"shopping", Json::array({{{"title", "Bonen 1kg"}}})}}},
        {"koffie bonen kopen online",
         {{"peopleAlsoAsk", items("question", 8)}, {"ads", items("title", 4)}, {"shopping", true}}},
    };
    // The model judges two of the five pages; one id comes as text, one score out of range.
    t.assess = [](const Json& metrics) {
        Json keywords = Json::array();
        for (const Json& m : metrics) {
            const std::string keyword = m["keyword"].get<std::string>();
            if (keyword == "koffie bonen")
                keywords.push_back({{"id", std::to_string(m["id"].get<int64_t>())},
                                    {"keyword", keyword},
                                    {"serp_weakness_score", 70},
                                    {"intent_score", 60},
                                    {"intent_type", "commercial"}});
            if (keyword == "koffie bonen kopen online")
                keywords.push_back({{"id", m["id"]},
                                    {"serp_weakness_score", 140},
                                    {"intent_score", 100},
                                    {"intent_type", "transactional"}});
        }
        return anthropic_says({{"keywords", keywords}});
    };
}

int64_t start_coffee_research(ResearchBase& t, int64_t site) {
    return t
        .value("kr_create_session", {{"siteId", site},
                                     {"seeds", {"koffie"}},
                                     {"language", "nl"},
                                     {"country", "nl"},
                                     {"maxDepth", 3},
                                     {"maxKeywords", 50},
                                     {"maxSerpAnalysis", 10}})
        .get<int64_t>();
}

std::map<std::string, Json> by_keyword(const std::vector<Json>& rows) {
    std::map<std::string, Json> out;
    for (const Json& row : rows) out[row["keyword"].get<std::string>()] = row;
    return out;
}

TEST_F(PacedResearchTest, FullRun_PassesEveryStageCountsWhatTheServicesSawAndPromotes) {
    with_model();
    script_coffee(*this);
    std::vector<std::chrono::steady_clock::time_point> asked;
    suggest.on_request = [&](const std::string&) {
        std::lock_guard lock(mutex);
        asked.push_back(std::chrono::steady_clock::now());
    };
    std::vector<Json> cluster_prompts;
    cluster = [&](const Json& keywords) {
        cluster_prompts.push_back(keywords);
        std::map<std::string, Json> id;
        for (const Json& k : keywords) id[k["keyword"].get<std::string>()] = k["id"];
        return anthropic_says(
            {{"clusters",
              Json::array(
                  {{{"name", "Koffiebonen kopen"},
                    {"type", " Money "},
                    {"description", "Where to buy beans"},
                    {"pillar_keyword", "koffie bonen"},
                    {"keyword_ids",
                     {id["koffie bonen"],
                      std::to_string(id["koffie bonen kopen online"].get<int64_t>()), "x", 9999}}},
                   {{"type", "informational"},
                    {"keyword_ids", {id["koffie"], id["koffie bonen kopen"], id["koffiemachine"]}}},
                   {{"name", "Empty"}, {"keyword_ids", Json::array()}}})}});
    };
    const int64_t site = add_site("serper-key");
    app.watch(db, 0);
    const int64_t id = start_coffee_research(*this, site);
    app.watch(db, id);
    emit_data_changed(app); // notes "pending" as the view first sees it
    ASSERT_EQ(app.inner().run_tasks(), 1);

    EXPECT_EQ(app.statuses(), (std::vector<std::string>{"pending", "discovering", "analyzing",
                                                        "scoring", "clustering", "completed"}));
    // Suggestions: the seed and two rounds below it; depth 3 is stored but never asked about.
    EXPECT_EQ(suggest_queries(),
              (std::vector<std::string>{"koffie", "koffie bonen", "koffie bonen kopen"}));
    ASSERT_EQ(asked.size(), 3u);
    for (size_t i = 1; i < asked.size(); ++i)
        EXPECT_GE(asked[i] - asked[i - 1], std::chrono::milliseconds(150)) << "request " << i;
    // One expansion request for the seed, then one page per discovered keyword, shallowest first.
    EXPECT_EQ(search_queries(),
              (std::vector<std::string>{"koffie", "koffie", "koffie bonen", "koffiemachine",
                                        "koffie bonen kopen", "koffie bonen kopen online"}));
    for (const RecordedRequest& r : search.requests()) {
        EXPECT_EQ(r.header("X-API-KEY").value_or(""), "serper-key");
        EXPECT_EQ(Json::parse(r.body)["num"], 10);
    }

    const Json session = session_row(id);
    const auto stored = rows("SELECT * FROM kr_keywords WHERE session_id=?1 ORDER BY id", {id});
    EXPECT_EQ(session["keywords_discovered"], int64_t(stored.size()));
    EXPECT_EQ(session["keywords_discovered"], 5);
    EXPECT_EQ(session["serper_credits_used"], int64_t(search.requests().size()));
    EXPECT_EQ(session["keywords_analyzed"], 5); // every page answered
    EXPECT_EQ(session["clusters_created"], 2);
    EXPECT_FALSE(session["started_at"].is_null());
    EXPECT_FALSE(session["completed_at"].is_null());

    auto keywords = by_keyword(stored);
    EXPECT_EQ(keywords["koffie"]["source"], "seed");
    EXPECT_EQ(keywords["koffiemachine"]["source"], "serper_related");
    EXPECT_EQ(keywords["koffie bonen"]["source"], "autosuggest"); // found by the walk first
    EXPECT_EQ(keywords["koffie bonen kopen online"]["depth"], 3);
    EXPECT_EQ(keywords["koffie bonen"]["paa_count"], 3);
    EXPECT_EQ(keywords["koffie bonen"]["has_shopping"], 1);
    EXPECT_EQ(keywords["koffie bonen"]["intent_type"], "commercial");
    EXPECT_EQ(keywords["koffie bonen kopen online"]["serp_weakness_score"], 100.0);
    EXPECT_DOUBLE_EQ(keywords["koffie bonen"]["opportunity_score"].get<double>(), 68.5);
    EXPECT_DOUBLE_EQ(keywords["koffie bonen kopen online"]["opportunity_score"].get<double>(), 91);
    EXPECT_DOUBLE_EQ(keywords["koffie"]["opportunity_score"].get<double>(), 40);
    EXPECT_DOUBLE_EQ(keywords["koffie bonen kopen"]["opportunity_score"].get<double>(), 34);
    for (const auto& [text, row] : keywords) EXPECT_EQ(row["status"], "clustered") << text;

    // The assessment saw at most five organic results per keyword; the clustering prompt lists
    // the scored keywords best first.
    const auto prompts = model.requests();
    ASSERT_EQ(prompts.size(), 2u);
    const Json metrics =
        Json::parse(Json::parse(prompts[0].body)["messages"][0]["content"].get<std::string>());
    for (const Json& m : metrics)
        if (m["keyword"] == "koffie bonen") {
            EXPECT_EQ(m["top_results"].size(), 5u);
        }
    ASSERT_EQ(cluster_prompts.size(), 1u);
    EXPECT_EQ(cluster_prompts[0][0]["keyword"], "koffie bonen kopen online");
    EXPECT_EQ(cluster_prompts[0][4]["keyword"], "koffie bonen kopen");

    const auto clusters = rows("SELECT * FROM kr_clusters WHERE session_id=?1 ORDER BY id", {id});
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0]["cluster_type"], "money");
    EXPECT_EQ(clusters[0]["keyword_count"], 3); // the id 9999 counts, "x" does not
    EXPECT_DOUBLE_EQ(clusters[0]["avg_opportunity_score"].get<double>(), 79.75);
    EXPECT_EQ(clusters[1]["name"], "Unnamed Cluster");
    EXPECT_EQ(clusters[1]["cluster_type"], "supporting");
    EXPECT_DOUBLE_EQ(clusters[1]["avg_opportunity_score"].get<double>(), 37);

    // The session page as the view reads it.
    const Json page = value("kr_get_session", {{"id", id}});
    for (const char* key : {"session", "keywords", "total", "page", "page_size", "clusters",
                            "score_distribution", "categories", "stats", "in_progress"})
        EXPECT_TRUE(page.contains(key)) << key;
    EXPECT_EQ(page.size(), 10u);
    EXPECT_EQ(page["session"]["seeds"], Json::array({"koffie"}));
    EXPECT_EQ(page["session"]["settings"]["max_depth"], 3);
    EXPECT_EQ(page["session"]["site_name"], "Koffiesite");
    EXPECT_EQ(page["in_progress"], false);
    EXPECT_EQ(page["total"], 5);
    EXPECT_EQ(page["page_size"], 50);
    EXPECT_EQ(page["keywords"][0]["keyword"], "koffie bonen kopen online");
    EXPECT_EQ(page["keywords"][0]["cluster_name"], "Koffiebonen kopen");
    EXPECT_EQ(page["score_distribution"],
              Json({{"excellent", 1}, {"good", 1}, {"average", 3}, {"low", 0}}));
    EXPECT_EQ(page["stats"], Json({{"total_keywords", 5},
                                   {"avg_score", 54.1},
                                   {"clusters_count", 2},
                                   {"serper_credits", 6}}));
    EXPECT_EQ(page["clusters"][0]["keywords_count"], 2);

    // Promotion: a pending topic with the cluster's keywords best first, once.
    const int64_t cluster_id = clusters[0]["id"].get<int64_t>();
    const int spawned = app.inner().spawned();
    const int64_t topic = value("kr_promote_cluster", {{"sessionId", id},
                                                       {"clusterId", cluster_id},
                                                       {"categoryId", nullptr},
                                                       {"clusterMin", 5},
                                                       {"clusterMax", nullptr}})
                              .get<int64_t>();
    const Json topic_row = rows("SELECT * FROM topics WHERE id=?1", {topic}).at(0);
    EXPECT_EQ(topic_row["keywords"], R"(["koffie bonen kopen online","koffie bonen"])");
    EXPECT_EQ(topic_row["name"], "Koffiebonen kopen");
    EXPECT_EQ(topic_row["description"], "Where to buy beans");
    EXPECT_EQ(topic_row["status"], "pending");
    EXPECT_EQ(topic_row["cluster_min"], 5);
    EXPECT_TRUE(topic_row["cluster_max"].is_null());
    EXPECT_EQ(app.inner().spawned(), spawned + 1); // the cluster plan
    const Json marked = rows("SELECT * FROM kr_clusters WHERE id=?1", {cluster_id}).at(0);
    EXPECT_EQ(marked["topic_id"], topic);
    EXPECT_FALSE(marked["promoted_at"].is_null());
    EXPECT_EQ(rows("SELECT id FROM kr_keywords WHERE status='promoted'").size(), 2u);
    EXPECT_EQ(error("kr_promote_cluster", {{"sessionId", id}, {"clusterId", cluster_id}}),
              "This cluster was already promoted");
    EXPECT_EQ(value("kr_get_session", {{"id", id}})["clusters"][0]["topic_name"],
              "Koffiebonen kopen");
}

struct ClusteringFailure {
    const char* name;
    std::function<FakeAnswer(const Json&)> answer;
    std::string expected_error; // empty: the model call's own error text
};

TEST_F(ResearchTest, ClusteringFailure_EndsTheSessionFailedAndKeywordsKeepTheirScores) {
    const std::vector<ClusteringFailure> cases = {
        {"model call fails",
         [](const Json&) {
             return FakeAnswer{
                 400,
                 {},
                 R"({"error":{"type":"invalid_request_error","message":"model is gone"}})"};
         },
         ""},
        {"clusters is an object",
         [](const Json&) {
             return anthropic_says({{"clusters", {{"name", "x"}}}});
         },
         "Invalid clustering response from the AI model"},
    };
    with_model();
    const int64_t site = add_site("serper-key");
    for (const ClusteringFailure& c : cases) {
        SCOPED_TRACE(c.name);
        script_coffee(*this);
        cluster = c.answer;
        const int64_t id = start_coffee_research(*this, site);
        app.watch(db, id);
        ASSERT_EQ(app.inner().run_tasks(), 1);
        const Json session = session_row(id);
        EXPECT_EQ(session["status"], "failed");
        EXPECT_FALSE(session["completed_at"].is_null());
        const std::string error = session["error"].get<std::string>();
        if (c.expected_error.empty()) {
            EXPECT_NE(error.find("model is gone"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.expected_error);
        }
        EXPECT_EQ(app.statuses().back(), "failed");
        auto keywords = by_keyword(rows("SELECT * FROM kr_keywords WHERE session_id=?1", {id}));
        EXPECT_DOUBLE_EQ(keywords["koffie bonen"]["opportunity_score"].get<double>(), 68.5);
        EXPECT_DOUBLE_EQ(keywords["koffie bonen kopen"]["opportunity_score"].get<double>(), 34);
        EXPECT_DOUBLE_EQ(keywords["koffie"]["opportunity_score"].get<double>(), 40);
        EXPECT_DOUBLE_EQ(keywords["koffie bonen kopen online"]["opportunity_score"].get<double>(),
                         91);
        for (const auto& [text, row] : keywords) EXPECT_EQ(row["status"], "scored") << text;
        EXPECT_TRUE(rows("SELECT id FROM kr_clusters WHERE session_id=?1", {id}).empty());
    }
}

// Which stages run depends on the keys there are.
TEST_F(ResearchTest, StagesFollowTheKeys) {
    struct Case {
        const char* name;
        std::string site_key;
        std::string global_key;
        bool model;
        std::vector<std::string> statuses;
        int64_t credits;
    };
    const std::vector<Case> cases = {
        {"no keys", "", "", false, {"discovering", "scoring", "completed"}, 0},
        {"global search key only",
         "",
         "global-key",
         false,
         {"discovering", "scoring", "completed"},
         1},
        {"model only", "", "", true, {"discovering", "scoring", "clustering", "completed"}, 0},
    };
    suggest.answers = {{"koffie", {"koffie bonen"}}};
    cluster = [](const Json&) { return anthropic_says({{"clusters", Json::array()}}); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("serper_api_key", c.global_key);
        if (c.model) with_model();
        const int64_t site = add_site(c.site_key);
        const int64_t id =
            value("kr_create_session",
                  {{"siteId", site}, {"seeds", {"koffie"}}, {"language", "nl"}, {"country", "nl"}})
                .get<int64_t>();
        app.watch(db, id);
        ASSERT_EQ(app.inner().run_tasks(), 1);
        auto seen = app.statuses();
        seen.erase(seen.begin(), std::find(seen.begin(), seen.end(), "discovering"));
        EXPECT_EQ(seen, c.statuses);
        EXPECT_EQ(session_row(id)["serper_credits_used"], c.credits);
        EXPECT_EQ(session_row(id)["keywords_analyzed"], 0);
        EXPECT_EQ(
            rows("SELECT id FROM kr_keywords WHERE session_id=?1 AND status='scored'", {id}).size(),
            2u);
        app.forget_statuses();
    }
}

} // namespace
} // namespace qv::testing
