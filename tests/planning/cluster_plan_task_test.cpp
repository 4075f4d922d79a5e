// Cluster plans through topic_generate_cluster and site_idea_commit against a fake model: the
// requests of the one-request, batched and approved-suggestion modes, the stored cluster, briefs
// and plan, the failures that leave nothing behind, and the claim that refuses a second start.

#include "planning/cluster_plan_task.h"

#include <memory>
#include <mutex>

#include "planning/keyword_fakes.h"
#include "planning/running_topics.h"
#include "planning/topic_task_fixture.h"

namespace qv::testing {
namespace {

class ClusterPlanTest : public TopicTaskTest {
protected:
    ClusterPlanTest() { site = site_with({{"overlap_mode", "off"}}, "nl"); }

    int64_t koffie(SqlValue min = nullptr, SqlValue max = nullptr) {
        const int64_t id = topic_on(site, "Koffie");
        sql("UPDATE topics SET cluster_min=?1, cluster_max=?2 WHERE id=?3", {min, max, id});
        return id;
    }
    // A model that does as it is asked: the pillar in its first answer and in every answer the
    // number of cluster articles asked for, or what `reply` (asked, call number) makes of it.
    void plan_model(std::function<int(int, int)> reply = [](int asked, int) { return asked; }) {
        auto state = std::make_shared<std::pair<std::mutex, std::pair<int, int>>>();
        model_answers([this, reply, state](const std::string& system, const std::string&) {
            std::lock_guard lock(state->first);
            auto& [call, next] = state->second;
            const int n = reply(asked_count(system), call);
            Json answer{{"cluster_articles", cluster_articles(n, next + 1)}};
            next += n;
            if (call++ == 0) answer["pillar"] = pillar;
            return model_answer_json(answer);
        });
    }
    std::vector<int> asked_counts() const {
        std::vector<int> out;
        for (const auto& [system, user] : prompts()) out.push_back(asked_count(system));
        return out;
    }
    RowReply generate(int64_t topic, bool from_suggestions = false) {
        return call("topic_generate_cluster",
                    {{"id", topic}, {"fromSuggestions", from_suggestions}});
    }

    SiteId site{0};
    Json pillar = planned_article("beste koffiebonen 2024", "beste koffiebonen");
};

TEST_F(ClusterPlanTest, FortyFiveArticlesAreAskedForIn19_20And5AndPlannedAsPendingDatedBriefs) {
    const int64_t topic = koffie(45, 45);
    plan_model();

    RowReply reply = generate(topic);
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(topic_row(topic)["status"], "generating");
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_EQ(app.run_tasks(), 1);

    EXPECT_EQ(asked_counts(), (std::vector<int>{19, 20, 5}));
    const auto sent = prompts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].first.find("19-19 cluster articles"), std::string::npos);
    // Later batches avoid every cluster keyword planned so far, but not the pillar's.
    const std::string avoid = "AVOID these already-used keywords: ";
    EXPECT_NE(sent[1].first.find(avoid), std::string::npos);
    EXPECT_NE(sent[2].first.find(cluster_articles(1, 39)[0]["focus_keyword"].get<std::string>()),
              std::string::npos);
    EXPECT_EQ(sent[2].first.find("beste koffiebonen"), std::string::npos);

    const Json row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_EQ(row["error"], nullptr);
    const std::string plan = row["cluster_plan"].get<std::string>();
    EXPECT_EQ(plan.rfind("{\"cluster_articles\":", 0), 0u) << plan.substr(0, 40);
    const Json stored = Json::parse(plan);
    EXPECT_EQ(stored["cluster_articles"].size(), 44u);
    EXPECT_EQ(stored["pillar"], pillar);

    const auto clusters = rows("SELECT id, name, topic_id FROM clusters");
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0]["name"], "Beste koffiebonen");
    EXPECT_EQ(clusters[0]["topic_id"], topic);

    const auto briefs = rows("SELECT article_type, status, scheduled_at, cluster_id, topic_id "
                             "FROM briefs ORDER BY scheduled_at, id");
    ASSERT_EQ(briefs.size(), 45u);
    EXPECT_EQ(briefs[0]["article_type"], "pillar") << "the pillar gets the first date";
    for (const Json& brief : briefs) {
        EXPECT_EQ(brief["status"], "pending");
        EXPECT_TRUE(brief["scheduled_at"].is_string()) << brief.dump();
        EXPECT_EQ(brief["cluster_id"], clusters[0]["id"]);
        EXPECT_EQ(brief["topic_id"], topic);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE article_type='pillar'"), 1);
    EXPECT_EQ(app.data_changed(), 2) << "one more at the end of the task";
}

TEST_F(ClusterPlanTest, TheRangeDecidesBetweenOneRequestAndBatches) {
    struct Case {
        std::string name;
        int min, max;
        std::function<int(int, int)> reply;
        std::vector<int> asked;
        int64_t briefs;
    };
    const auto obedient = [](int asked, int) { return asked; };
    const std::vector<Case> cases = {
        {"20 fits one request", 5, 20, obedient, {20}, 21},
        {"21 starts batching", 5, 21, obedient, {19}, 20},
        {"30-40 stops once the minimum is met", 30, 40, obedient, {19, 20}, 40},
        {"short answers stop after six extra batches",
         45,
         45,
         [](int asked, int call) { return call == 0 ? asked : 1; },
         {19, 20, 20, 20, 20, 20, 20},
         26},
        {"an empty extra batch ends the asking",
         30,
         40,
         [](int asked, int call) { return call == 0 ? asked : 0; },
         {19, 20},
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM briefs");
        sql("DELETE FROM keyword_registry");
        const int64_t topic = koffie(c.min, c.max);
        const size_t before = model.requests().size();
        plan_model(c.reply);
        ASSERT_TRUE(generate(topic).ok);
        app.run_tasks();
        std::vector<int> asked;
        const auto sent = prompts();
        for (size_t i = before; i < sent.size(); ++i) asked.push_back(asked_count(sent[i].first));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE topic_id=?1", {topic}), c.briefs);
        EXPECT_EQ(topic_row(topic)["status"], "generated");
    }
}

TEST_F(ClusterPlanTest, TheClusterIsNamedAfterThePillarTitleWithoutItsYear) {
    struct Case {
        Json title;
        std::string intent, cluster;
    };
    const std::vector<Case> cases = {
        {"beste koffiebonen 2024", "informational", "Beste koffiebonen"},
        {"   ", "informational", "Koffie"}, // no visible title: the topic's name
        {nullptr, "", "Koffie"},
        {"espresso of filter 2024", "comparison", "Espresso of filter 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.dump());
        sql("DELETE FROM clusters");
        pillar = planned_article("x", "koffie " + std::to_string(&c - cases.data()), c.intent);
        pillar["title"] = c.title;
        if (c.intent.empty()) pillar.erase("content_intent");
        const int64_t topic = koffie();
        plan_model();
        ASSERT_TRUE(generate(topic).ok);
        app.run_tasks();
        EXPECT_EQ(topic_row(topic)["status"], "generated");
        const auto clusters = rows("SELECT name FROM clusters");
        ASSERT_EQ(clusters.size(), 1u);
        EXPECT_EQ(clusters[0]["name"], c.cluster);
    }
}

TEST_F(ClusterPlanTest, FailuresLeaveTheTopicPendingWithTheErrorAndStoreNothing) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string error; // the start of the topic's error
    };
    const std::vector<Case> cases = {
        {"pillar as text",
         [&] {
             model_answers([](const std::string&, const std::string&) {
                 return model_answer_json(
                     {{"pillar", "Koffie"}, {"cluster_articles", cluster_articles(3)}});
             });
         },
         "The model returned no pillar article"},
        {"pillar as array",
         [&] {
             model_answers([](const std::string&, const std::string&) {
                 return model_answer_json({{"pillar", Json::array()}});
             });
         },
         "The model returned no pillar article"},
        {"model down", [&] { model_queue({model_fails()}); }, "Claude "},
        {"second batch fails",
         [&] {
             model_queue({model_answer_json(
                              {{"pillar", pillar}, {"cluster_articles", cluster_articles(19)}}),
                          model_fails()});
         },
         "Claude "},
        {"no key",
         [&] {
             sql("DELETE FROM settings WHERE key='anthropic_api_key'");
             plan_model();
         },
         "Anthropic API key missing (Settings)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("anthropic_api_key", "sk-ant-test");
        const int64_t topic = c.name == "second batch fails" ? koffie(30, 40) : koffie();
        c.arrange();
        ASSERT_TRUE(generate(topic).ok);
        app.run_tasks();
        const Json row = topic_row(topic);
        EXPECT_EQ(row["status"], "pending");
        ASSERT_TRUE(row["error"].is_string());
        EXPECT_EQ(row["error"].get<std::string>().rfind(c.error, 0), 0u) << row["error"];
        EXPECT_EQ(row["cluster_plan"], "{}");
        EXPECT_EQ(count("SELECT COUNT(*) FROM clusters"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0);
    }
}

TEST_F(ClusterPlanTest, AFailedPlanWriteRollsBackClusterAndBriefsSoARetryPlansThemOnce) {
    const int64_t topic = koffie();
    sql("UPDATE topics SET status='generated' WHERE id=?1", {topic});
    plan_model();
    sql("CREATE TRIGGER plan_write_fails BEFORE UPDATE OF cluster_plan ON topics BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END");

    ASSERT_TRUE(generate(topic).ok);
    app.run_tasks();
    Json row = topic_row(topic);
    EXPECT_EQ(row["status"], "pending");
    EXPECT_EQ(row["error"], "database or disk is full");
    EXPECT_EQ(count("SELECT COUNT(*) FROM clusters"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM logs"), 0);

    sql("DROP TRIGGER plan_write_fails");
    plan_model();
    ASSERT_TRUE(generate(topic).ok);
    app.run_tasks();
    row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_EQ(row["error"], nullptr);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clusters"), 1);
    const int64_t planned = count("SELECT COUNT(*) FROM briefs");
    EXPECT_EQ(planned, 1 + asked_count(prompts().back().first));
    EXPECT_EQ(count("SELECT COUNT(DISTINCT focus_keyword) FROM briefs"), planned);
}

TEST_F(ClusterPlanTest, ThePlannedBriefsKeywordsAreToppedUpAfterThePlanUnlessSwitchedOff) {
    SuggestFake suggest(keyword_services);
    suggest.answers["koffie"] = {"koffie bonen", "koffiemolen"};
    Json twelve = Json::array();
    for (int i = 1; i <= 12; ++i) twelve.push_back("koffie soort " + std::to_string(i));
    pillar["secondary_keywords"] = twelve;
    Json short_list = planned_article("Koffie uitgelegd", "koffie");
    short_list["secondary_keywords"] = {"espresso"};
    model_queue({model_answer_json(
        {{"pillar", pillar}, {"cluster_articles", {short_list, cluster_articles(1)[0]}}})});

    for (const char* setting : {"1", "0"}) {
        SCOPED_TRACE(setting);
        set("keyword_topup", setting);
        sql("DELETE FROM briefs");
        sql("DELETE FROM keyword_registry");
        const int64_t topic = koffie();
        const size_t asked_before = keyword_services.requests().size();
        ASSERT_TRUE(generate(topic).ok);
        app.run_tasks();
        ASSERT_EQ(topic_row(topic)["status"], "generated");
        EXPECT_EQ(keyword_services.requests().size() > asked_before, std::string(setting) == "1");
        const auto secondary = [&](const std::string& type) {
            const Json row = one("SELECT secondary_keywords FROM briefs WHERE topic_id=?1 AND "
                                 "focus_keyword=?2",
                                 {topic, type});
            return Json::parse(row["secondary_keywords"].get<std::string>());
        };
        const bool on = std::string(setting) == "1";
        Json first_eight = twelve;
        first_eight.erase(first_eight.begin() + 8, first_eight.end());
        EXPECT_EQ(secondary("beste koffiebonen"), on ? first_eight : twelve);
        EXPECT_EQ(secondary("koffie"),
                  on ? Json({"espresso", "koffie bonen", "koffiemolen"}) : Json({"espresso"}));
        // The six keywords of an ordinary article are a workable list already.
        EXPECT_EQ(secondary(cluster_articles(1)[0]["focus_keyword"]).size(), 6u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry WHERE keyword='koffiemolen' AND "
                        "type='secondary'"),
                  on ? 1 : 0);
    }
}

TEST_F(ClusterPlanTest, WithoutAnApprovedSuggestionTheTopicWaitsWithItsSuggestions) {
    const std::vector<std::string> stored = {
        "[]",
        R"([{"id": "1", "title": "A", "focus_keyword": "a", "status": "pending"},
            {"id": "2", "title": "B", "focus_keyword": "b", "status": "rejected"},
            {"id": "3", "title": "C", "focus_keyword": "c", "status": "Approved"},
            {"id": 4, "title": "D", "focus_keyword": "d", "status": "approved"}])",
        "not json",
    };
    plan_model();
    for (const std::string& suggestions : stored) {
        SCOPED_TRACE(suggestions);
        const int64_t topic = koffie();
        sql("UPDATE topics SET status='suggestions_ready', content_suggestions=?1 WHERE id=?2",
            {suggestions, topic});
        ASSERT_TRUE(generate(topic, true).ok);
        EXPECT_EQ(topic_row(topic)["status"], "generating");
        app.run_tasks();
        const Json row = topic_row(topic);
        EXPECT_EQ(row["status"], "suggestions_ready");
        EXPECT_EQ(row["error"], "No approved suggestions");
        EXPECT_EQ(row["content_suggestions"], suggestions);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM clusters"), 0);
    EXPECT_EQ(model.requests().size(), 0u);
}

TEST_F(ClusterPlanTest, ApprovedSuggestionsGoInChunksOfTwentyWithThePillarFirst) {
    Json suggestions = Json::array();
    for (int i = 1; i <= 47; ++i) {
        Json s = {{"id", std::to_string(i)},
                  {"title", "Suggestie " + std::to_string(i)},
                  {"focus_keyword", "suggestie " + std::to_string(i)},
                  {"article_type", i == 30 ? "pillar" : "cluster"},
                  {"status", i == 5 || i == 6 ? "pending" : "approved"}};
        suggestions.push_back(s);
    }
    const int64_t topic = koffie();
    sql("UPDATE topics SET content_suggestions=?1 WHERE id=?2", {suggestions.dump(), topic});
    // Every answer offers a pillar; only the first chunk's counts.
    auto calls = std::make_shared<int>(0);
    model_answers([calls](const std::string&, const std::string&) {
        const int call = (*calls)++;
        return model_answer_json({{"pillar", planned_article("Pillar " + std::to_string(call),
                                                             "pillar " + std::to_string(call))},
                                  {"cluster_articles", cluster_articles(3, 1 + 3 * call)}});
    });

    ASSERT_TRUE(generate(topic, true).ok);
    app.run_tasks();
    const auto sent = prompts();
    ASSERT_EQ(sent.size(), 3u);
    const auto entries = [](const std::string& user) {
        int n = 0;
        for (size_t at = user.find("(focus keyword: "); at != std::string::npos;
             at = user.find("(focus keyword: ", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(entries(sent[0].second), 20);
    EXPECT_EQ(entries(sent[1].second), 20);
    EXPECT_EQ(entries(sent[2].second), 5);
    EXPECT_NE(sent[0].second.find("1. [pillar] \"Suggestie 30\""), std::string::npos)
        << sent[0].second;
    EXPECT_EQ(sent[0].second.find("Suggestie 5\""), std::string::npos) << "pending is left out";

    const Json row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_EQ(Json::parse(row["cluster_plan"].get<std::string>())["pillar"]["title"], "Pillar 0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE article_type='pillar'"), 1);
    EXPECT_EQ(one("SELECT title FROM briefs WHERE article_type='pillar'")["title"], "Pillar 0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE article_type='cluster'"), 9);
}

TEST_F(ClusterPlanTest, ASecondStartWhileAPlanRunsIsRefusedAndChangesNothing) {
    const int64_t topic = koffie();
    plan_model();
    ASSERT_TRUE(generate(topic).ok);
    const std::string before = planning_snapshot();
    const size_t events = app.event_count();

    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"topic_generate_cluster", {{"id", topic}, {"fromSuggestions", false}}},
             {"topic_generate_cluster", {{"id", topic}, {"fromSuggestions", true}}},
             {"topic_expand", {{"id", topic}, {"count", 5}}}}) {
        RowReply refused = call(command, args);
        EXPECT_FALSE(refused.ok) << command;
        EXPECT_EQ(refused.text, k_topic_busy) << command;
    }
    EXPECT_EQ(planning_snapshot(), before);
    EXPECT_EQ(app.event_count(), events);
    EXPECT_EQ(app.spawned(), 1);

    EXPECT_EQ(app.run_tasks(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clusters"), 1);
    // The claim went with the task: planning again is accepted.
    EXPECT_TRUE(generate(topic).ok);
    app.drop_tasks();
    EXPECT_TRUE(claim_topic(topic).ok()) << "a dropped task gives its claim back";
}

TEST_F(ClusterPlanTest, ACommittedSiteIdeaIsPlannedFreelyUnderItsClaim) {
    const Json ideas =
        Json::parse(R"({"status": "ready", "generated_at": "2026-03-01T08:00:00+00:00",
        "suggestions": [
            {"id": "111", "name": "Koffie", "description": "Bonen en branden",
             "keywords": ["koffie"], "strategic_intent": "money", "status": "approved"},
            {"id": "222", "name": "Thee", "status": "rejected"}]})");
    sql("UPDATE sites SET settings=?1 WHERE id=?2",
        {Json{{"overlap_mode", "off"}, {"topic_suggestions", ideas}}.dump(), site});
    plan_model();

    RowReply reply = call("site_idea_commit", {{"siteId", site.value}, {"suggestionId", "111"}});
    ASSERT_TRUE(reply.ok) << reply.text;
    const int64_t topic = std::stoll(reply.text);
    EXPECT_EQ(topic_row(topic)["status"], "generating");
    EXPECT_EQ(site_settings(site)["topic_suggestions"]["suggestions"].size(), 1u);
    RowReply busy = generate(topic, true);
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(busy.text, k_topic_busy);

    EXPECT_EQ(app.run_tasks(), 1);
    const Json row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_EQ(row["strategic_intent"], "money");
    ASSERT_EQ(prompts().size(), 1u);
    EXPECT_NE(prompts()[0].second.find("Generate a pillar article (informational) and "),
              std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clusters WHERE topic_id=?1", {topic}), 1);
    EXPECT_GT(count("SELECT COUNT(*) FROM briefs WHERE topic_id=?1", {topic}), 1);
    EXPECT_EQ(app.data_changed(), 2);
}

} // namespace
} // namespace qv::testing
