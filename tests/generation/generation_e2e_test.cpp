// A brief written from end to end: with the OpenAI provider chosen in the settings, and through
// the real bridge, where "Write now" starts the run in the background and the page follows it
// with brief_progress until the scored draft is stored. The bridge run meets local fakes of the
// model provider, the search service, the competitors' pages and the article's link targets.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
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
    const ArticleId article_id = std::get<GenerationDone>(*outcome).article_id;

    // Every model call of the run goes out in OpenAI's form (without a Claude key the final
    // polish uses the text provider as well, and the images step the same key for its
    // pictures). The write step's call carries the brief.
    auto requests = fake.requests();
    ASSERT_GE(requests.size(), 2u);
    const RecordedRequest* write_call = nullptr;
    for (const RecordedRequest& request : requests) {
        if (request.path != "/v1/images/generations") {
            EXPECT_EQ(request.path, "/v1/chat/completions");
        }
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

// The default article pipeline's lines as a run writes them, one row per step, in order. No
// picture key is set, so the image step skips.
struct StepLine {
    std::string label;
    std::string type;
    std::string marker; // "✓" or "✗"
    std::string ending; // what the line ends with, after the seconds' "s"
};
const std::vector<StepLine> k_default_pipeline_lines = {
    {"Research facts and sources", "research", "✓", "s) — 3 queries, 2 sources"},
    {"Competitor analysis", "competitors", "✓", "s) — top-3 analysed"},
    {"Write the article", "write", "✓", "s) — 177 words"},
    {"SEO review", "seo_review", "✓", "s) — seo review: score 78, 2 issues, 1 weak headings"},
    {"E-E-A-T review", "eeat_review", "✓",
     "s) — eeat review: score 81, 1 issues, 2 language errors, 1 fact-check issues, 1 AI "
     "phrases"},
    {"Rewrite based on the reviews", "tailored_rewrite", "✓", "s) — rewritten"},
    {"Resolve source references", "resolve_sources", "✓", "s) — sources resolved"},
    {"Final polish (Claude)", "final_polish", "✓", "s) — polished"},
    {"Clean the HTML", "clean_html", "✓", "s) — ok"},
    {"Check external links", "validate_links", "✓", "s) — ok"},
    {"Create images", "images", "✓", "s) — skipped (no OpenAI/Pixabay key)"},
};

constexpr const char* k_serper_key = "serper-test-key";
constexpr const char* k_focus = "best coffee grinder";

// What the model is asked, told apart by the prompts of the steps and of the final polish.
enum class Call { Research, Competitors, Write, SeoReview, EeatReview, Rewrite, Polish, Proofread };

std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    std::string out; // a list of text blocks, as the polish sends its system prompt
    if (value.is_array())
        for (const Json& block : value)
            if (block.is_object() && block.contains("text") && block["text"].is_string())
                out += block["text"].get<std::string>();
    return out;
}

std::optional<Call> call_of(const Json& body) {
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() ||
        body["messages"].empty())
        return std::nullopt;
    if (body.contains("tools")) return Call::Polish;
    const std::string system = body.contains("system") ? text_of(body["system"]) : "";
    const std::string user = text_of(body["messages"][0]["content"]);
    if (system.rfind("You are a language editor.", 0) == 0) return Call::Proofread;
    const std::vector<std::pair<std::string_view, Call>> markers = {
        {"Generate 6-8 specific Google search queries", Call::Research},
        {"Competitor articles ranking for this keyword", Call::Competitors},
        {"You are the SEO SCORING AGENT", Call::SeoReview},
        {"You are the EEAT SCORING AGENT", Call::EeatReview},
        {"You are the TARGETED REWRITE AGENT", Call::Rewrite},
        {"Write a comprehensive article", Call::Write},
    };
    for (const auto& [marker, call] : markers)
        if (user.find(marker) != std::string::npos) return call;
    return std::nullopt;
}

FakeAnswer json_answer(const Json& body) {
    return FakeAnswer{200, {{"Content-Type", "application/json"}}, body.dump(), {}};
}

FakeAnswer html_page(const std::string& body) {
    return FakeAnswer{200, {{"Content-Type", "text/html; charset=utf-8"}}, body, {}};
}

Json hit(const std::string& title, const std::string& link, const std::string& snippet) {
    return Json{{"title", title}, {"link", link}, {"snippet", snippet}};
}

class BridgeRun : public ::testing::Test {
protected:
    void SetUp() override {
        auto generation = std::make_shared<PipelineGeneration>();
        services->generation = generation;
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
            ASSERT_TRUE(set_setting(held, "serper_api_key", k_serper_key).ok());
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
    // The article the tailored rewrite answers: the written one with a paragraph that links a
    // page that exists and one that is gone.
    Json rewritten_article() const {
        Json article = Json::parse(passing_article());
        article["content"] = article["content"].get<std::string>() + "<p>The <a href=\"" +
                             good_link() +
                             "\">grind size guide</a> lists settings, and <a href=\"" +
                             gone_link() + "\">an old chart</a> once did.</p>";
        article["changes_summary"] = "linked the grind guide";
        return article;
    }
    std::string good_link() const { return web.base_url() + "/links/grind-guide"; }
    std::string gone_link() const { return web.base_url() + "/links/old-chart"; }
    std::string competitor_page(int position) const {
        return web.base_url() + "/rank/" + std::to_string(position);
    }

    // The model router: every call gets JSON of the shape its step reads. The write step's call
    // answers the article once the test opens the gate.
    void route_model_calls() {
        provider.on("POST", "/v1/messages", [this](const RecordedRequest& request) {
            const Json body = Json::parse(request.body, nullptr, false);
            const std::optional<Call> call = call_of(body);
            {
                std::lock_guard lock(calls_mutex);
                if (call) calls.emplace_back(*call, body);
            }
            if (!call) return anthropic_says("", 500); // a call the test does not know
            const std::string rewritten = rewritten_article()["content"].get<std::string>();
            switch (*call) {
            case Call::Research:
                return anthropic_says(
                    Json{{"queries",
                          {"burr grinder particle size study", "coffee grinder market statistics",
                           "grinder nobody searched for"}}}
                        .dump());
            case Call::Competitors:
                return anthropic_says(
                    Json{{"avg_word_count", 640},
                         {"common_topics", {"burr types", "price ranges"}},
                         {"content_gaps", {"grind size per brew method"}},
                         {"strengths", {"clear buying advice"}},
                         {"weaknesses", {"no measurements"}},
                         {"recommended_word_count", 900},
                         {"recommended_headings", {"Burr or blade", "What to pay"}},
                         {"summary", "Rivals never chart grind sizes per brew method."}}
                        .dump());
            case Call::SeoReview:
                return anthropic_says(
                    Json{{"seo_scores",
                          {{"title_optimization", {{"score", 82}, {"notes", "fine"}}},
                           {"keyword_placement", {{"score", 74}, {"notes", "late"}}}}},
                         {"overall_seo_score", 78},
                         {"issues",
                          {{{"area", "keyword_placement"},
                            {"severity", "high"},
                            {"problem", "Keyword missing from the last heading"},
                            {"fix", "Name the keyword in the last heading"},
                            {"section", "Which best coffee grinder suits you"}},
                           {{"area", "meta_tags"},
                            {"severity", "low"},
                            {"problem", "Meta title is long"},
                            {"fix", "Shorten the meta title"},
                            {"section", "meta"}}}},
                         {"unnatural_keyword_insertions", Json::array()},
                         {"weak_headings",
                          {{{"current", "Which best coffee grinder suits you"},
                            {"suggested", "How to pick the best coffee grinder"},
                            {"reason", "vague"}}}},
                         {"suggested_title", "Best Coffee Grinder for Every Kitchen"},
                         {"suggested_meta_title", "Best Coffee Grinder: a buyer's guide"},
                         {"suggested_meta_description",
                          "The best coffee grinder for your kitchen, burr or blade."}}
                        .dump());
            case Call::EeatReview:
                return anthropic_says(Json{
                    {"eeat_scores", {{"expertise", {{"score", 80}, {"notes", "ok"}}}}},
                    {"overall_eeat_score", 81},
                    {"issues",
                     {{{"area", "expertise"},
                       {"severity", "medium"},
                       {"problem", "No hands-on test of a grinder"},
                       {"fix", "Describe one test"}}}},
                    {"language_errors",
                     {{{"quote", "cheap"}, {"fix", "affordable"}},
                      {{"quote", "grounds"}, {"fix", "coffee grounds"}}}},
                    {"thin_sections", Json::array()},
                    {"ai_phrases_found", {"every morning"}},
                    {"promotional_mentions", Json::array()},
                    {"fact_check_issues",
                     {{{"claim", "steel burrs grind evenly"},
                       {"suggested_fix", "most burrs grind evenly"}}}},
                    {"missing_expert_guidance",
                     "a barista's view"}}.dump());
            case Call::Rewrite:
                return anthropic_says(rewritten_article().dump());
            case Call::Polish:
                return json_answer(
                    Json{{"content",
                          {{{"type", "tool_use"},
                            {"id", "toolu_1"},
                            {"name", "submit_rewrite"},
                            {"input",
                             {{"rewritten_content", rewritten}, {"sources", Json::array()}}}}}}});
            case Call::Proofread:
                return anthropic_says(
                    Json{{"corrected_content", rewritten}, {"corrections_count", 0}}.dump());
            case Call::Write:
                break;
            }
            std::unique_lock lock(gate_mutex);
            write_called = true;
            gate_changed.notify_all();
            gate_changed.wait_for(lock, 20s, [this] { return gate_open; });
            return anthropic_says(passing_article());
        });
    }
    // The search service answers the competitor search (the focus keyword) with three pages on
    // the web fake, two research queries with a result each and the third with none; the pages
    // are one article, one that refuses the fetch and one more article. Of the article's links
    // one target answers and one is gone.
    void route_web() {
        serper.on("POST", "/search", [this](const RecordedRequest& request) {
            const Json body = Json::parse(request.body, nullptr, false);
            const std::string q = body.is_object() ? body.value("q", "") : "";
            Json organic = Json::array();
            if (q == k_focus) {
                organic = {hit("Grinder guide", competitor_page(1), "Snippet of the guide."),
                           hit("Locked review", competitor_page(2),
                               "Burr grinders reviewed by our lab team."),
                           hit("Grinder basics", competitor_page(3), "Snippet of the basics.")};
            } else if (q == "burr grinder particle size study") {
                organic = {hit("Particle size study", "https://lab.example/particles",
                               "Burrs cut particles within a narrow range.")};
            } else if (q == "coffee grinder market statistics") {
                organic = {hit("Grinder market", "https://market.example/grinders",
                               "Home grinder sales grew for five years.")};
            }
            return json_answer(Json{{"organic", organic}});
        });
        web.on("GET", "/rank/1",
               html_page("<html><head><title>Guide</title></head><body><h1>Grinder guide</h1>"
                         "<p>Conical burrs crush beans evenly at low speed.</p></body></html>"));
        web.on("GET", "/rank/2", FakeAnswer{403, {}, "Forbidden", {}});
        web.on("GET", "/rank/3",
               html_page("<html><body><p>Blade mills chop beans unevenly.</p></body></html>"));
        web.on("HEAD", "/links/grind-guide", FakeAnswer{200, {}, "", {}});
        web.on("HEAD", "/links/old-chart", FakeAnswer{404, {}, "", {}});
    }
    std::vector<Call> model_calls() {
        std::lock_guard lock(calls_mutex);
        std::vector<Call> out;
        for (const auto& [call, body] : calls) out.push_back(call);
        return out;
    }
    // The user prompt of the first call of that kind; "" when there was none.
    std::string prompt_of(Call wanted) {
        std::lock_guard lock(calls_mutex);
        for (const auto& [call, body] : calls)
            if (call == wanted) return text_of(body["messages"][0]["content"]);
        return {};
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
    FakeServer serper;
    FakeServer web; // the competitors' pages and the article's link targets
    // The polish and the search service use their public addresses, which lead to the fakes.
    testing::ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", provider.base_url()};
    testing::ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", provider.base_url()};
    testing::ScopedEnv serper_base{"QUORVANE_SERPER_BASE", serper.base_url()};
    // The competitors' pages and the link targets on `web` are outside addresses.
    testing::ScopedEnv loopback_fetch{"QUORVANE_ALLOW_LOOPBACK_FETCH", "1"};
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

    std::mutex calls_mutex;
    std::vector<std::pair<Call, Json>> calls;
};

TEST_F(BridgeRun, WriteNowRunsTheDefaultPipelineWhileThePageFollowsItsSteps) {
    route_model_calls();
    route_web();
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

    // Each model call of the run, in order: the polish rewrites with Claude's tool and proofreads.
    EXPECT_EQ(model_calls(),
              (std::vector<Call>{Call::Research, Call::Competitors, Call::Write, Call::SeoReview,
                                 Call::EeatReview, Call::Rewrite, Call::Polish, Call::Proofread}));

    // The search service: the three research queries, then the competitor search, all with the
    // key. The competitor search asks for three results in the site's country and language.
    const std::vector<RecordedRequest> searches = serper.requests();
    std::vector<std::string> searched;
    for (const RecordedRequest& request : searches) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/search");
        EXPECT_EQ(request.header("X-API-KEY").value_or(""), k_serper_key);
        searched.push_back(Json::parse(request.body).at("q").get<std::string>());
    }
    EXPECT_EQ(searched, (std::vector<std::string>{"burr grinder particle size study",
                                                  "coffee grinder market statistics",
                                                  "grinder nobody searched for", k_focus}));
    ASSERT_EQ(searches.size(), 4u);
    EXPECT_EQ(Json::parse(searches[3].body),
              (Json{{"q", k_focus}, {"num", 3}, {"gl", "us"}, {"hl", "en"}}));

    // The competitors' pages are fetched as a browser; then each link of the article is checked.
    std::vector<std::string> fetched;
    for (const RecordedRequest& request : web.requests()) {
        fetched.push_back(request.method + " " + request.path);
        const bool page = request.path.rfind("/rank/", 0) == 0;
        EXPECT_EQ(request.header("User-Agent").value_or(""),
                  page ? "Mozilla/5.0 (compatible; Parvelith/1.0)" : "LinkValidator/1.0")
            << request.path;
    }
    EXPECT_EQ(fetched,
              (std::vector<std::string>{"GET /rank/1", "GET /rank/2", "GET /rank/3",
                                        "HEAD /links/grind-guide", "HEAD /links/old-chart"}));

    // The analysis prompt holds the fetched pages' text and, for the page that refused, the
    // search snippet; the writer gets the research facts and the analysis.
    const std::string analysis = prompt_of(Call::Competitors);
    EXPECT_NE(analysis.find("## Position 1: Grinder guide\nURL: " + competitor_page(1)),
              std::string::npos)
        << analysis;
    EXPECT_NE(analysis.find("Conical burrs crush beans evenly at low speed."), std::string::npos);
    EXPECT_EQ(analysis.find("Snippet of the guide."), std::string::npos);
    EXPECT_NE(analysis.find("## Position 2: Locked review\nURL: " + competitor_page(2) +
                            "\nWord count: 7\n\nContent: Burr grinders reviewed by our lab team."),
              std::string::npos)
        << analysis;
    EXPECT_NE(analysis.find("Blade mills chop beans unevenly."), std::string::npos);
    const std::string write_prompt = prompt_of(Call::Write);
    EXPECT_NE(write_prompt.find("Burrs cut particles within a narrow range."), std::string::npos);
    EXPECT_NE(write_prompt.find("\n\nCOMPETITIVE ANALYSIS:\nThe top 3 Google results for \"best "
                                "coffee grinder\" average 640 words."),
              std::string::npos)
        << write_prompt;
    EXPECT_NE(write_prompt.find("Your article must be at least 900 words"), std::string::npos);
    // The rewrite is told the reviews' scores and issues.
    const std::string rewrite_prompt = prompt_of(Call::Rewrite);
    for (const char* told :
         {"78", "81", "Keyword missing from the last heading", "No hands-on test of a grinder"})
        EXPECT_NE(rewrite_prompt.find(told), std::string::npos) << told;

    // The stored draft.
    auto articles = rows("SELECT * FROM articles");
    ASSERT_EQ(articles.size(), 1u);
    const Json& a = articles[0];
    EXPECT_EQ(a["status"], "draft");
    EXPECT_EQ(a["slug"], "best-coffee-grinder");
    EXPECT_EQ(a["excerpt"], "How to choose a grinder.");
    EXPECT_EQ(Json::parse(a["faq_items"].get<std::string>()),
              Json::parse(passing_article())["faq_items"]);
    // The link check kept the working link, opening apart and not followed, and unlinked the
    // gone one.
    const std::string content = a["content"].get<std::string>();
    EXPECT_NE(content.find("<a href=\"" + good_link() +
                           "\" target=\"_blank\" rel=\"noopener nofollow\">grind size guide</a>"),
              std::string::npos)
        << content;
    EXPECT_EQ(content.find(gone_link()), std::string::npos) << content;
    EXPECT_NE(content.find("and an old chart once did."), std::string::npos) << content;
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
