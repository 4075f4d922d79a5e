// What follows an overlap sweep: the command `overlap_cleanup` and the daily jobs on a store
// with the program's topic planning and a fake model, and the replacement steps with a scripted
// expansion.

#include "planning/sweep_replacement.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>

#include "links/overlap_control.h"
#include "planning/topic_task_fixture.h"
#include "workflows/background_loop.h"
#include "workflows/daily_jobs.h"

namespace qv::testing {
namespace {

class OverlapCleanup : public TopicTaskTest {
protected:
    OverlapCleanup() {
        services->overlap = std::make_shared<OverlapControl>();
        site = site_with(Json::object(), "nl");
        topic = topic_on(site, "Koffie", "generated");
    }
    BriefId planned(SiteId s, const std::string& title, const std::string& keyword,
                    std::optional<int64_t> topic_id) {
        const BriefId id = brief_on(s, title, keyword);
        sql("UPDATE briefs SET topic_id=?1, article_type='cluster' WHERE id=?2", {topic_id, id});
        return id;
    }
    Json cleanup(const Json& site_id) {
        RowReply reply = call("overlap_cleanup", {{"siteId", site_id}});
        EXPECT_TRUE(reply.ok) << reply.text;
        return reply.ok ? Json::parse(reply.text) : Json();
    }

    SiteId site{0};
    int64_t topic = 0;
};

TEST_F(OverlapCleanup, CancelsThePendingDuplicateAndPlansItsReplacement) {
    const BriefId kept = planned(site, "Beste koffiebonen", "beste koffiebonen", topic);
    const BriefId twin = planned(site, "Koffiebonen, de beste", "koffiebonen beste", topic);
    obedient_model();

    const Json answer = cleanup(nullptr);

    EXPECT_EQ(answer, (Json{{"cancelled", {"Koffiebonen, de beste → Beste koffiebonen"}},
                            {"live", Json::array()},
                            {"replaced", 1}}));
    const Json row = one("SELECT status, error FROM briefs WHERE id=?1", {twin});
    EXPECT_EQ(row["status"], "rejected");
    EXPECT_EQ(row["error"], "Skipped: duplicate of \"Beste koffiebonen\"");
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM logs WHERE brief_id=?1 AND message=?2",
                  {twin, "overlap clean-up: Skipped: duplicate of \"Beste koffiebonen\""})["n"],
              1);
    EXPECT_EQ(brief_status(kept), "pending");
    // One expansion asked for the one lost brief; its article is the new planned brief.
    ASSERT_EQ(prompts().size(), 1u);
    EXPECT_EQ(asked_count(prompts()[0].first), 1);
    const auto made = rows("SELECT title, status FROM briefs WHERE id > ?1 ORDER BY id", {twin});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["title"], cluster_articles(1, 100)[0]["title"]);
    EXPECT_EQ(made[0]["status"], "pending");
    EXPECT_EQ(topic_row(topic)["status"], "generated");
    EXPECT_GE(app.data_changed(), 1);
}

TEST_F(OverlapCleanup, NothingToCancelStillAnswersAndTellsThePage) {
    planned(site, "Koffie zetten", "koffie zetten", topic);
    const int before = app.data_changed();
    EXPECT_EQ(cleanup(nullptr),
              (Json{{"cancelled", Json::array()}, {"live", Json::array()}, {"replaced", 0}}));
    EXPECT_EQ(app.data_changed(), before + 1);
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(OverlapCleanup, ASiteIdSweepsAndExpandsOnlyThatSite) {
    const SiteId other = site_with(Json::object(), "nl");
    const int64_t other_topic = topic_on(other, "Thee", "generated");
    planned(site, "Beste koffiebonen", "beste koffiebonen", topic);
    const BriefId twin = planned(site, "Koffiebonen beste", "koffiebonen beste", topic);
    planned(other, "Groene thee", "groene thee", other_topic);
    const BriefId other_twin = planned(other, "Thee groen", "thee groene", other_topic);
    const BriefId no_topic = planned(other, "Groene thee zetten", "groene thee", std::nullopt);
    obedient_model();

    const Json answer = cleanup(other.value);
    EXPECT_EQ(answer["cancelled"],
              (Json::array({"Thee groen → Groene thee", "Groene thee zetten → Groene thee"})));
    EXPECT_EQ(answer["replaced"], 1) << "the brief without a topic plans no replacement";
    EXPECT_EQ(brief_status(twin), "pending");
    EXPECT_EQ(brief_status(other_twin), "rejected");
    EXPECT_EQ(brief_status(no_topic), "rejected");
    ASSERT_EQ(prompts().size(), 1u);
    EXPECT_NE(prompts()[0].second.find("\"Thee\""), std::string::npos);
}

TEST_F(OverlapCleanup, ReplacementAsksForWhatIsStillMissingAtMostThreeTimes) {
    struct Case {
        const char* name;
        std::vector<TopicShortfall> lost;
        std::vector<Result<int64_t>> results;
        std::vector<std::pair<int64_t, int64_t>> asked; // topic, wanted
        uint64_t replaced;
    };
    const std::vector<Case> cases = {
        {"two then one", {{7, 3}}, {2, 1}, {{7, 3}, {7, 1}}, 3},
        {"three failures, then the next topic",
         {{7, 2}, {8, 1}},
         {Error("down"), Error("down"), Error("down"), 1},
         {{7, 2}, {7, 2}, {7, 2}, {8, 1}},
         1},
        {"more than wanted counts in full", {{7, 1}}, {3}, {{7, 1}}, 3},
        {"none made, three tries", {{7, 1}}, {0, 0, 0}, {{7, 1}, {7, 1}, {7, 1}}, 0},
        {"nothing lost", {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<Result<int64_t>> results(c.results.begin(), c.results.end());
        std::vector<std::pair<int64_t, int64_t>> asked;
        auto expand = [&](int64_t topic_id, int64_t wanted) -> Result<int64_t> {
            asked.emplace_back(topic_id, wanted);
            if (results.empty()) return Error("nothing scripted");
            Result<int64_t> r = results.front();
            results.pop_front();
            return r;
        };
        EXPECT_EQ(replace_rejected_briefs(c.lost, expand), c.replaced);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(OverlapCleanup, ATopicWhoseExpansionsFailEndsGeneratedWithTheLastError) {
    planned(site, "Beste koffiebonen", "beste koffiebonen", topic);
    planned(site, "Koffiebonen beste", "koffiebonen beste", topic);
    model_queue({model_fails()});
    const Json answer = cleanup(nullptr);
    EXPECT_EQ(answer["replaced"], 0);
    EXPECT_GE(model.requests().size(), 3u) << "three expansions, each asking the model";
    const Json row = topic_row(topic);
    EXPECT_EQ(row["status"], "generated");
    EXPECT_TRUE(row["error"].is_string());
}

TEST_F(OverlapCleanup, TheDailyJobsSweepThroughTheOverlapServiceReplanAndExpandTheTopics) {
    const BriefId kept = planned(site, "Melk", "melk opschuimen", topic);
    const BriefId twin = planned(site, "Schuim", "opschuimen melk", topic);
    const BriefId undated = planned(site, "Koffie zetten", "koffie zetten", std::nullopt);
    // A failing expansion dates nothing itself, so the date below is the re-planning's.
    model_queue({model_fails()});
    std::optional<std::string> ran_on;
    run_daily_jobs(app, *db, *services, "2026-03-05", ran_on);
    EXPECT_EQ(brief_status(twin), "rejected");
    EXPECT_EQ(brief_status(kept), "pending");
    EXPECT_FALSE(
        one("SELECT scheduled_at FROM briefs WHERE id=?1", {undated})["scheduled_at"].is_null());
    // The topic is asked three times for its one lost brief.
    std::vector<int> asked;
    for (const auto& [system, user] : prompts()) asked.push_back(asked_count(system));
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE id > ?1", {undated}), 0);
}

TEST_F(OverlapCleanup, TheDailyJobsGiveEachTopicAtMostThreeExpansions) {
    const int64_t second = topic_on(site, "Thee", "generated");
    const int64_t third = topic_on(site, "Cacao", "generated");
    services->overlap = fakes.overlap;
    fakes.overlap->sweep = std::vector<TopicShortfall>{{topic, 5}, {second, 2}, {third, 1}};
    // Made per request in turn; a negative number is a failing model.
    auto next = std::make_shared<std::pair<std::mutex, std::deque<int>>>();
    next->second = {2, -1, 3, 2, -1, -1, -1};
    // Seven articles in all, each of a word of its own, so that none is too close to another.
    auto numbered = std::make_shared<int>(0);
    model_answers([next, numbered](const std::string&, const std::string&) {
        static const char* const k_beans[] = {"arabica", "robusta", "liberica", "excelsa",
                                              "geisha",  "bourbon", "typica",   "pacamara"};
        std::lock_guard lock(next->first);
        const int n = next->second.empty() ? -1 : next->second.front();
        if (!next->second.empty()) next->second.pop_front();
        if (n < 0) return model_fails();
        Json articles = Json::array();
        for (int i = 0; i < n; ++i, ++*numbered) {
            const std::string bean = k_beans[*numbered % 8];
            articles.push_back(planned_article("Bonen " + bean + " uitgelegd", "bonen " + bean));
        }
        return model_answer_json(Json{{"cluster_articles", articles}});
    });
    BackgroundLoop loop(app, db, services);
    loop.run_cycle();
    std::vector<int> asked;
    for (const auto& [system, user] : prompts()) asked.push_back(asked_count(system));
    EXPECT_EQ(asked, (std::vector<int>{5, 3, 3, 2, 1, 1, 1}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE topic_id=?1", {topic}), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE topic_id=?1", {second}), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM briefs WHERE topic_id=?1", {third}), 0);
}

} // namespace
} // namespace qv::testing
