// The store's two roads into the real generation run: the background loop writing a due brief
// on its own, and the brief task that "Write now" starts, each followed by the publish decision.
// The loop runs on a manual clock, so its 30-second pause costs nothing.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generation/article_run.h"
#include "pipeline/pipelines.h"
#include "run_fixture.h"
#include "store/store_fixture.h"
#include "workflows/background_loop.h"
#include "workflows/brief_tasks.h"

namespace qv {
namespace {

using std::chrono::seconds;
using testing::anthropic_says;
using testing::passing_article;

// Publishing that records what it was asked to send and sends it; or, with `refusal`, a site
// that refuses the delivery.
struct RecordingPublishing : SitePublishing {
    std::vector<ArticleId> asked;
    std::optional<std::string> refusal;
    Result<void> publish_scheduled_article_task(Db& db, ArticleId article_id) override {
        asked.push_back(article_id);
        if (refusal) return Error(*refusal);
        return SitePublishing::publish_scheduled_article_task(db, article_id);
    }
};

class StoreRoads : public testing::RunFixture {
protected:
    StoreRoads() { store_clock = &clock; }
    void SetUp() override {
        RunFixture::SetUp();
        services->generation = std::make_shared<PipelineGeneration>();
        services->pipelines = std::make_shared<StoredPipelines>();
        services->publishing = publishing;
        set("daily_jobs_date", local_date(clock.utc_now(), 0)); // today's jobs are done
        fake.on("POST", "/v1/messages", anthropic_says(passing_article()));
    }
    void review_mode(const std::string& mode) {
        sql("UPDATE sites SET settings=?1 WHERE id=?2", {Json{{"review_mode", mode}}.dump(), site});
    }

    ManualClock clock{testing::test_start()};
    testing::TestApp app{folder.path()};
    testing::Fakes fakes;
    std::shared_ptr<RecordingPublishing> publishing = std::make_shared<RecordingPublishing>();
    std::shared_ptr<CoreServices> services = fakes.services();
};

TEST_F(StoreRoads, TheLoopWritesTheDueBriefOnItsOwnAndPublishesWhenTheDecisionSaysSo) {
    struct Case {
        std::string mode;
        bool sent;
    };
    for (const Case& c : {Case{"smart", false}, Case{"autopilot", true}}) {
        SCOPED_TRACE(c.mode);
        sql("DELETE FROM articles");
        sql("DELETE FROM logs");
        sql("UPDATE briefs SET status='pending', article_id=NULL WHERE id=?1", {brief});
        review_mode(c.mode);
        publishing->asked.clear();
        const int changes_before = app.data_changed();
        const auto slept_before = clock.slept();
        BackgroundLoop loop(app, db, services);

        set("auto_generate", "0");
        int left = 1;
        loop.run([&] { return left-- > 0; });
        EXPECT_EQ(brief_row()["status"], "pending");

        set("auto_generate", "1");
        left = 1;
        loop.run([&] { return left-- > 0; });
        EXPECT_EQ(clock.slept() - slept_before, seconds(60));
        auto articles = rows("SELECT id, status, brief_id FROM articles");
        ASSERT_EQ(articles.size(), 1u);
        EXPECT_EQ(articles[0]["status"], "draft");
        EXPECT_EQ(articles[0]["brief_id"], brief);
        const Json b = brief_row();
        EXPECT_EQ(b["status"], "approved");
        EXPECT_EQ(b["article_id"], articles[0]["id"]);
        expect_line("quality passed (", ") -> approved");
        EXPECT_FALSE(db->live_runs().is_live(brief));
        // Picked, then written.
        EXPECT_EQ(app.data_changed() - changes_before, 2);
        const std::vector<ArticleId> sent =
            c.sent ? std::vector<ArticleId>{ArticleId(articles[0]["id"].get<int64_t>())}
                   : std::vector<ArticleId>{};
        EXPECT_EQ(publishing->asked, sent);

        // Nothing is left to pick: the next cycle writes nothing and announces nothing.
        fake.on("POST", "/v1/messages", anthropic_says(passing_article()));
        const size_t calls = fake.requests().size();
        left = 1;
        loop.run([&] { return left-- > 0; });
        EXPECT_EQ(fake.requests().size(), calls);
        EXPECT_EQ(app.data_changed() - changes_before, 2);
    }
}

TEST_F(StoreRoads, TheBriefTaskSendsWhenTheDecisionAllowsAndDropsAFailedDelivery) {
    struct Case {
        std::string name;
        std::string mode;
        std::string auto_publish;
        std::optional<std::string> refusal;
        std::string status; // the brief's end
        bool sent;
    };
    const std::vector<Case> cases = {
        {"autopilot", "autopilot", "", std::nullopt, "approved", true},
        {"smart with auto_publish", "smart", "1", std::nullopt, "approved", true},
        {"smart without auto_publish", "smart", "", std::nullopt, "approved", false},
        {"draft", "draft", "1", std::nullopt, "pending_approval", false},
        // A site's refusal is dropped: the article's own status records deliveries.
        {"site refuses", "autopilot", "", "This site has no webhook URL", "approved", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM articles");
        sql("DELETE FROM logs");
        sql("UPDATE briefs SET status='pending', article_id=NULL WHERE id=?1", {brief});
        review_mode(c.mode);
        set("auto_publish", c.auto_publish);
        publishing->asked.clear();
        publishing->refusal = c.refusal;
        const int changes_before = app.data_changed();

        ASSERT_TRUE(generate_brief(app, db, services, brief).ok());
        EXPECT_TRUE(db->live_runs().is_live(brief));
        EXPECT_EQ(app.run_tasks(), 1);
        EXPECT_FALSE(db->live_runs().is_live(brief));

        auto articles = rows("SELECT id, status FROM articles");
        ASSERT_EQ(articles.size(), 1u);
        EXPECT_EQ(articles[0]["status"], "draft");
        EXPECT_EQ(brief_row()["status"], c.status);
        EXPECT_EQ(publishing->asked.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(publishing->asked[0], articles[0]["id"]);
        }
        // "writing" when started, and the end of the task.
        EXPECT_EQ(app.data_changed() - changes_before, 2);
    }
}

} // namespace
} // namespace qv
