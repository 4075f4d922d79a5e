// How a run ends when a step, the provider or the data under it fails: which failures stop the
// run, which only leave a "✗" line, and what the brief and the articles table show afterwards.

#include "generation/article_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/gzip.h"
#include "pipeline/pipelines.h"
#include "run_fixture.h"

namespace qv {
namespace {

using RunFailures = testing::RunFixture;
using testing::anthropic_says;
using testing::written_article;

Json custom_step(const std::string& label, Json config) {
    return Json{{"id", label}, {"type", "custom_llm"}, {"label", label}, {"config", config}};
}

Json write_step(Json config = Json::object()) {
    return Json{
        {"id", "write"}, {"type", "write"}, {"label", "Write the article"}, {"config", config}};
}

TEST_F(RunFailures, StepFailuresStopOrContinueAsTheStepSays) {
    struct Case {
        std::string name;
        Json steps;
        std::vector<FakeAnswer> answers; // the model's answers, in call order
        std::string error;               // the run's error; empty when an article is stored
        std::vector<std::pair<std::string, std::string>> lines; // one line each: start...end
        size_t model_calls;
    };
    const std::string no_article =
        "The pipeline produced no article — it needs a 'Write the article' step";
    const std::vector<Case> cases = {
        {"empty prompt, on_error stop",
         Json::array(
             {custom_step("Prepare", {{"user", " \n "}, {"on_error", "stop"}}), write_step()}),
         {anthropic_says(written_article())},
         "Prepare: This step has no prompt",
         {{"✗ Prepare (", "s): This step has no prompt"}},
         0},
        {"empty prompt, on_error continue",
         Json::array(
             {custom_step("Prepare", {{"user", ""}, {"on_error", "continue"}}), write_step()}),
         {anthropic_says(written_article())},
         "",
         {{"✗ Prepare (", "s): This step has no prompt"},
          {"✓ Write the article (", "s) — 150 words"}},
         1},
        {"provider 500 in a step that continues",
         Json::array({write_step(), custom_step("Touch up", {{"user", "Improve {{title}}"},
                                                             {"output", "json"}})}),
         {anthropic_says(written_article()), anthropic_says("", 500)},
         "",
         {{"✓ Write the article (", "s) — 150 words"},
          {"✗ Touch up (", "s): Claude 500 Internal Server Error: down"}},
         2},
        {"writer fails and continues: no article",
         Json::array({write_step({{"on_error", "continue"}}),
                      Json{{"id", "clean"}, {"type", "clean_html"}, {"label", "Clean the HTML"}}}),
         {anthropic_says("", 500)},
         no_article,
         {{"✗ Write the article (", "s): Claude 500 Internal Server Error: down"},
          {"✓ Clean the HTML (",
           "s) — skipped (no article yet — put this step after 'Write the article')"}},
         1},
        {"writer's answer decodes past the model answer cap",
         Json::array({write_step()}),
         {FakeAnswer{
             200, {{"Content-Encoding", "gzip"}}, testing::gzip_zeros(64 * 1024 * 1024), {}}},
         "Write the article: The answer of 127.0.0.1 is larger than 32 MiB.",
         {{"✗ Write the article (", "s): The answer of 127.0.0.1 is larger than 32 MiB."}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM logs");
        sql("DELETE FROM articles");
        sql("UPDATE briefs SET status='pending', error=NULL, article_id=NULL WHERE id=?1", {brief});
        ASSERT_TRUE(save_pipeline(*db, "article", std::nullopt, read_steps(c.steps)).ok());
        FakeServer provider;
        set("anthropic_base_url", provider.base_url());
        for (const auto& answer : c.answers) provider.on("POST", "/v1/messages", answer);

        auto outcome = generate_article(*db, brief, std::nullopt);
        for (const auto& [start, end] : c.lines) expect_line(start, end);
        EXPECT_EQ(provider.requests().size(), c.model_calls);
        const Json b = brief_row();
        if (c.error.empty()) {
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            auto articles = rows("SELECT title, status FROM articles");
            ASSERT_EQ(articles.size(), 1u);
            // A failed step after the writer leaves the written article as it was.
            EXPECT_EQ(articles[0]["title"], "Best Coffee Grinders");
            EXPECT_EQ(articles[0]["status"], "draft");
            EXPECT_TRUE(b["status"] == "pending_approval" || b["status"] == "approved")
                << b["status"];
            EXPECT_TRUE(b["error"].is_null());
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), c.error);
            EXPECT_EQ(b["status"], "failed");
            EXPECT_EQ(b["error"], c.error);
            EXPECT_TRUE(logged("status -> failed: " + c.error));
            EXPECT_TRUE(rows("SELECT id FROM articles").empty());
            EXPECT_FALSE(logged("received article, running quality checks"));
        }
    }
}

// The owner deletes the site (its briefs go with it) or only the brief while the model writes.
TEST_F(RunFailures, ARowDeletedDuringTheRunLeavesNoArticleBehind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"site deleted", "DELETE FROM sites WHERE id=?1"},
        {"brief deleted", "DELETE FROM briefs WHERE site_id=?1"},
    };
    for (const auto& [name, deletion] : cases) {
        SCOPED_TRACE(name);
        FakeServer provider;
        set("anthropic_base_url", provider.base_url());
        if (rows("SELECT id FROM sites").empty())
            site = SiteId(sql("INSERT INTO sites (name, domain, language) VALUES ('Site', "
                              "'example.com', 'en')"));
        brief = BriefId(sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, "
                            "'Grinders', 'best coffee grinder')",
                            {site}));
        const SiteId deleted_site = site;
        provider.on("POST", "/v1/messages", [&, deletion](const RecordedRequest&) {
            auto held = db->lock();
            EXPECT_TRUE(execute(held, deletion, {deleted_site}).ok());
            return anthropic_says(written_article());
        });

        auto outcome = generate_article(*db, brief, std::nullopt);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "brief not found");
        // The deletion came with the first model call; the run went on to the store.
        EXPECT_GE(provider.requests().size(), 2u);
        EXPECT_TRUE(rows("SELECT id FROM briefs WHERE id=?1", {brief}).empty());
        EXPECT_TRUE(rows("SELECT id FROM articles").empty());
        EXPECT_TRUE(rows("SELECT id FROM quality_checks").empty());
        // The run's own lines end where the store refused; nothing claims an article.
        expect_line("✓ Write the article (", "s) — 150 words");
        EXPECT_TRUE(logged("status -> failed: brief not found"));
        EXPECT_FALSE(logged("received article, running quality checks"));
    }
}

} // namespace
} // namespace qv
