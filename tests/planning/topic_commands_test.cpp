// The site-idea and topic commands, called through the program's command table: their
// refusals and their own writes. Beside them the idea list helpers they share.

#include <atomic>

#include "planning/idea_lists.h"
#include "planning/topic_fixture.h"
#include "planning/topic_tasks.h"

namespace qv::testing {
namespace {

class TopicCommandsTest : public TopicTest {
protected:
    Json topic_row(int64_t id) {
        return one("SELECT status, error, content_suggestions FROM topics WHERE id=?1", {id});
    }
    // Nothing happened: no event, no task, and every table as it was.
    void expect_untouched(const std::string& snapshot_before) {
        EXPECT_EQ(snapshot(), snapshot_before);
        EXPECT_EQ(app.event_count(), 0u);
        EXPECT_EQ(app.spawned(), 0);
    }
    std::string snapshot() {
        return Json::array({rows("SELECT * FROM sites ORDER BY id"),
                            rows("SELECT * FROM topics ORDER BY id")})
            .dump();
    }
};

const Json k_ideas = Json::parse(R"({"status": "ready", "generated_at": "2026-03-01T08:00:00+00:00",
    "suggestions": [
        {"id": "111", "name": "Tents", "description": "Shelter", "keywords": ["tent", "dome tent"],
         "strategic_intent": "money", "blog_category_id": 4, "status": "approved"},
        {"id": 12, "name": "Number id"},
        {"id": "222", "name": "Stoves", "status": "rejected"}]})");

TEST_F(TopicCommandsTest, CommandRefusalsChangeNothingAndStartNoTask) {
    const SiteId site = site_with({{"topic_suggestions", k_ideas}});
    const SiteId broken = site_with({});
    sql("UPDATE sites SET settings='{\"topic_suggestions\": ' WHERE id=?1", {broken});
    const int64_t topic = topic_on(site);
    const std::string before = snapshot();

    struct Case {
        std::string command;
        Json args;
        std::string error; // empty: any argument error
    };
    const Case cases[] = {
        {"site_idea_commit", {{"siteId", 999}, {"suggestionId", "111"}}, "Site not found"},
        {"site_idea_commit",
         {{"siteId", site.value}, {"suggestionId", "12"}},
         "Suggestion not found"}, // listed only as the number 12
        {"site_idea_commit",
         {{"siteId", site.value}, {"suggestionId", "333"}},
         "Suggestion not found"},
        {"site_idea_commit", {{"siteId", site.value}, {"suggestionId", 111}}, ""},
        {"topic_expand", {{"id", topic}, {"count", 2}}, "Choose 3-50 articles"},
        {"topic_expand", {{"id", topic}, {"count", 51}}, "Choose 3-50 articles"},
        {"topic_expand", {{"id", topic}, {"count", -1}}, ""},
        {"topic_expand", {{"id", topic}}, ""},
        {"topic_generate_cluster", {{"id", topic}}, ""},
        {"site_ideas_save", {{"siteId", site.value}, {"suggestions", "x"}}, ""},
    };
    for (const auto& c : cases) {
        RowReply reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args.dump();
        if (!c.error.empty()) {
            EXPECT_EQ(reply.text, c.error) << c.command << " " << c.args.dump();
        }
    }
    // Settings that are not JSON: the reader's own message, and no topic.
    RowReply reply = call("site_idea_commit", {{"siteId", broken.value}, {"suggestionId", "111"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find("parse error"), std::string::npos) << reply.text;
    expect_untouched(before);
}

TEST_F(TopicCommandsTest, SavingAndDiscardingSiteIdeasReplaceTheWholeKey) {
    const SiteId site = site_with({{"overlap_mode", "off"}, {"topic_suggestions", k_ideas}});
    const Json edited = Json::parse(R"([{"id": "111", "name": "Tents", "status": "rejected"}, 5])");

    RowReply saved = call("site_ideas_save", {{"siteId", site.value}, {"suggestions", edited}});
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.text, "null");
    // The list is stored as given, and the generation time goes.
    EXPECT_EQ(site_settings(site),
              (Json{{"overlap_mode", "off"},
                    {"topic_suggestions", {{"status", "ready"}, {"suggestions", edited}}}}));
    EXPECT_EQ(app.data_changed(), 1);

    RowReply discarded = call("site_ideas_discard", {{"siteId", site.value}});
    ASSERT_TRUE(discarded.ok) << discarded.text;
    EXPECT_EQ(discarded.text, "null");
    EXPECT_EQ(site_settings(site), (Json{{"overlap_mode", "off"}}));
    // Discarding again, with no ideas stored, is no error.
    EXPECT_TRUE(call("site_ideas_discard", {{"siteId", site.value}}).ok);
    EXPECT_EQ(app.data_changed(), 3);
    EXPECT_EQ(app.spawned(), 0);
}

TEST_F(TopicCommandsTest, SavingTopicSuggestionsStoresTheListAndLeavesTheStatus) {
    const SiteId site = site_with({});
    const int64_t topic = topic_on(site, "Camping", "suggestions_ready");
    const Json list = Json::parse(R"([{"id": "1", "title": "Tents", "status": "approved"}])");

    RowReply reply = call("topic_save_suggestions", {{"id", topic}, {"suggestions", list}});
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(topic_row(topic)["content_suggestions"], list.dump());
    EXPECT_EQ(topic_row(topic)["status"], "suggestions_ready");
    // A topic that no longer exists is no error either.
    EXPECT_TRUE(call("topic_save_suggestions", {{"id", 999}, {"suggestions", list}}).ok);
    EXPECT_EQ(app.data_changed(), 2);
}

// ---- idea lists ----

TEST(IdeaLists, StampedIdsAreTheTimeInNanosecondsFollowedByThePosition) {
    const TimePoint now(std::chrono::nanoseconds(1772705730123456789));
    EXPECT_EQ(topic_date_helper(now, 0), "17727057301234567890");
    EXPECT_EQ(topic_date_helper(now, 12), "177270573012345678912");
    EXPECT_EQ(topic_date_helper(TimePoint(std::chrono::seconds(-5)), 3), "03");
}

TEST(IdeaLists, SiteIdeasAreLinkedToTheirCategoryAndApproved) {
    ManualClock clock(TimePoint(std::chrono::seconds(1772705730)));
    const std::vector<Json> categories = {Json::parse(R"({"id": 7, "slug": "seo"})"),
                                          Json::parse(R"({"id": "x", "slug": ""})"),
                                          Json::parse(R"({"id": 9, "slug": "seo"})")};
    const std::vector<Json> ideas = approve_site_ideas(
        {Json::parse(R"({"name": "A", "category_slug": "seo", "status": "rejected"})"),
         Json::parse(R"({"name": "B"})"), Json::parse(R"({"category_slug": "SEO"})"), nullptr},
        categories, clock);
    ASSERT_EQ(ideas.size(), 4u);
    EXPECT_EQ(ideas[0], Json::parse(R"({"name": "A", "category_slug": "seo", "status": "approved",
        "blog_category_id": 7, "id": "17727057300000000000"})"));
    EXPECT_EQ(ideas[1]["blog_category_id"], "x"); // no slug: the category whose slug is ""
    EXPECT_EQ(ideas[1]["id"], "17727057300000000001");
    EXPECT_EQ(ideas[2]["blog_category_id"], nullptr);
    EXPECT_EQ(ideas[3], Json::parse(R"({"blog_category_id": "x", "status": "approved",
        "id": "17727057300000000003"})"));

    const std::vector<Json> pending =
        mark_ideas_pending({Json::parse(R"({"title": "T", "status": "approved"})")}, clock);
    EXPECT_EQ(pending[0], Json::parse(R"({"title": "T", "status": "pending", "source": "ai",
        "id": "17727057300000000000"})"));
}

// A clock that moves on by a millisecond every time it is read.
class RunningClock final : public Clock {
public:
    TimePoint utc_now() const override {
        return TimePoint(std::chrono::seconds(1772705730)) + std::chrono::milliseconds(reads_++);
    }
    int local_offset(TimePoint) const override { return 0; }
    std::chrono::steady_clock::time_point monotonic() const override { return {}; }
    void sleep(std::chrono::nanoseconds) override {}

private:
    mutable std::atomic<int> reads_{0};
};

TEST(IdeaLists, TheEntriesOfOneListShareOneStampWhileTheClockRuns) {
    RunningClock clock;
    const std::vector<Json> approved =
        approve_site_ideas({Json::object(), Json::object(), Json::object()}, {}, clock);
    const std::vector<Json> pending = mark_ideas_pending({Json::object(), Json::object()}, clock);
    for (size_t i = 0; i < approved.size(); ++i)
        EXPECT_EQ(approved[i]["id"], "1772705730000000000" + std::to_string(i)) << i;
    for (size_t i = 0; i < pending.size(); ++i)
        EXPECT_EQ(pending[i]["id"], "1772705730001000000" + std::to_string(i)) << i;
}

TEST(IdeaLists, RemovingAnIdeaTakesEveryStringMatchAndKeepsTheOrder) {
    const std::vector<Json> ideas = {Json::parse(R"({"id": "12", "n": 1})"),
                                     Json::parse(R"({"id": 12, "n": 2})"),
                                     Json::parse(R"({"n": 3})"),
                                     Json::parse(R"({"id": "12"})"),
                                     Json("12"),
                                     Json::parse(R"({"id": "13", "n": 5})")};
    const std::vector<Json> left = remove_idea_by_id(ideas, "12");
    EXPECT_EQ(Json(left), Json::parse(R"([{"id": 12, "n": 2}, {"n": 3}, "12",
        {"id": "13", "n": 5}])"));
}

TEST(IdeaLists, ApprovedSuggestionsAreWalkedOneByOne) {
    const std::vector<Json> entries = {
        Json::parse(R"({"status": "approved", "title": "A", "estimated_word_count": 1500})"),
        Json::parse(R"({"status": "pending", "title": "P"})"),
        Json::parse(R"({"status": "Approved", "title": "C"})"),
        Json::parse(R"({"status": "approved", "title": null})"), // does not read: passed over
        Json::parse(R"({"status": "approved", "title": "B", "article_type": "pillar"})")};
    size_t position = 0;
    auto first = next_approved_suggestion(entries, position);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "A");
    EXPECT_EQ(first->estimated_word_count, 1500u);
    auto second = next_approved_suggestion(entries, position);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title, "B");
    EXPECT_EQ(second->article_type, "pillar");
    EXPECT_FALSE(next_approved_suggestion(entries, position));
    EXPECT_FALSE(next_approved_suggestion(entries, position));
}

} // namespace
} // namespace qv::testing
