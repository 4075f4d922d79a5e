// Topic expansion through topic_expand and through the topic service that the daily jobs and
// the overlap clean-up call, against a fake model: the expansion clusters and their count, what
// the model is told, answers that yield no brief, the rolled-back write and the topic's claim.

#include "planning/expansion_task.h"

#include "planning/agenda.h"
#include "planning/keyword_fakes.h"
#include "planning/running_topics.h"
#include "planning/topic_task_fixture.h"

namespace qv::testing {
namespace {

class ExpansionTest : public TopicTaskTest {
protected:
    ExpansionTest() {
        site = site_with({{"overlap_mode", "off"}}, "nl");
        topic = topic_on(site, "Koffie", "generated");
    }
    // A brief the topic has already, with its focus keyword registered as the planner does.
    void planned(const std::string& title, const std::string& keyword,
                 const std::string& status = "pending") {
        const BriefId id = brief_on(site, title, keyword, status);
        sql("UPDATE briefs SET topic_id=?1, article_type='cluster' WHERE id=?2", {topic, id});
        sql("INSERT INTO keyword_registry (site_id, keyword, type, brief_id, topic_id) VALUES "
            "(?1, ?2, 'focus', ?3, ?4)",
            {site, keyword, id, topic});
    }
    RowReply expand(int64_t count) {
        return call("topic_expand", {{"id", topic}, {"count", count}});
    }
    std::vector<std::string> cluster_names() {
        std::vector<std::string> out;
        for (const Json& row : rows("SELECT name FROM clusters ORDER BY id"))
            out.push_back(row["name"].get<std::string>());
        return out;
    }

    SiteId site{0};
    int64_t topic = 0;
};

TEST_F(ExpansionTest, EachExpansionIsANewNumberedClusterOfPendingDatedBriefs) {
    planned("Koffie zetten", "koffie zetten");
    planned("Koffie bewaren", "koffie bewaren", "rejected");
    obedient_model();

    RowReply reply = expand(5);
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(topic_row(topic)["status"], "expanding");
    EXPECT_EQ(app.data_changed(), 1);
    EXPECT_EQ(app.run_tasks(), 1);

    // The model is told everything the topic has, rejected briefs included.
    ASSERT_EQ(prompts().size(), 1u);
    const std::string system = prompts()[0].first;
    EXPECT_EQ(asked_count(system), 5);
    for (const char* covered :
         {"- Koffie zetten", "- Koffie bewaren", "koffie zetten, koffie bewaren"})
        EXPECT_NE(system.find(covered), std::string::npos) << covered;
    EXPECT_NE(prompts()[0].second.find("Expand the topic cluster \"Koffie\" with 5 new articles."),
              std::string::npos);

    Json row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_EQ(row["error"], nullptr);
    EXPECT_EQ(row["expansion_count"], 1);
    EXPECT_EQ(cluster_names(), (std::vector<std::string>{"Koffie — expansion 1"}));
    const auto made = rows("SELECT b.status, b.article_type, b.scheduled_at FROM briefs b JOIN "
                           "clusters c ON c.id=b.cluster_id WHERE c.name=?1",
                           {"Koffie — expansion 1"});
    ASSERT_EQ(made.size(), 5u);
    for (const Json& brief : made) {
        EXPECT_EQ(brief["status"], "pending");
        EXPECT_EQ(brief["article_type"], "cluster");
        EXPECT_TRUE(brief["scheduled_at"].is_string()) << brief.dump();
    }
    EXPECT_EQ(app.data_changed(), 2);

    ASSERT_TRUE(expand(3).ok);
    app.run_tasks();
    row = topic_row(topic);
    EXPECT_EQ(row["expansion_count"], 2);
    EXPECT_EQ(cluster_names(),
              (std::vector<std::string>{"Koffie — expansion 1", "Koffie — expansion 2"}));
    // The second request lists the first expansion's briefs as covered too.
    EXPECT_NE(prompts()[1].first.find(cluster_articles(1, 100)[0]["title"].get<std::string>()),
              std::string::npos);
}

TEST_F(ExpansionTest, TheNewBriefsKeywordsAreToppedUp) {
    SuggestFake suggest(keyword_services);
    suggest.answers["koffie malen"] = {"koffie malen grof", "koffie malen fijn"};
    Json article = planned_article("Koffie malen", "koffie malen");
    article["secondary_keywords"] = {"maalgraad"};
    model_queue({model_answer_json({{"cluster_articles", {article}}})});
    ASSERT_TRUE(expand(3).ok);
    app.run_tasks();
    const Json brief =
        one("SELECT secondary_keywords FROM briefs WHERE focus_keyword=?1", {"koffie malen"});
    EXPECT_EQ(Json::parse(brief["secondary_keywords"].get<std::string>()),
              Json({"maalgraad", "koffie malen grof", "koffie malen fijn"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry WHERE type='secondary' AND topic_id=?1",
                    {topic}),
              3);
}

TEST_F(ExpansionTest, AnAnswerWithoutANewBriefLeavesTheTopicGeneratedWithTheDuplicateError) {
    planned("Koffie zetten", "koffie zetten");
    const std::string duplicates =
        "All generated articles were duplicates of, or too close to, existing articles";
    const std::vector<std::pair<std::string, Json>> answers = {
        {"only registered focus keywords",
         {{"cluster_articles",
           {planned_article("Koffie zetten thuis", "koffie zetten"),
            planned_article("Zo zet je koffie", "Koffie Zetten ")}}}},
        {"no list", Json::object()},
        {"an empty list", {{"cluster_articles", Json::array()}}},
        {"not a list", {{"cluster_articles", "Koffie"}}},
        {"articles without a keyword", {{"cluster_articles", {{{"title", "Koffie"}}}}}},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        sql("UPDATE topics SET error=NULL WHERE id=?1", {topic});
        const std::string before = planning_snapshot();
        model_queue({model_answer_json(answer)});
        ASSERT_TRUE(expand(3).ok);
        app.run_tasks();
        const Json row = topic_row(topic);
        EXPECT_EQ(row["status"], "generated");
        EXPECT_EQ(row["error"], duplicates);
        EXPECT_EQ(row["expansion_count"], 0);
        // Nothing of the expansion is kept: no empty cluster, no brief.
        sql("UPDATE topics SET error=NULL WHERE id=?1", {topic});
        EXPECT_EQ(planning_snapshot(), before);
    }
}

TEST_F(ExpansionTest, AFailedModelCallOrWriteStoresNothingAndARetryCountsOnce) {
    model_queue({model_fails()});
    ASSERT_TRUE(expand(4).ok);
    app.run_tasks();
    Json row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_EQ(row["error"].get<std::string>().rfind("Claude ", 0), 0u) << row["error"];
    EXPECT_EQ(count("SELECT COUNT(*) FROM clusters"), 0);

    obedient_model();
    sql("CREATE TRIGGER count_write_fails BEFORE UPDATE OF expansion_count ON topics BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END");
    ASSERT_TRUE(expand(4).ok);
    app.run_tasks();
    row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_EQ(row["error"], "database or disk is full");
    EXPECT_EQ(row["expansion_count"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clusters"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword_registry"), 0);

    sql("DROP TRIGGER count_write_fails");
    ASSERT_TRUE(expand(4).ok);
    app.run_tasks();
    row = topic_row(topic);
    EXPECT_EQ(row["error"], nullptr);
    EXPECT_EQ(row["expansion_count"], 1);
    EXPECT_EQ(cluster_names(), (std::vector<std::string>{"Koffie — expansion 1"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs"), 4);
}

TEST_F(ExpansionTest, TheExpansionNowExpandsAtOnceAndAnswersHowManyBriefsWereMade) {
    planned("Koffie zetten", "koffie zetten");
    // Three asked for, one of them a keyword the site has: two made.
    model_queue({model_answer_json({{"cluster_articles",
                                     {planned_article("Koffie zetten", "koffie zetten"),
                                      planned_article("Koffie malen", "koffie malen"),
                                      planned_article("Koffie branden", "koffie branden")}}})});
    auto made = expand_topic_now(*db, topic, 1);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(*made, 2);
    EXPECT_EQ(asked_count(prompts().at(0).first), 1) << "no range is checked here";
    EXPECT_EQ(topic_row(topic)["expansion_count"], 1);
    EXPECT_EQ(app.spawned(), 0) << "nothing runs in the background";
    EXPECT_TRUE(claim_topic(topic).ok()) << "the claim ends with the call";

    model_queue({model_fails()});
    auto failed = expand_topic_now(*db, topic, 2);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(topic_row(topic)["error"], failed.error());
    EXPECT_EQ(topic_row(topic)["status"], "generated");
}

TEST_F(ExpansionTest, ASecondStartWhileTheTopicIsPlannedIsRefusedAndChangesNothing) {
    obedient_model();
    ASSERT_TRUE(expand(3).ok);
    const std::string before = planning_snapshot();
    const size_t events = app.event_count();

    RowReply again = expand(3);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.text, k_topic_busy);
    RowReply plan = call("topic_generate_cluster", {{"id", topic}, {"fromSuggestions", false}});
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.text, k_topic_busy);
    // The daily jobs' expansion waits its turn as well.
    auto service = expand_topic_now(*db, topic, 3);
    ASSERT_FALSE(service.ok());
    EXPECT_EQ(service.error(), k_topic_busy);
    EXPECT_EQ(planning_snapshot(), before);
    EXPECT_EQ(app.event_count(), events);
    EXPECT_TRUE(model.requests().empty());

    EXPECT_EQ(app.run_tasks(), 1);
    EXPECT_EQ(topic_row(topic)["expansion_count"], 1);
    EXPECT_EQ(cluster_names().size(), 1u);
}

} // namespace
} // namespace qv::testing
