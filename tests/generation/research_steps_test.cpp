/*
 * Drives the research and competitors steps through run_step with two fake HTTP servers, one
 * answering as the model and the other as the search service and the pages it links to. A test
 * scripts the answers, runs a step on the fixture's shared RunState, then checks the outcome note,
 * the stored findings and the requests the servers recorded. The search address is read from the
 * environment, so the fixture sets it before a step runs. Request logs grow over a whole test, so
 * tests with several runs compare against counts taken beforehand or look at the newest request.
 */
#include "generation/research_steps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "generation/run_fixture.h"
#include "generation/step_runner.h"
#include "pipeline/default_prompts.h"

namespace qv {
namespace {

using testing::anthropic_says;

// The fact sheet expected when no search produced a source. It is compared as a whole, so a change
// of wording in the step has to be made here too.
constexpr const char* k_no_research =
    "No verified research available. Use qualitative language only — no invented statistics.";

Step step_of(std::string type, Json config = Json::object()) {
    return Step{type, type, "", true, std::move(config)};
}

// A hit in the search service's own shape, with the address under "link"; the steps store it under
// "url". The position is 1 for every hit, yet the competitor prompt numbers them 1, 2, 3, so that
// numbering comes from the order of the list.
Json result(const std::string& title, const std::string& link, const std::string& snippet) {
    return Json{{"title", title}, {"link", link}, {"snippet", snippet}, {"position", 1}};
}

// Every later request of the route gets this answer (FakeServer::on with an answer would queue
// it behind the earlier ones).
void answer_always(FakeServer& server, const std::string& method, const std::string& path,
                   FakeAnswer answer) {
    // The lambda keeps its own copy of the answer, because the server calls it long after this
    // function has returned.
    server.on(method, path, [answer](const RecordedRequest&) { return answer; });
}

// Wraps hits in the "organic" member the steps read. An empty array is a valid answer without
// hits, which is a different case from a failed search.
FakeAnswer organic(Json results) {
    return FakeAnswer{200, {}, Json{{"organic", std::move(results)}}.dump(), {}};
}

// The fixture's site and brief with a second fake server standing in for the search service
// and the competitors' web pages; the fixture's own fake is the model.
class ResearchSteps : public testing::RunFixture {
protected:
    void SetUp() override {
        // `web` is a member and already exists here, so its address can be handed out. The final 1
        // in setenv overwrites a value inherited from the developer's own environment.
        RunFixture::SetUp();
        ::setenv("QUORVANE_SERPER_BASE", web.base_url().c_str(), 1);
    }
    // The variable belongs to the whole process; left set, it would point later tests at a server
    // that no longer exists.
    void TearDown() override { ::unsetenv("QUORVANE_SERPER_BASE"); }

    // A missing key (nullopt) and an empty one are kept apart because the competitors step treats
    // them differently: it skips on the first and still searches on the second.
    RunContext context_with_key(std::optional<std::string> key) {
        RunContext c = context();
        c.input.keys.serper_key = std::move(key);
        return c;
    }
    std::vector<RecordedRequest> model_requests() {
        std::vector<RecordedRequest> out;
        for (auto& r : fake.requests())
            if (r.path == "/v1/messages") out.push_back(r);
        return out;
    }
    std::vector<RecordedRequest> searches() {
        std::vector<RecordedRequest> out;
        for (auto& r : web.requests())
            if (r.path == "/search") out.push_back(r);
        return out;
    }
    // Lists what was really sent, in order of arrival. A request without a "q" member makes at()
    // throw, so it fails the test instead of being passed over.
    std::vector<std::string> searched_queries() {
        std::vector<std::string> out;
        for (auto& r : searches()) out.push_back(Json::parse(r.body).at("q").get<std::string>());
        return out;
    }
    std::string page(const std::string& path) { return web.base_url() + path; }

    // Its log mixes searches (POST) with page fetches (GET), which is why the helpers and tests
    // filter it by path or method.
    FakeServer web;
    // Carried from run to run within a test, so the results of one run are still there when the
    // next starts. Several tests use this to show that old results are replaced.
    RunState state;
};

// --- research ---

TEST_F(ResearchSteps, Research_AsksTheModelWithTheFilledQueryPrompt) {
    // Pins the length of the unfilled template, so an edit that adds or drops a character is
    // noticed here first.
    ASSERT_EQ(k_research_query_prompt.size(), 397u);
    // An empty type leads to the "blog post" wording checked below.
    sql("UPDATE briefs SET article_type='' WHERE id=?1", {brief});
    fake.on("POST", "/v1/messages", anthropic_says(R"({"queries": ["q1"]})"));
    web.on("POST", "/search", organic(Json::array()));

    auto outcome = run_step(step_of("research"), context_with_key("k"), state);
    ASSERT_TRUE(outcome.ok()) << outcome.error();

    auto asked = model_requests();
    ASSERT_EQ(asked.size(), 1u);
    const Json body = Json::parse(asked[0].body);
    // Compared in full, so a placeholder left unfilled, a lost line break or a changed quote fails
    // the test.
    EXPECT_EQ(body["messages"][0]["content"],
              "Generate 6-8 specific Google search queries in English that would surface "
              "verified facts, statistics, and authoritative sources for an article about:\n"
              "Topic: \"Coffee grinders\"\n"
              "Focus keyword: \"best coffee grinder\"\n"
              "Article type: blog post\n"
              "\n"
              "Each query should target SPECIFIC factual claims (numbers, organizations, "
              "studies). Avoid generic queries.\n"
              "\n"
              "Return JSON only:\n"
              "{ \"queries\": [\"query 1\", \"query 2\", ...] }");
    EXPECT_EQ(body["temperature"], 0.5);

    // A brief with a type names it instead of "blog post".
    sql("UPDATE briefs SET article_type='howto' WHERE id=?1", {brief});
    ASSERT_TRUE(run_step(step_of("research"), context_with_key("k"), state).ok());
    // Index 1 is the second run's request; the first run's request is still at index 0.
    const std::string user =
        Json::parse(model_requests().at(1).body)["messages"][0]["content"].get<std::string>();
    EXPECT_NE(user.find("\nArticle type: howto\n"), std::string::npos) << user;
}

// Two kinds of bad answer end differently. Valid JSON without a usable list gives no queries, and
// the step still succeeds. A failed call or an answer without JSON gives three queries, made of
// the focus keyword and a fixed word each.
TEST_F(ResearchSteps, Research_QueriesComeFromTheAnswerOrTheFallback) {
    struct Case {
        const char* what;
        FakeAnswer answer;
        // Expected twice: as the queries stored in the findings and as the searches sent, in the
        // same order.
        std::vector<std::string> queries;
    };
    // Twelve queries against a limit of eight: q9 to q12 must be neither stored nor searched.
    Json twelve = Json::array();
    std::vector<std::string> first_eight;
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back("q" + std::to_string(i));
        if (i <= 8) first_eight.push_back("q" + std::to_string(i));
    }
    // In the mixed list only the texts survive, untrimmed and in order: of its eight items, " a ",
    // "a", "" and "c" stay, while the number, the null, the object and the nested list are
    // dropped.
    const std::vector<Case> cases = {
        {"twelve queries", anthropic_says(Json{{"queries", twelve}}.dump()), first_eight},
        {"texts among other items",
         anthropic_says(R"({"queries": [" a ", 1, "a", null, {"q": "x"}, "", ["b"], "c"]})"),
         {" a ", "a", "", "c"}},
        {"no queries member", anthropic_says(R"({"topics": ["a"]})"), {}},
        {"queries not a list", anthropic_says(R"({"queries": "a, b"})"), {}},
        {"failing call",
         anthropic_says("", 500),
         {"best coffee grinder onderzoek", "best coffee grinder cijfers",
          "best coffee grinder rapport"}},
        {"answer without JSON",
         anthropic_says("Sorry, I cannot help with that."),
         {"best coffee grinder onderzoek", "best coffee grinder cijfers",
          "best coffee grinder rapport"}},
    };
    // Gives one hit for each query, whatever its text, so in every case the number of sources
    // equals the number of queries.
    web.on("POST", "/search", [](const RecordedRequest& request) {
        const std::string q = Json::parse(request.body).at("q").get<std::string>();
        return organic(Json::array({result("T " + q, "https://a.example/" + q, "S")}));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer_always(fake, "POST", "/v1/messages", c.answer);
        // Earlier cases have left their searches in the log; this count marks where the current
        // case begins.
        const size_t searched_before = searches().size();
        auto outcome = run_step(step_of("research"), context_with_key("k"), state);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        const std::string n = std::to_string(c.queries.size());
        EXPECT_EQ(*outcome, n + " queries, " + n + " sources");
        ASSERT_TRUE(state.research.has_value());
        EXPECT_EQ(state.research->queries, c.queries);
        std::vector<std::string> sent = searched_queries();
        // Removes the earlier cases' searches. After the first case the log holds eight, so the
        // second case drops those eight and is left with its own four.
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(searched_before));
        EXPECT_EQ(sent, c.queries);
        // Without queries there are no sources, and the fact sheet falls back to the fixed
        // sentence.
        if (c.queries.empty()) {
            EXPECT_EQ(state.research->fact_sheet, k_no_research);
        }
    }
}

// Three searches end in three ways: hits, no hits and a server error. Only the first becomes a
// source, and neither of the others makes the step fail. The note counts queries that had hits,
// not single hits, hence "3 queries, 1 sources".
TEST_F(ResearchSteps, Research_SearchesEachQueryAndKeepsThreeResultsWithTheirUrls) {
    fake.on("POST", "/v1/messages",
            anthropic_says(R"({"queries": ["many results", "no results", "broken"]})"));
    web.on("POST", "/search", [](const RecordedRequest& request) {
        const std::string q = Json::parse(request.body).at("q").get<std::string>();
        if (q == "many results") {
            Json hits = Json::array();
            // Five hits although the request asks for three, so the cut to three has to be made by
            // the step and cannot rest on the service obeying "num".
            for (int i = 1; i <= 5; ++i)
                hits.push_back(
                    result("T" + std::to_string(i), "https://a.example/" + std::to_string(i), "S"));
            return organic(hits);
        }
        if (q == "no results") return organic(Json::array());
        return FakeAnswer{500, {}, "{}", {}};
    });
    // Padded on purpose: the header must carry "key-1", and the country " BE " must go out as
    // "be".
    RunContext c = context_with_key("  key-1 \t");
    c.country = " BE ";
    auto outcome = run_step(step_of("research"), c, state);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "3 queries, 1 sources");

    auto sent = searches();
    // All three queries go out, so neither an empty result nor an error stops the rest.
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& s : sent) {
        EXPECT_EQ(s.method, "POST");
        EXPECT_EQ(s.header("X-API-KEY"), "key-1");
    }
    EXPECT_EQ(Json::parse(sent[0].body),
              (Json{{"q", "many results"}, {"num", 3}, {"gl", "be"}, {"hl", "en"}}));

    ASSERT_TRUE(state.research.has_value());
    ASSERT_EQ(state.research->sources.size(), 1u);
    const Json& entry = state.research->sources[0];
    EXPECT_EQ(entry["query"], "many results");
    ASSERT_EQ(entry["results"].size(), 3u);
    // The third hit as stored: "link" has become "url", and "position" is gone.
    EXPECT_EQ(entry["results"][2],
              (Json{{"title", "T3"}, {"url", "https://a.example/3"}, {"snippet", "S"}}));
    // The writer sees each result with its address, so it can cite it.
    EXPECT_NE(state.research->fact_sheet.find("• T1\n  (URL: https://a.example/1)\n  \"S\""),
              std::string::npos)
        << state.research->fact_sheet;
    // The fourth hit must not reach the writer's text either.
    EXPECT_EQ(state.research->fact_sheet.find("https://a.example/4"), std::string::npos);

    // Without a country the language chooses it.
    c.country = "";
    ASSERT_TRUE(run_step(step_of("research"), c, state).ok());
    // The newest request belongs to the second run. Its language is still English, which gives
    // "us" once the country is blank.
    EXPECT_EQ(Json::parse(searches().back().body)["gl"], "us");
}

// The model is still asked for queries and they are kept; only the searching is left out. A
// missing key, an empty one and one of blanks alone count the same here.
TEST_F(ResearchSteps, Research_WithoutAUsableKeySearchesNothing) {
    fake.on("POST", "/v1/messages", anthropic_says(R"({"queries": ["a", "b"]})"));
    // A hit is ready all the same, so a search made by mistake would show up in the sources as
    // well as in the log.
    web.on("POST", "/search", organic(Json::array({result("T", "https://a.example/", "S")})));
    for (const std::optional<std::string>& key :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(" \t ")}) {
        SCOPED_TRACE(key.value_or("<none>"));
        // Old findings in all three members, to show that a run without sources replaces them and
        // does not keep or extend them.
        state.research = ResearchFindings{"old sheet", {"old"}, Json::array({1})};
        auto outcome = run_step(step_of("research"), context_with_key(key), state);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "2 queries, 0 sources");
        ASSERT_TRUE(state.research.has_value());
        EXPECT_EQ(state.research->fact_sheet, k_no_research);
        EXPECT_EQ(state.research->queries, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(state.research->sources, Json::array());
    }
    EXPECT_TRUE(searches().empty());
}

// On OpenAI the step uses its own small model whatever the config names; on Anthropic the
// configured model is kept.
TEST_F(ResearchSteps, Research_RunsOnTheSmallModelOnlyWithOpenAi) {
    // A separate server, so its log counts OpenAI calls alone.
    FakeServer openai;
    set("openai_api_key", "sk-openai");
    set("openai_base_url", openai.base_url());
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{
                  200,
                  {},
                  Json{{"choices", {{{"message", {{"content", R"({"queries": ["x"]})"}}}}}}}.dump(),
                  {}});
    // The two providers answer with different queries, so the stored list tells which of them was
    // used.
    fake.on("POST", "/v1/messages", anthropic_says(R"({"queries": ["y"]})"));

    auto with_openai = run_step(step_of("research", {{"provider", "openai"}, {"model", "gpt-4o"}}),
                                context_with_key(std::nullopt), state);
    ASSERT_TRUE(with_openai.ok()) << with_openai.error();
    ASSERT_EQ(openai.requests().size(), 1u);
    EXPECT_EQ(Json::parse(openai.requests()[0].body)["model"], "gpt-4.1-mini");
    EXPECT_EQ(state.research->queries, std::vector<std::string>{"x"});

    auto with_claude = run_step(step_of("research", {{"model", "claude-own-choice"}}),
                                context_with_key(std::nullopt), state);
    ASSERT_TRUE(with_claude.ok()) << with_claude.error();
    // A count of one after two runs also proves that the OpenAI run did not call Anthropic.
    ASSERT_EQ(model_requests().size(), 1u);
    EXPECT_EQ(Json::parse(model_requests()[0].body)["model"], "claude-own-choice");

    // A provider whose key is missing is the one error the step answers.
    set("openai_api_key", "");
    auto missing = run_step(step_of("research", {{"provider", "openai"}}),
                            context_with_key(std::nullopt), state);
    // A failing model call leads to the fallback queries, but a missing provider key ends the step
    // with an error before a request goes out; the OpenAI log stays at one.
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "OpenAI API key missing (Settings)");
    EXPECT_EQ(openai.requests().size(), 1u);
}

// --- competitors ---

TEST_F(ResearchSteps, Competitors_WithoutAKeyIsSkipped) {
    state.competitor_analysis = Json{{"summary", "old"}};
    auto outcome = run_step(step_of("competitors"), context_with_key(std::nullopt), state);
    ASSERT_TRUE(outcome.ok());
    // Skipping counts as success: the run goes on, and the note gives the reason. Neither a search
    // nor a model call is made.
    EXPECT_EQ(*outcome, "skipped (no Serper key)");
    EXPECT_TRUE(web.requests().empty());
    EXPECT_TRUE(model_requests().empty());
}

// Each of the three pages takes a different path: the first is reached by a redirect, the second
// is refused and replaced by its snippet, and the third is longer than the prompt allows. The
// fourth hit must not be fetched.
TEST_F(ResearchSteps, Competitors_AnalysesTheTopThreePages) {
    // "word " a thousand times is 5,000 characters; swapping the last space for "!" keeps both the
    // length and the 1,000 words.
    const std::string long_text = [] {
        std::string t;
        for (int i = 0; i < 1000; ++i) t += "word ";
        return t.substr(0, t.size() - 1) + "!"; // 5,000 characters, 1,000 words
    }();
    web.on("POST", "/search",
           organic(Json::array({result("First", page("/moved"), "first snippet"),
                                result("Second", page("/two"), "second snippet here"),
                                result("Third", page("/three"), "third snippet"),
                                result("Fourth", page("/four"), "fourth snippet")})));
    // The Location is a bare path, so it has to be resolved against the address of the page that
    // sent it.
    web.on("GET", "/moved", FakeAnswer{301, {{"Location", "/one"}}, "", {}});
    // The style rules and tags must vanish and the entity must be decoded. What remains, "Burr &
    // blade grinders", counts as four words because the ampersand stands alone.
    web.on("GET", "/one",
           FakeAnswer{200,
                      {{"Content-Type", "text/html"}},
                      "<html><head><style>p{}</style></head><body><p>Burr &amp; blade "
                      "grinders</p></body></html>",
                      {}});
    web.on("GET", "/two", FakeAnswer{403, {}, "<p>Access denied to robots</p>", {}});
    web.on("GET", "/three", FakeAnswer{200, {}, "<p>" + long_text + "</p>", {}});
    // The extra member "x" must survive, since the model's object is stored whole.
    const std::string analysis =
        R"({"avg_word_count": 700, "common_topics": ["burrs"], "summary": "Thin field", "x": 1})";
    fake.on("POST", "/v1/messages", anthropic_says(analysis));

    auto outcome = run_step(step_of("competitors"), context_with_key("serp-key"), state);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "top-3 analysed");
    ASSERT_TRUE(state.competitor_analysis.has_value());
    EXPECT_EQ(*state.competitor_analysis, Json::parse(analysis));

    auto sent = searches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("X-API-KEY"), "serp-key");
    EXPECT_EQ(Json::parse(sent[0].body),
              (Json{{"q", "best coffee grinder"}, {"num", 3}, {"gl", "us"}, {"hl", "en"}}));
    std::vector<std::string> fetched;
    // The search request is passed over. The address a redirect leads to is a request of its own
    // and must carry the same User-Agent.
    for (const auto& r : web.requests()) {
        if (r.method != "GET") continue;
        fetched.push_back(r.path);
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 (compatible; Parvelith/1.0)");
    }
    // Pages are fetched in rank order, with the redirect followed before the next hit is started.
    EXPECT_EQ(fetched, (std::vector<std::string>{"/moved", "/one", "/two", "/three"}));

    auto asked = model_requests();
    ASSERT_EQ(asked.size(), 1u);
    const Json body = Json::parse(asked[0].body);
    EXPECT_EQ(body["temperature"], 0.3);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // and leaves the rest of the system prompt open.
    EXPECT_EQ(body["system"].get<std::string>().rfind(
                  "You are an SEO content analyst. Respond in valid JSON.", 0),
              0u);
    // The first block shows the address from the search results, not the one the redirect led to.
    // The third counts all 1,000 words although only the first 3,000 characters are sent, so
    // counting comes before cutting.
    const std::string expected =
        "Focus keyword: best coffee grinder\nLanguage: en\n\n"
        "Competitor articles ranking for this keyword:\n\n"
        "## Position 1: First\nURL: " +
        page("/moved") +
        "\nWord count: 4\n\nContent: Burr & blade grinders\n\n"
        "## Position 2: Second\nURL: " +
        page("/two") +
        "\nWord count: 3\n\nContent: second snippet here\n\n"
        "## Position 3: Third\nURL: " +
        page("/three") + "\nWord count: 1000\n\nContent: " + long_text.substr(0, 3000) +
        "\n\nReturn JSON: "
        R"({"avg_word_count": number, "common_topics": [], "content_gaps": [], )"
        R"("strengths": [], "weaknesses": [], "recommended_word_count": number, )"
        R"("recommended_headings": [], "summary": ""})";
    EXPECT_EQ(body["messages"][0]["content"], expected);
}

TEST_F(ResearchSteps, Competitors_PagesThatCannotBeReadAreTheirSnippet) {
    struct Case {
        const char* what;
        std::string link;
        FakeAnswer page;
    };
    // The large page is 2 * 1024 * 1024 + 1 = 2,097,153 bytes, a single byte over 2 MiB. The last
    // two links cannot be requested over HTTP at all.
    const std::vector<Case> cases = {
        {"forbidden", page("/p"), FakeAnswer{403, {}, "<p>go away now please</p>", {}}},
        {"not found", page("/p"), FakeAnswer{404, {}, "", {}}},
        {"over 2 MiB", page("/p"), FakeAnswer{200, {}, std::string(2 * 1024 * 1024 + 1, 'x'), {}}},
        {"empty link", "", FakeAnswer{200, {}, "<p>never fetched</p>", {}}},
        {"file link", "file:///etc/hostname", FakeAnswer{200, {}, "<p>never fetched</p>", {}}},
    };
    fake.on("POST", "/v1/messages", anthropic_says(R"({"summary": "s"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer_always(web, "POST", "/search",
                      organic(Json::array({result("Only", c.link, "three snippet words")})));
        answer_always(web, "GET", "/p", c.page);
        auto outcome = run_step(step_of("competitors"), context_with_key("k"), state);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "top-3 analysed");
        const std::string user =
            Json::parse(model_requests().back().body)["messages"][0]["content"];
        // The count of 3 is that of the snippet's words. Ending the block at "Return JSON" shows
        // that no text from the page follows the snippet.
        const std::string block = "## Position 1: Only\nURL: " + c.link +
                                  "\nWord count: 3\n\nContent: three snippet words\n\nReturn JSON";
        EXPECT_NE(user.find(block), std::string::npos) << user;
        // One hit gives one block, although the note says "top-3 analysed" whatever the number of
        // pages.
        EXPECT_EQ(user.find("## Position 2"), std::string::npos);
    }
}

// Search results come from outside: one that leads to this machine or its network, directly or
// by a redirect, is never fetched, and its snippet is analysed as for a page that cannot be had.
TEST_F(ResearchSteps, Competitors_ResultsLeadingToLocalAddressesAreNotFetched) {
    FakeServer inside("127.0.0.2");
    inside.on("GET", "/admin", FakeAnswer{200, {}, "<p>router admin secrets</p>", {}});
    web.on("GET", "/local", FakeAnswer{200, {}, "<p>loopback service secrets</p>", {}});
    // The first hop is allowed and the second is not, so checking only the address in the search
    // result would let this through; every hop has to be checked.
    web.on("GET", "/jump", FakeAnswer{302, {{"Location", inside.base_url() + "/admin"}}, "", {}});
    struct Case {
        const char* what;
        bool test_allowance; // QUORVANE_ALLOW_LOOPBACK_FETCH, which opens 127.0.0.1 alone
        std::string link;
        std::vector<std::string> fetched; // the pages asked of `web`
    };
    const std::vector<Case> cases = {
        {"a result on a loopback port", false, page("/local"), {}},
        {"a result that redirects to another local address", true, page("/jump"), {"/jump"}},
    };
    fake.on("POST", "/v1/messages", anthropic_says(R"({"summary": "s"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set or removed explicitly for each case, so no case depends on the one before. The
        // search itself reaches `web` in both, so the variable governs page fetches and not the
        // search call.
        if (c.test_allowance)
            ::setenv("QUORVANE_ALLOW_LOOPBACK_FETCH", "1", 1);
        else
            ::unsetenv("QUORVANE_ALLOW_LOOPBACK_FETCH");
        const size_t before = web.requests().size();
        answer_always(web, "POST", "/search",
                      organic(Json::array({result("Only", c.link, "three snippet words")})));

        auto outcome = run_step(step_of("competitors"), context_with_key("k"), state);

        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "top-3 analysed");
        const std::string user =
            Json::parse(model_requests().back().body)["messages"][0]["content"];
        EXPECT_NE(user.find("## Position 1: Only\nURL: " + c.link +
                            "\nWord count: 3\n\nContent: three snippet words\n\nReturn JSON"),
                  std::string::npos)
            << user;
        EXPECT_EQ(user.find("secrets"), std::string::npos);
        std::vector<std::string> fetched;
        const auto seen = web.requests();
        for (size_t i = before; i < seen.size(); ++i)
            if (seen[i].method == "GET") fetched.push_back(seen[i].path);
        EXPECT_EQ(fetched, c.fetched);
        // Refused before a request is made, not merely discarded after an answer has come back.
        EXPECT_TRUE(inside.requests().empty());
    }
}

// Every way of ending up without data is a success with the same note, and it clears an earlier
// analysis so that later steps cannot take it for the current one.
TEST_F(ResearchSteps, Competitors_NoDataLeavesNoAnalysis) {
    struct Case {
        const char* what;
        std::optional<std::string> key;
        FakeAnswer search;
        FakeAnswer model;
        // The least number of model calls; 0 means exactly none, because without hits there is
        // nothing to analyse.
        size_t model_calls;
    };
    const std::vector<Case> cases = {
        {"empty key, nothing found", "", organic(Json::array()), anthropic_says("{}"), 0},
        {"search fails", "k", FakeAnswer{500, {}, "{}", {}}, anthropic_says("{}"), 0},
        {"answer not JSON", "k", FakeAnswer{200, {}, "<html>", {}}, anthropic_says("{}"), 0},
        {"no organic list", "k", FakeAnswer{200, {}, R"({"news": []})", {}}, anthropic_says("{}"),
         0},
        {"analysis call fails", "k", organic(Json::array({result("T", "", "some snippet")})),
         anthropic_says("", 500), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer_always(web, "POST", "/search", c.search);
        answer_always(fake, "POST", "/v1/messages", c.model);
        const size_t searched = searches().size();
        const size_t asked = model_requests().size();
        state.competitor_analysis = Json{{"summary", "old"}};
        auto outcome = run_step(step_of("competitors"), context_with_key(c.key), state);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "no competitor data");
        EXPECT_FALSE(state.competitor_analysis.has_value());
        // One search in each case, so a failed or unreadable answer is not asked for again, and an
        // empty key does not prevent the search.
        EXPECT_EQ(searches().size(), searched + 1);
        // A lower bound, which leaves room for a failing call to be repeated.
        EXPECT_GE(model_requests().size() - asked, c.model_calls);
        if (c.model_calls == 0) {
            EXPECT_EQ(model_requests().size(), asked);
        }
    }
}

} // namespace
} // namespace qv
