// A brief written from end to end: with the OpenAI provider chosen in the settings, and through
// the real bridge, where "Write now" starts the run in the background and the page follows it
// with brief_progress until the scored draft is stored.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/core_commands.h"
#include "fakes/page_events.h"
#include "generation/article_run.h"
#include "pipeline/pipelines.h"
#include "platform/embedded.h"
#include "run_fixture.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"
#include "store/store.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::anthropic_says;
using testing::openai_says;
using testing::passing_article;

// A score as the run's decision lines write it.
std::string score_text(const Json& score) {
    std::ostringstream out;
    out << std::setprecision(15) << score.get<double>();
    return out.str();
}

// ---- the OpenAI wire format ----

using OpenAiRun = testing::RunFixture;

TEST_F(OpenAiRun, TheChosenOpenAiProviderWritesADraftThatIsStoredAndScored) {
    set("text_provider", "openai");
    set("openai_api_key", "sk-openai-test");
    set("openai_base_url", fake.base_url());
    set("openai_model", "gpt-test");
    sql("DELETE FROM settings WHERE key='anthropic_api_key'");
    fake.on("POST", "/v1/chat/completions", openai_says(passing_article()));

    auto outcome = generate_article(*db, brief, std::nullopt);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    ASSERT_TRUE(std::holds_alternative<GenerationDone>(*outcome));
    const int64_t article_id = std::get<GenerationDone>(*outcome).article_id;

    // Every model call of the run goes out in OpenAI's form (without a Claude key the final
    // polish uses the text provider as well). The write step's call carries the brief.
    auto requests = fake.requests();
    ASSERT_GE(requests.size(), 2u);
    const RecordedRequest* write_call = nullptr;
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.path, "/v1/chat/completions");
        EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer sk-openai-test");
        EXPECT_FALSE(request.header("x-api-key").has_value());
        if (request.body.find("Write a comprehensive article") != std::string::npos)
            write_call = &request;
    }
    ASSERT_NE(write_call, nullptr);
    const Json body = Json::parse(write_call->body);
    EXPECT_EQ(body["model"], "gpt-test");
    EXPECT_EQ(body["response_format"], (Json{{"type", "json_object"}}));
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("best coffee grinder"),
              std::string::npos);

    const Json a = rows("SELECT * FROM articles WHERE id=?1", {article_id}).at(0);
    EXPECT_EQ(a["status"], "draft");
    EXPECT_EQ(a["title"], "Best Coffee Grinder for Every Kitchen");
    EXPECT_EQ(a["slug"], "best-coffee-grinder");
    EXPECT_EQ(a["brief_id"], brief);
    ASSERT_TRUE(a["quality_score"].is_number());
    EXPECT_EQ(
        rows("SELECT * FROM quality_checks WHERE article_id=?1 AND passed=1", {article_id}).size(),
        7u);
    EXPECT_EQ(brief_row()["status"], "approved");
    EXPECT_TRUE(logged("quality passed (" + score_text(a["quality_score"]) + ") -> approved"));

    // The provider failing in the write step fails the brief with OpenAI's own message.
    fake.on("POST", "/v1/chat/completions", openai_says("", 500));
    sql("UPDATE briefs SET status='pending' WHERE id=?1", {brief});
    auto failed = generate_article(*db, brief, std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Write the article: OpenAI 500 Internal Server Error: overloaded");
    EXPECT_EQ(brief_row()["status"], "failed");
    EXPECT_EQ(brief_row()["error"], failed.error());
}

// ---- through the bridge ----

// The shell's application handle: events go to the page streams, spawned work to the pool.
class PoolApp final : public App {
public:
    PoolApp(EventHub& hub, WorkerPool& pool, std::filesystem::path data) : hub_(hub), pool_(pool) {
        folders_.data = std::move(data);
    }
    void emit(std::string_view event, const nlohmann::json& payload) override {
        hub_.broadcast(event, json_dump(payload));
    }
    void spawn(std::function<void()> task) override { pool_.spawn(std::move(task)); }
    const Folders& folders() const override { return folders_; }

private:
    EventHub& hub_;
    WorkerPool& pool_;
    Folders folders_;
};

// The default article pipeline's lines as a run writes them, one row per step, in order. The
// image step belongs to the images subsystem, which this build does not have: it fails and the
// run goes on.
struct StepLine {
    std::string label;
    std::string type;
    std::string marker; // "✓" or "✗"
    std::string ending; // what the line ends with, after the seconds' "s"
};
const std::vector<StepLine> k_default_pipeline_lines = {
    {"Research facts and sources", "research", "✓", "s) — 0 queries, 0 sources"},
    {"Competitor analysis", "competitors", "✓", "s) — skipped (no Serper key)"},
    {"Write the article", "write", "✓", "s) — 177 words"},
    {"SEO review", "seo_review", "✓", "s) — seo review: score null, 0 issues, 0 weak headings"},
    {"E-E-A-T review", "eeat_review", "✓",
     "s) — eeat review: score null, 0 issues, 0 language errors, 0 fact-check issues, 0 AI "
     "phrases"},
    {"Rewrite based on the reviews", "tailored_rewrite", "✓", "s) — rewritten"},
    {"Resolve source references", "resolve_sources", "✓", "s) — sources resolved"},
    {"Final polish (Claude)", "final_polish", "✓", "s) — polished"},
    {"Clean the HTML", "clean_html", "✓", "s) — ok"},
    {"Check external links", "validate_links", "✓", "s) — ok"},
    {"Create images", "images", "✗", "s): Unknown step type: images"},
};

class BridgeRun : public ::testing::Test {
protected:
    void SetUp() override {
        services->generation = std::make_shared<PipelineGeneration>();
        services->pipelines = std::make_shared<StoredPipelines>();
        register_core_commands(table);
        SetupOptions options;
        options.services = services;
        options.start_loop = false;
        auto ready = setup_app(app, states, options);
        ASSERT_TRUE(ready.ok()) << ready.error();
        db = states.find<Db>();
        bridge = std::make_unique<Bridge>(table, states, app, pool, hub, ui_files(),
                                          BridgeOptions{.port = 0});
        auto started = bridge->start();
        ASSERT_TRUE(started.ok()) << started.error();
        {
            auto held = db->lock();
            ASSERT_TRUE(set_setting(held, "anthropic_api_key", "sk-ant-test").ok());
            ASSERT_TRUE(set_setting(held, "anthropic_base_url", provider.base_url()).ok());
            ASSERT_TRUE(execute(held, "INSERT INTO sites (name, domain, language) VALUES "
                                      "('Site', 'example.com', 'en')")
                            .ok());
            ASSERT_TRUE(execute(held, "INSERT INTO briefs (site_id, title, focus_keyword, "
                                      "secondary_keywords) VALUES (1, 'Coffee grinders', "
                                      "'best coffee grinder', '[\"burr\"]')")
                            .ok());
        }
    }
    void TearDown() override {
        // A run still waiting at the gate must not outlive the test.
        open_gate();
        bridge.reset();
    }

    Json call(const std::string& command, const Json& args) {
        httplib::Client client("127.0.0.1", bridge->port());
        client.set_read_timeout(30, 0);
        httplib::Headers headers = {{"Authorization", "Bearer " + bridge->token()}};
        auto res = client.Post("/api/invoke/" + command, headers, args.dump(), "application/json");
        if (!res) {
            ADD_FAILURE() << command << ": " << httplib::to_string(res.error());
            return Json();
        }
        EXPECT_EQ(res->status, 200) << command << ": " << res->body;
        return Json::parse(res->body, nullptr, false);
    }
    std::vector<std::string> log_lines() {
        auto held = db->lock();
        std::vector<std::string> out;
        for (const Json& r :
             query_json_rows(held, "SELECT message FROM logs WHERE brief_id=1 ORDER BY id")
                 .value_or(std::vector<Json>{}))
            out.push_back(r["message"].get<std::string>());
        return out;
    }
    std::vector<Json> rows(std::string_view text) {
        auto held = db->lock();
        return query_json_rows(held, text).value_or(std::vector<Json>{});
    }
    // The model router: the write step's call answers the article once the test opens the gate;
    // every other call answers at once with JSON that holds the same article and a passing review.
    void route_model_calls() {
        provider.on("POST", "/v1/messages", [this](const RecordedRequest& request) {
            const Json body = Json::parse(request.body, nullptr, false);
            std::string user;
            if (body.is_object() && body.contains("messages") && body["messages"].is_array() &&
                !body["messages"].empty() && body["messages"][0]["content"].is_string())
                user = body["messages"][0]["content"].get<std::string>();
            if (user.find("Write a comprehensive article") == std::string::npos) {
                Json other = Json::parse(passing_article());
                other.update(Json{{"score", 90}, {"issues", Json::array()}, {"passed", true}});
                return anthropic_says(other.dump());
            }
            std::unique_lock lock(gate_mutex);
            write_called = true;
            gate_changed.notify_all();
            gate_changed.wait_for(lock, 20s, [this] { return gate_open; });
            return anthropic_says(passing_article());
        });
    }
    bool wait_for_write_call() {
        std::unique_lock lock(gate_mutex);
        return gate_changed.wait_for(lock, 20s, [this] { return write_called; });
    }
    void open_gate() {
        std::lock_guard lock(gate_mutex);
        gate_open = true;
        gate_changed.notify_all();
    }

    testing::TempFolder dir;
    FakeServer provider;
    EventHub hub;
    PoolApp app{hub, pool, dir.path()}; // declared before the pool, so the pool ends first
    WorkerPool pool{4};
    std::shared_ptr<CoreServices> services = std::make_shared<CoreServices>();
    CommandTable table;
    StateRegistry states;
    std::shared_ptr<Db> db;
    std::unique_ptr<Bridge> bridge;

    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool write_called = false;
    bool gate_open = false;
};

TEST_F(BridgeRun, WriteNowRunsTheDefaultPipelineWhileThePageFollowsItsSteps) {
    route_model_calls();
    PageEvents page(bridge->port(), bridge->token(), "page");
    ASSERT_TRUE(page.connected());

    EXPECT_EQ(call("generate_brief", {{"id", 1}}), Json(nullptr));
    ASSERT_TRUE(wait_for_write_call()) << "the write step never called the model";

    // Mid-run: the steps before the writer have ended, the writer runs, the rest wait.
    const Json running = call("brief_progress", {{"id", 1}});
    EXPECT_EQ(running["status"], "writing");
    EXPECT_EQ(running["live"], true);
    ASSERT_EQ(running["steps"].size(), k_default_pipeline_lines.size()) << running.dump();
    bool before_writer = true;
    for (size_t i = 0; i < k_default_pipeline_lines.size(); ++i) {
        const StepLine& row = k_default_pipeline_lines[i];
        const Json& step = running["steps"][i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(step["label"], row.label);
        EXPECT_EQ(step["type"], row.type);
        if (row.type == "write") {
            before_writer = false;
            EXPECT_EQ(step["state"], "running");
            EXPECT_TRUE(step["started_at"].is_string() && !step["started_at"].empty());
        } else if (before_writer) {
            EXPECT_EQ(step["state"], row.marker == "✓" ? "done" : "failed");
        } else {
            EXPECT_EQ(step["state"], "waiting");
        }
    }

    open_gate();
    ASSERT_TRUE(page.wait_until(
        [](const std::vector<PageEvent>& events) {
            int changes = 0;
            for (const auto& [name, data] : events) changes += name == "data-changed";
            return changes >= 2; // "writing" at the start, and the end of the run
        },
        30s))
        << "the run never announced its end";

    // The stored draft.
    auto articles = rows("SELECT * FROM articles");
    ASSERT_EQ(articles.size(), 1u);
    const Json& a = articles[0];
    EXPECT_EQ(a["status"], "draft");
    EXPECT_EQ(a["slug"], "best-coffee-grinder");
    EXPECT_EQ(a["excerpt"], "How to choose a grinder.");
    EXPECT_EQ(Json::parse(a["faq_items"].get<std::string>()),
              Json::parse(passing_article())["faq_items"]);
    auto checks = rows("SELECT check_type, passed FROM quality_checks ORDER BY check_type");
    ASSERT_EQ(checks.size(), 7u);
    for (const Json& check : checks) EXPECT_EQ(check["passed"], 1) << check["check_type"];

    const Json brief = rows("SELECT status, article_id, error FROM briefs WHERE id=1").at(0);
    EXPECT_EQ(brief["status"], "approved");
    EXPECT_EQ(brief["article_id"], a["id"]);
    EXPECT_TRUE(brief["error"].is_null());

    // The brief's log: the plan, one start and one end line per step, the store and decision.
    const std::vector<std::string> lines = log_lines();
    std::vector<std::string> expected_start = {"status -> writing", "status -> writing",
                                               "pipeline: article (default, 11 steps)"};
    ASSERT_GE(lines.size(), expected_start.size() + 2 * k_default_pipeline_lines.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected_start);
    size_t at = 3;
    for (const StepLine& row : k_default_pipeline_lines) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(lines[at++], "▶ " + row.label);
        const std::string& end = lines[at++];
        const std::string start = row.marker + " " + row.label + " (";
        EXPECT_EQ(end.rfind(start, 0), 0u) << end;
        EXPECT_TRUE(end.size() >= row.ending.size() &&
                    end.compare(end.size() - row.ending.size(), row.ending.size(), row.ending) == 0)
            << end;
    }
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()),
        (std::vector<std::string>{"received article, running quality checks",
                                  "quality passed (" + score_text(a["quality_score"]) +
                                      ") -> approved"}));

    // The ended run as the page shows it: every step's state and note from its line.
    const Json ended = call("brief_progress", {{"id", 1}});
    EXPECT_EQ(ended["status"], "approved");
    EXPECT_EQ(ended["live"], false);
    EXPECT_TRUE(ended["error"].is_null());
    ASSERT_EQ(ended["steps"].size(), k_default_pipeline_lines.size());
    for (size_t i = 0; i < k_default_pipeline_lines.size(); ++i) {
        const StepLine& row = k_default_pipeline_lines[i];
        const Json& step = ended["steps"][i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(step["state"], row.marker == "✓" ? "done" : "failed");
        const std::string note = step["note"].get<std::string>();
        EXPECT_EQ(note.rfind("(", 0), 0u) << note;
        EXPECT_TRUE(note.size() >= row.ending.size() &&
                    note.compare(note.size() - row.ending.size(), row.ending.size(), row.ending) ==
                        0)
            << note;
    }
}

} // namespace
} // namespace qv
