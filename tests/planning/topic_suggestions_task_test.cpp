// The article suggestions of a topic as the owner asks for them with
// `topic_generate_suggestions`: the stored suggestions, the failures that send the topic back to
// "pending", and the one job per topic.

#include <functional>

#include "planning/fake_model.h"
#include "planning/running_topics.h"

namespace qv::testing {
namespace {

const Json k_earlier = Json::parse(R"([{"id": "1", "title": "Kept", "status": "approved"}])");

class TopicSuggestionsTest : public TopicModelTest {
protected:
    TopicSuggestionsTest() {
        site = site_with({});
        topic = topic_on(site, "Camping", "pending");
        sql("UPDATE topics SET content_suggestions=?1, error='last failure' WHERE id=?2",
            {k_earlier.dump(), topic});
    }
    RowReply start(int64_t id) { return call("topic_generate_suggestions", {{"id", id}}); }
    Json topic_row() {
        return one("SELECT status, error, content_suggestions FROM topics WHERE id=?1", {topic});
    }
    Json stored_suggestions() {
        return Json::parse(topic_row()["content_suggestions"].get<std::string>());
    }

    SiteId site;
    int64_t topic = 0;
};

TEST_F(TopicSuggestionsTest, SuggestionsAreStoredPendingFromTheModelWithIds) {
    model_answers(Json::parse(R"({"suggestions": [
        {"title": "Camping guide", "focus_keyword": "camping", "search_intent": "informational",
         "content_intent": "informational", "description": "All of it",
         "estimated_word_count": 2500, "article_type": "pillar", "status": "approved"},
        {"title": "Best tents", "focus_keyword": "best tent", "article_type": "cluster",
         "source": "owner", "id": 5},
        {"title": "Stoves", "extra": [1, 2]}]})"));

    RowReply reply = start(topic);
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(topic_row()["status"], "suggesting");
    EXPECT_EQ(topic_row()["error"], nullptr);
    EXPECT_EQ(app.data_changed(), 1);
    ASSERT_EQ(app.run_tasks(), 1);

    const Json row = topic_row();
    EXPECT_EQ(row["status"], "suggestions_ready");
    EXPECT_EQ(row["error"], nullptr);
    const Json expected = Json::parse(R"([
        {"title": "Camping guide", "focus_keyword": "camping", "search_intent": "informational",
         "content_intent": "informational", "description": "All of it",
         "estimated_word_count": 2500, "article_type": "pillar"},
        {"title": "Best tents", "focus_keyword": "best tent", "article_type": "cluster"},
        {"title": "Stoves", "extra": [1, 2]}])");
    const Json stored = stored_suggestions();
    ASSERT_EQ(stored.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        Json want = expected[i];
        want["id"] = "1772705730000000000" + std::to_string(i); // one stamp, then the position
        want["source"] = "ai";
        want["status"] = "pending";
        EXPECT_EQ(stored[i], want) << i;
    }
    // Stored as compact text.
    EXPECT_EQ(row["content_suggestions"], stored.dump());
    EXPECT_EQ(app.data_changed(), 2);

    const auto calls = model_calls(model);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].user.find("Camping"), std::string::npos) << calls[0].user;
}

TEST_F(TopicSuggestionsTest, AFailedRunSendsTheTopicBackToPendingAndKeepsTheEarlierList) {
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"service down", [&] { model.on("POST", k_model_path, model_fails(500)); },
         "Claude 500 Internal Server Error: down"},
        {"empty list",
         [&] { model.on("POST", k_model_path, model_says(R"({"suggestions": []})")); },
         "The model returned no suggestions"},
        {"no list",
         [&] { model.on("POST", k_model_path, model_says(R"({"suggestions": "none"})")); },
         "The model returned no suggestions"},
        {"no key", [&] { sql("DELETE FROM settings WHERE key='anthropic_api_key'"); },
         "Anthropic API key missing (Settings)"},
    };
    for (const Case& c : cases) {
        c.arrange();
        const int changed = app.data_changed();
        ASSERT_TRUE(start(topic).ok) << c.what;
        ASSERT_EQ(app.run_tasks(), 1) << c.what;
        const Json row = topic_row();
        EXPECT_EQ(row["status"], "pending") << c.what;
        EXPECT_EQ(row["error"], c.error) << c.what;
        EXPECT_EQ(stored_suggestions(), k_earlier) << c.what;
        EXPECT_EQ(app.data_changed(), changed + 2) << c.what;
    }
}

TEST_F(TopicSuggestionsTest, ATopicThatIsGoneEndsWithTheLoadingErrorAndNoRow) {
    ASSERT_TRUE(start(999).ok);
    ASSERT_EQ(app.run_tasks(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM topics WHERE id=999"), 0);
    EXPECT_EQ(app.data_changed(), 2);
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(TopicSuggestionsTest, ASecondStartWhileTheJobRunsIsRefusedAndChangesNothing) {
    model_answers(Json::parse(R"({"suggestions": [{"title": "Tents"}]})"));
    ASSERT_TRUE(start(topic).ok);
    ASSERT_EQ(app.pending_tasks(), 1u);

    RowReply second = start(topic);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.text, k_topic_busy);
    EXPECT_EQ(app.spawned(), 1);
    EXPECT_EQ(app.data_changed(), 1);
    // Another topic is not held up.
    const int64_t other = topic_on(site, "Hiking");
    EXPECT_TRUE(start(other).ok);

    ASSERT_EQ(app.run_tasks(), 2);
    EXPECT_EQ(topic_row()["status"], "suggestions_ready");
    EXPECT_EQ(model_calls(model).size(), 2u);
    // Once the job is done the topic may be asked again.
    EXPECT_TRUE(start(topic).ok);

    // A task that never ran (the program going down) lets go of its topic as well.
    app.drop_tasks();
    EXPECT_TRUE(start(topic).ok);
    app.run_tasks();
}

TEST_F(TopicSuggestionsTest, AnotherPlanningJobOfTheTopicBlocksTheStartBeforeAnyWrite) {
    auto cluster_job = claim_topic(topic);
    ASSERT_TRUE(cluster_job.ok());
    sql("UPDATE topics SET status='generating' WHERE id=?1", {topic});

    RowReply reply = start(topic);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, k_topic_busy);
    EXPECT_EQ(topic_row()["status"], "generating");
    EXPECT_EQ(topic_row()["error"], "last failure");
    EXPECT_EQ(app.event_count(), 0u);
    EXPECT_EQ(app.spawned(), 0);
}

} // namespace
} // namespace qv::testing
