/*
 * Runs the steps that finish a generated article: placeholders become source links, a model
 * rewrites and proofreads the text, product markers are added, markup is cleaned and outgoing
 * links are checked. Each test puts HTML into the shared run state, runs one step by its type name
 * through the dispatcher, then compares the step's answer, the article left in the state and the
 * requests recorded by local fake servers. Fake answers, settings and database rows must be in
 * place before the step runs, because the run takes its context at that moment. The article is
 * compared as exact text, so attribute order and spacing count.
 */
#include "generation/finishing_steps.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "fakes/gzip.h"
#include "fakes/scoped_env.h"
#include "generation/step_runner.h"
#include "run_fixture.h"

namespace qv {
namespace {

using testing::anthropic_says;
using testing::ScopedEnv;

// The exact form a resolved source link takes. Here target comes before rel, the reverse of
// kept_link, so the two helpers can't stand in for each other.
std::string source_link(const std::string& url, const std::string& name) {
    return "<a href=\"" + url + "\" target=\"_blank\" rel=\"noopener nofollow\">" + name + "</a>";
}

// The exact form of a link that validate_links keeps: only href, rel and target remain, in this
// order. The rel value is a parameter because it changes with the external_link_rel setting.
std::string kept_link(const std::string& url, const std::string& rel, const std::string& text) {
    return "<a href=\"" + url + "\" rel=\"" + rel + "\" target=\"_blank\">" + text + "</a>";
}

// GoogleTest builds a new fixture for each test, so the article, the research and the request logs
// don't carry over. Loops inside a test do share them, which is why several tests reset the
// content or count requests from a starting point.
class FinishingSteps : public testing::RunFixture {
protected:
    FinishingSteps() : serper_env("QUORVANE_SERPER_BASE", serper.base_url()) {}

    // Runs one step of `type` through the dispatcher, on the fixture brief's run context.
    StepOutcome run(const std::string& type, Json config = Json::object()) {
        // context() is called anew for each run, after whatever the test has changed through set()
        // or sql().
        return run_step(Step{type, type, "", true, std::move(config)}, context(), state);
    }
    // Replaces the whole article, not just its content. A test that needs another field, such as
    // meta_title, has to set it after this call.
    void give_content(const std::string& html) {
        state.article = {{"title", "Grinders"}, {"content", html}};
    }
    std::string content() const { return state.article.value("content", ""); }

    // Must stay declared before serper_env: members are built in declaration order, and the
    // constructor reads this server's address to fill the environment variable.
    FakeServer serper;
    // Plays the web sites that article links point to, apart from the search and model servers, so
    // its request log holds link checks alone.
    FakeServer links;
    ScopedEnv serper_env;
    RunState state;
};

// --- resolve_sources ---------------------------------------------------------------------

TEST_F(FinishingSteps, ResolveSources_RepeatedPlaceholderIsSearchedOnceAndResolvedAlike) {
    const std::string office = "https://www.statisticsoffice.gov/income/households";
    struct Case {
        const char* name;
        FakeAnswer search;
        std::string replacement;
    };
    // Of the two results in the first case, the one whose host spells out the source's name is
    // expected. An empty result list and a failed search both fall back to the bare name, and the
    // step still succeeds.
    const std::vector<Case> cases = {
        {"a fitting result",
         {200, {}, Json{{"organic", {{{"link", office}}, {{"link", "https://x.test/"}}}}}.dump()},
         source_link(office, "Statistics Office")},
        {"no results", {200, {}, R"({"organic": []})"}, "Statistics Office"},
        {"a failed search", {500, {}, R"({"message": "down"})"}, "Statistics Office"},
    };
    set("serper_api_key", "  serper-key ");
    // The key and the country are stored with stray spaces, and the country in capitals. The
    // request below must carry "serper-key" and "gb", so both values have to be normalised before
    // they are sent.
    sql("UPDATE sites SET country=' GB ' WHERE id=?1", {site});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the count of one request per case exact; the inner
        // environment variable overrides the fixture's address for the iteration.
        FakeServer search;
        ScopedEnv env("QUORVANE_SERPER_BASE", search.base_url());
        search.on("POST", "/search", c.search);
        // The two placeholders differ in letter case, quote style and closing form but agree in
        // name and query. They must therefore share one search and get the same replacement.
        give_content(
            "<p>Per <source name=\"Statistics Office\" query=\"household income\" /> "
            "and <SOURCE name='Statistics Office' query='household income'></source>.</p>");

        auto outcome = run("resolve_sources");

        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "sources resolved");
        EXPECT_EQ(content(), "<p>Per " + c.replacement + " and " + c.replacement + ".</p>");
        const auto sent = search.requests();
        // An assertion that ends the test, because sent[0] is read next and would be out of range
        // on an empty log.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].header("X-API-KEY"), "serper-key");
        // The search text is the name and the query joined by a space: "Statistics Office" and
        // "household income" give "Statistics Office household income".
        EXPECT_EQ(Json::parse(sent[0].body), (Json{{"q", "Statistics Office household income"},
                                                   {"num", 5},
                                                   {"gl", "gb"},
                                                   {"hl", "en"}}));
    }
}

// Having no search key is not an error: the step gives the same answer as after a real search and
// sends nothing.
TEST_F(FinishingSteps, ResolveSources_WithoutAKeyPlaceholdersBecomeTheirNamesUnsearched) {
    give_content("<p>See <source name=\"Consumer Board\" query=\"budget\"/> now.</p>");
    auto outcome = run("resolve_sources");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "sources resolved");
    EXPECT_EQ(content(), "<p>See Consumer Board now.</p>");
    EXPECT_TRUE(serper.requests().empty());
}

TEST_F(FinishingSteps, ResolveSources_CarriesTheResearchAndLinksKnownFactMarkersOnly) {
    // The research holds a single source, so [F1] has a page to link to and [F9] has none.
    state.research = ResearchFindings{
        "FACTS",
        {"grinder prices"},
        Json::array(
            {Json{{"query", "grinder prices"},
                  {"results",
                   {{{"title", "Price report"}, {"url", "https://prices.example/report"}}}}}})};
    give_content("<p>Prices rose [F1] sharply [F9].</p>");

    auto outcome = run("resolve_sources");

    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(state.article["research_fact_sheet"], "FACTS");
    EXPECT_EQ(state.article["research_data"]["queries"], Json::array({"grinder prices"}));
    // The match stops after the href, so this test doesn't fix the link's other attributes.
    EXPECT_NE(content().find("<p>Prices rose <a href=\"https://prices.example/report\""),
              std::string::npos)
        << content();
    EXPECT_EQ(content().find("[F"), std::string::npos) << content();
    // The unknown marker goes together with the space before it: "sharply [F9]." becomes
    // "sharply.", not "sharply .".
    EXPECT_NE(content().find("</a> sharply.</p>"), std::string::npos) << content();
    EXPECT_TRUE(serper.requests().empty());
}

// Square brackets alone don't make a marker, so "[text]" stays. Comparing the whole article also
// shows that no research fields are added when the run has no research.
TEST_F(FinishingSteps, ResolveSources_WithoutPlaceholdersOrResearchKeepsTheArticle) {
    give_content("<p>Plain [text].</p>");
    const Json before = state.article;
    auto outcome = run("resolve_sources");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(state.article, before);
}

// The provider's key is checked before any work is done. A search key is set and a placeholder is
// waiting, yet the step must fail without a search, a model call or a change to the article.
TEST_F(FinishingSteps, ModelStepsFailOnTheirSettingsAndLeaveTheArticleAlone) {
    set("serper_api_key", "serper-key");
    for (const std::string type : {"resolve_sources", "final_polish"}) {
        SCOPED_TRACE(type);
        give_content("<p>Text <source name=\"A\" query=\"b\" />.</p>");
        const Json before = state.article;
        auto outcome = run(type, {{"provider", "openai"}});
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "OpenAI API key missing (Settings)");
        EXPECT_EQ(state.article, before);
    }
    EXPECT_TRUE(serper.requests().empty());
    EXPECT_TRUE(fake.requests().empty());
}

// --- final_polish -------------------------------------------------------------------------

Json submitted_rewrite(const std::string& content) {
    // A model answer that delivers the rewrite as the input of a submit_rewrite tool call. The
    // proofreading answer differs: it is plain text that holds JSON.
    return Json{{"content",
                 {{{"type", "tool_use"},
                   {"name", "submit_rewrite"},
                   {"input", {{"rewritten_content", content}, {"sources", Json::array()}}}}}}};
}

TEST_F(FinishingSteps, FinalPolish_SendsTheEditingInstructionsAndTakesThePolishedArticle) {
    // Both answers are registered for the same path and are expected in this order: the rewrite
    // gets the first, the proofread the second. The final text is therefore the proofread one.
    fake.on("POST", "/v1/messages",
            FakeAnswer{200, {}, submitted_rewrite("<p>Rewritten text.</p>").dump(), {}});
    fake.on("POST", "/v1/messages",
            anthropic_says(R"({"corrected_content": "<p>Proofread text.</p>",)"
                           R"( "corrections_count": 2})"));
    state.owner_material = "We roast our own beans.";
    state.research = ResearchFindings{"FACTS", {}, Json::array()};
    give_content("<p>Old text.</p>");
    state.article["meta_title"] = "Kept";

    auto outcome = run("final_polish", {{"extra_instructions", "Write shorter."}});

    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "polished");
    EXPECT_EQ(content(), "<p>Proofread text.</p>");
    EXPECT_EQ(state.article["meta_title"], "Kept");
    EXPECT_EQ(state.article["research_fact_sheet"], "FACTS");
    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 2u);
    const Json rewrite = Json::parse(sent[0].body);
    const std::string system = rewrite["system"][0]["text"];
    // Finds the end of the heading, the extra instructions and the start of the quality rules as
    // one string, which fixes their order. The next search starts from this position, so the owner
    // material has to come later still.
    const size_t extra = system.find("everything above):\nWrite shorter.\n\nQUALITY RULES");
    ASSERT_NE(extra, std::string::npos);
    EXPECT_NE(system.find("OWNER MATERIAL", extra), std::string::npos);
    EXPECT_TRUE(system.ends_with("\n\nWe roast our own beans.")) << system.substr(extra);
    EXPECT_NE(rewrite["messages"][0]["content"].get<std::string>().find("<p>Old text.</p>"),
              std::string::npos);
}

// A failed model call doesn't fail the step, and a failed rewrite doesn't prevent the proofread. A
// count of two also means that neither call is repeated after the error.
TEST_F(FinishingSteps, FinalPolish_FailedModelCallsStillAnswerPolishedWithTheTextKept) {
    fake.on("POST", "/v1/messages", anthropic_says("", 500));
    give_content("<p>Old text.</p>");
    const Json before = state.article;
    auto outcome = run("final_polish");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "polished");
    EXPECT_EQ(state.article, before);
    EXPECT_EQ(fake.requests().size(), 2u); // the rewrite and the proofread were both tried
}

// --- ensure_product_blocks and clean_html ------------------------------------------------

TEST_F(FinishingSteps, EnsureProductBlocks_AddsTheMissingMarkersOfTheBrief) {
    struct Case {
        const char* brief_content;
        std::string added;
    };
    // The article already holds the marker for A. From A, B, A only B is added; from 1, C, null
    // only the string C is used. A names value that isn't a list, another key, invalid JSON and
    // empty text add nothing, and the step still answers "ok".
    const std::vector<Case> cases = {
        {R"({"product_names": ["A", "B", "A"]})", "\n[PRODUCT_BLOCK: B]"},
        {R"({"product_names": [1, "C", null]})", "\n[PRODUCT_BLOCK: C]"},
        {R"({"product_names": "A, B"})", ""},
        {R"({"products": ["B"]})", ""},
        {"not json", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brief_content);
        sql("UPDATE briefs SET brief_content=?1 WHERE id=?2", {c.brief_content, brief});
        give_content("<p>Intro</p>[PRODUCT_BLOCK: A]");
        auto outcome = run("ensure_product_blocks");
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "ok");
        EXPECT_EQ(content(), "<p>Intro</p>[PRODUCT_BLOCK: A]" + c.added);
    }
}

TEST_F(FinishingSteps, CleanHtml_LeavesOnlyTheBodyOfAReturnedDocument) {
    // The wrapper tags go even when they carry attributes, as do the head with its title, the meta
    // tag inside the body and the line break at the end.
    give_content(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><title>x</title></head>\n<body "
        "class=\"a\"><meta charset=\"utf-8\"><h2>Grinders</h2><p>Text</p></body></html>\n");
    auto outcome = run("clean_html");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "ok");
    EXPECT_EQ(content(), "<h2>Grinders</h2><p>Text</p>");
}

TEST_F(FinishingSteps, CleanHtml_DropsUnsafeMarkupAndKeepsTheArticlesOwn) {
    // This part must come through unchanged: the id, the class, the title and the relative link
    // all survive cleaning.
    const std::string own = "<h2 id=\"a\">Grinders</h2><p class=\"featured-snippet\">Text "
                            "<a href=\"/burr\" title=\"Burr\">burr</a></p>";
    // The script goes with its contents and the iframe goes entirely, but the paragraph only loses
    // its onclick. The javascript link is unwrapped, so its text "Tap" remains.
    give_content("<html><body>" + own +
                 "<script>alert(1)</script><p onclick=\"x()\"><a "
                 "href=\"javascript:x()\">Tap</a></p><iframe src=\"https://evil.example\"></iframe>"
                 "</body></html>\n");
    auto outcome = run("clean_html");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "ok");
    EXPECT_EQ(content(), own + "<p>Tap</p>");
}

// --- validate_links -----------------------------------------------------------------------

TEST_F(FinishingSteps, ValidateLinks_ChecksLinksToOneServerOverOneConnection) {
    const std::string base = links.base_url();
    links.on("HEAD", "/ok", FakeAnswer{200, {}, "", {}});
    links.on("HEAD", "/no-head", FakeAnswer{405, {}, "", {}});
    links.on("GET", "/no-head", FakeAnswer{200, {}, "page", {}});
    std::string html = "<p>";
    // Link 3 goes to the path that refuses HEAD. The number in each query makes the links distinct
    // and lets the log show their order.
    for (int i = 0; i < 6; ++i)
        html += "<a href=\"" + base + (i == 3 ? "/no-head" : "/ok") + "?n=" + std::to_string(i) +
                "\">link " + std::to_string(i) + "</a> ";
    give_content(html + "</p>");
    auto outcome = run("validate_links");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const auto sent = links.requests();
    // Six links give six HEAD requests, and the GET for link 3 makes seven, which is why n=3
    // appears twice below.
    ASSERT_EQ(sent.size(), 7u); // one at a time, each link checked, the refused HEAD retried
    std::vector<std::string> queries;
    for (const auto& request : sent) queries.push_back(request.query);
    EXPECT_EQ(queries, (std::vector<std::string>{"n=0", "n=1", "n=2", "n=3", "n=3", "n=4", "n=5"}));
    // The GET stops at the first byte of its page, which ends that connection; the others
    // all came over the first one, and those after the GET over one more.
    std::set<int> ports;
    for (const auto& request : sent) ports.insert(request.remote_port);
    EXPECT_EQ(ports.size(), 2u);
    // The client's port identifies its connection. Entry 3 is the refused HEAD, which leaves the
    // connection usable; entry 4 is the GET; entries 5 and 6 are the HEADs for links 4 and 5.
    EXPECT_EQ(sent[0].remote_port, sent[3].remote_port);
    EXPECT_EQ(sent[5].remote_port, sent[6].remote_port);
}

TEST_F(FinishingSteps, ValidateLinks_KeepsWorkingLinksAndUnlinksBrokenOnes) {
    const std::string base = links.base_url();
    // Registered for GET only, like /error and /slow, although the cases expect HEAD requests
    // there. The fake server has to answer a HEAD from the GET registration.
    links.on("GET", "/ok", FakeAnswer{200, {}, "page", {}});
    links.on("HEAD", "/moved", FakeAnswer{301, {{"Location", "/elsewhere"}}, "", {}});
    links.on("HEAD", "/no-head", FakeAnswer{405, {}, "", {}});
    links.on("GET", "/no-head", FakeAnswer{200, {}, "page", {}});
    links.on("HEAD", "/forbidden", FakeAnswer{403, {}, "", {}});
    links.on("GET", "/forbidden", FakeAnswer{403, {}, "", {}});
    links.on("HEAD", "/head-only", FakeAnswer{403, {}, "", {}});
    // The redirect leads to a page that works, yet the link is expected to be broken. A redirect
    // is accepted as the answer to HEAD, as /moved shows, but not as the answer to the GET.
    links.on("GET", "/head-only", FakeAnswer{302, {{"Location", "/ok"}}, "", {}});
    links.on("GET", "/error", FakeAnswer{500, {}, "", {}});
    // The delay is longer than the seven seconds allowed below, so the case passes only if the
    // check gives up before the answer arrives.
    links.on("GET", "/slow", FakeAnswer{200, {}, "late", std::chrono::seconds(8)});
    struct Case {
        std::string target;
        bool works;
        std::vector<std::string> methods; // the requests the check made
    };
    // A refusal with 403 or 405 leads to a second try with GET, whereas a server error, a timeout
    // or an unregistered path is settled by the HEAD alone. An empty list means the link server
    // must see no request.
    const std::vector<Case> cases = {
        {base + "/ok", true, {"HEAD"}},
        {base + "/gone", false, {"HEAD"}},
        {base + "/moved", true, {"HEAD"}},
        {base + "/no-head", true, {"HEAD", "GET"}},
        {base + "/forbidden", false, {"HEAD", "GET"}},
        {base + "/head-only", false, {"HEAD", "GET"}},
        {base + "/error", false, {"HEAD"}},
        {base + "/slow", false, {"HEAD"}},
        {"http://127.0.0.1:1/refused", false, {}},
        {"httpx://" + base.substr(7) + "/ok", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The log keeps growing from case to case, so only the entries after this position belong
        // to the current one.
        const size_t before = links.requests().size();
        // The link carries its own class, title, rel and target to show that none of them
        // survives. The bold text inside must stay whether the link is kept or removed.
        give_content("<p>See <a class=\"c\" href=\"" + c.target +
                     "\" title=\"t\" rel=\"sponsored\" target=\"_self\">the <b>page</b></a>.</p>");
        const auto started = std::chrono::steady_clock::now();
        auto outcome = run("validate_links");
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "ok");
        EXPECT_EQ(content(),
                  "<p>See " +
                      (c.works ? kept_link(c.target, "nofollow noopener", "the <b>page</b>")
                               : std::string("the <b>page</b>")) +
                      ".</p>");
        EXPECT_LT(took, std::chrono::seconds(7));
        const auto sent = links.requests();
        std::vector<std::string> methods;
        for (size_t i = before; i < sent.size(); ++i) {
            methods.push_back(sent[i].method);
            EXPECT_EQ(sent[i].header("User-Agent"), "LinkValidator/1.0");
        }
        EXPECT_EQ(methods, c.methods);
    }
}

// The article's links come from a model: a target on this machine or its network is never
// requested and counts as broken.
TEST_F(FinishingSteps, ValidateLinks_LocalTargetsAreBrokenWithoutARequest) {
    // A second loopback address that would answer 200. If the check did send a request there, the
    // link would be kept and the test would fail.
    FakeServer inside("127.0.0.2");
    inside.on("GET", "/admin", FakeAnswer{200, {}, "router", {}});
    links.on("GET", "/ok", FakeAnswer{200, {}, "page", {}});
    struct Case {
        const char* what;
        bool test_allowance; // QUORVANE_ALLOW_LOOPBACK_FETCH, which opens 127.0.0.1 alone
        std::string target;
    };
    const std::vector<Case> cases = {
        {"a loopback port", false, links.base_url() + "/ok"},
        {"localhost by name", false, "http://localhost:" + std::to_string(links.port()) + "/ok"},
        {"another loopback address", true, inside.base_url() + "/admin"},
        {"a cloud metadata address", true, "http://169.254.169.254/latest/meta-data/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable belongs to the whole process, not to one case, so each case sets or clears
        // it explicitly before the step runs.
        if (c.test_allowance)
            ::setenv("QUORVANE_ALLOW_LOOPBACK_FETCH", "1", 1);
        else
            ::unsetenv("QUORVANE_ALLOW_LOOPBACK_FETCH");
        give_content("<p>See <a href=\"" + c.target + "\">the page</a>.</p>");
        auto outcome = run("validate_links");
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(content(), "<p>See the page.</p>");
    }
    EXPECT_TRUE(links.requests().empty());
    EXPECT_TRUE(inside.requests().empty());
}

// The status decides, so the check reads no page: the GET after a refused HEAD stops at the
// body's first bytes, however large or compressed the page is.
TEST_F(FinishingSteps, ValidateLinks_TheGetReadsNoPage) {
    // Records how far the server got in producing the page. It is atomic because the server
    // produces the body while this thread is busy running the step.
    std::atomic<size_t> furthest{0};
    links.on("HEAD", "/huge", FakeAnswer{405, {}, "", {}});
    // The page is 4 GiB, produced in pieces of 64 KiB. The size_t operand matters, since shifting
    // a plain int 4 by 30 bits would overflow.
    links.stream("GET", "/huge", StreamedAnswer{200, {}, size_t{4} << 30, [&](size_t offset) {
                                                    furthest = std::max(furthest.load(), offset);
                                                    return std::string(1 << 16, 'x');
                                                }});
    links.on("HEAD", "/bomb", FakeAnswer{403, {}, "", {}});
    // Expands to 256 MiB of zeros, so a check that unpacked the body would do a lot of work for a
    // link whose status already decides.
    links.on("GET", "/bomb",
             FakeAnswer{
                 200, {{"Content-Encoding", "gzip"}}, testing::gzip_zeros(size_t{256} << 20), {}});
    for (const std::string path : {"/huge", "/bomb"}) {
        SCOPED_TRACE(path);
        const std::string target = links.base_url() + path;
        give_content("<p><a href=\"" + target + "\">page</a></p>");
        auto outcome = run("validate_links");
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(content(), "<p>" + kept_link(target, "nofollow noopener", "page") + "</p>");
    }
    // What the sockets' buffers held when the check hung up, not the 4 GiB of the page.
    EXPECT_LT(furthest.load(), size_t{256} << 20);
}

TEST_F(FinishingSteps, ValidateLinks_LeavesOwnRelativeAndNonWebLinksUnchecked) {
    sql("UPDATE sites SET domain='https://www.example.com/' WHERE id=?1", {site});
    const std::vector<std::string> untouched = {
        "<a href=\"https://example.com/guide\" rel=\"x\">own page</a>",
        "<a href=\"http://shop.example.com/\">own shop</a>",
        "<a href=\"mailto:info@other.test\">mail</a>",
        "<a href=\"/grinders\">relative</a>",
        "<a href=\"#faq\">anchor</a>",
        "<a href=\"HTTPS://other.test/x\">capitals</a>",
    };
    std::string html;
    for (const std::string& link : untouched) html += "<p>" + link + "</p>";
    links.on("GET", "/ok", FakeAnswer{200, {}, "page", {}});
    const std::string checked = links.base_url() + "/ok";
    // The checked link is written with single quotes to show that this form is recognised too; it
    // comes back with double quotes.
    give_content(html + "<p><a href='" + checked + "'>other host</a></p>");

    auto outcome = run("validate_links");

    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(content(),
              html + "<p>" + kept_link(checked, "nofollow noopener", "other host") + "</p>");
    EXPECT_EQ(links.requests().size(), 1u);
}

TEST_F(FinishingSteps, ValidateLinks_DofollowSettingAndRepeatedTargetsInAParagraph) {
    set("external_link_rel", "dofollow");
    links.on("GET", "/ok", FakeAnswer{200, {}, "page", {}});
    const std::string target = links.base_url() + "/ok";
    // The second link repeats the first target except for a trailing slash and is expected to
    // become plain text. The third has the same target but sits in a list item, so it stays a
    // link.
    give_content("<p><a href=\"" + target + "\">first</a> and <a href=\"" + target +
                 "/\">second</a></p><ul><li><a href=\"" + target + "\">third</a></li></ul>");

    auto outcome = run("validate_links");

    ASSERT_TRUE(outcome.ok()) << outcome.error();
    // With the dofollow setting, rel loses nofollow but keeps noopener, since the link still opens
    // in a new tab.
    EXPECT_EQ(content(), "<p>" + kept_link(target, "noopener", "first") +
                             " and second</p><ul><li>" + kept_link(target, "noopener", "third") +
                             "</li></ul>");
    EXPECT_EQ(links.requests().size(), 3u); // every occurrence is checked
}

TEST_F(FinishingSteps, ValidateLinks_TextWithoutLinksIsKept) {
    // An anchor with a name but no href isn't a link to check and must not be unwrapped. The
    // entity has to stay encoded, so the text must come back exactly as it went in.
    give_content("<p>No links, only <b>text</b> &amp; an <a name=\"x\">anchor</a>.</p>");
    auto outcome = run("validate_links");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(content(), "<p>No links, only <b>text</b> &amp; an <a name=\"x\">anchor</a>.</p>");
}

} // namespace
} // namespace qv
