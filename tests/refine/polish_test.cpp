/*
 * Runs refine_article end to end against three local fake servers and checks the returned article,
 * the exact summary line and the requests that were sent. A run rewrites the content, over the
 * Anthropic messages call when a key for it exists and otherwise as a JSON call to the step
 * provider, then proofreads it, then relinks sources the proofread dropped. A stage that fails or
 * answers with nothing usable keeps the content it was given, and the next stage still runs. The
 * fixture points the public endpoints at the fakes through environment variables, so it must be
 * built before refine_article is called.
 */
#include "refine/polish.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/gzip.h"
#include "fakes/scoped_env.h"
#include "refine/polish_prompts.h"
#include "refine/submitted_sources.h"

namespace qv {
namespace {

using testing::ScopedEnv;

// The quirk memory is shared by the whole process, so each test's model is new to it.
std::string fresh_model(std::string_view stem) {
    // The counter is static, so a number is not handed out twice in one process: the first call
    // with "claude-polish" gives "claude-polish-1", the next call "-2", whichever test makes it.
    static std::atomic<int> next{0};
    return std::string(stem) + "-" + std::to_string(++next);
}

// Must match the injected anchors byte for byte, attribute order included, because the tests
// compare whole HTML strings. Nothing is escaped here, so pass only plain URLs and labels.
std::string link(const std::string& url, const std::string& text) {
    return "<a href=\"" + url + "\" target=\"_blank\" rel=\"noopener nofollow\">" + text + "</a>";
}

// The content is dumped twice on purpose: a chat completion carries its structured answer as a
// JSON string inside the JSON body, so the reader has to parse two layers.
std::string openai_answer(const Json& content) {
    return json_dump(
        Json{{"choices", Json::array({Json{{"message", {{"content", json_dump(content)}}}}})}});
}

// Builds an Anthropic answer with the given number of web search blocks, which the summary reports
// as "N searches". The text block before the tool call is a decoy: its "ignored" content must not
// win over the tool input.
Json tool_answer(const Json& input, int searches) {
    Json content = Json::array();
    for (int i = 0; i < searches; ++i)
        content.push_back(Json{{"type", "server_tool_use"}, {"name", "web_search"}, {"id", i}});
    content.push_back(Json{{"type", "text"}, {"text", "{\"rewritten_content\": \"ignored\"}"}});
    content.push_back(Json{{"type", "tool_use"}, {"name", "submit_rewrite"}, {"input", input}});
    return Json{{"content", content}};
}

class PolishTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the servers have to stay declared above the
    // ScopedEnv members that read their base_url(). Destruction runs the other way round, which
    // ends the environment overrides before the servers go.
    PolishTest()
        : anthropic_env("QUORVANE_ANTHROPIC_BASE", anthropic.base_url()),
          openai_env("QUORVANE_OPENAI_BASE", openai.base_url()) {
        context.keys.anthropic_model = fresh_model("claude-polish");
        context.language = "nl";
        // An OpenAI-style provider with its own address. The tests without an Anthropic key send
        // their rewrite here; the others check that it stays idle or replace it.
        context.provider = ProviderConfig{"openai", "sk-step", "gpt-step", step.base_url()};
        vars.title = "Brief title";
        vars.focus_keyword = "warmtepomp";
        vars.secondary_keywords = {"hybride", "subsidie"};
    }

    FakeServer anthropic; // the public Anthropic endpoint, as tests reach it
    FakeServer openai;    // the public OpenAI endpoint
    FakeServer step;      // the step provider's own configured address
    ScopedEnv anthropic_env;
    ScopedEnv openai_env;
    // The API keys are left unset here. Each test sets the ones it needs, and that choice decides
    // the route the rewrite and the proofread take.
    RefineContext context;
    BriefFacts vars;
};

// Both keys are set, so the missing requests can only come from the empty content and not from a
// missing key.
TEST_F(PolishTest, EmptyContentMakesNoRequest) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    Json article = {{"content", ""}, {"title", "T"}};
    auto [out, summary] = refine_article("", context, vars, article);
    EXPECT_EQ(out, article);
    EXPECT_EQ(summary, "final polish: no content, skipped");
    EXPECT_TRUE(anthropic.requests().empty());
    EXPECT_TRUE(openai.requests().empty());
    EXPECT_TRUE(step.requests().empty());
}

// Covers the full path with six sources. The rewrite already links five of them, and the sixth,
// "Autoriteit XYZ", is named nowhere in the text, so it can never be anchored and travels through
// every stage as unlinked.
TEST_F(PolishTest, AnthropicRewriteThenStrictProofreadThenSweep) {
    // The padding is deliberate: the header check below expects the bare key, so it has to be
    // trimmed before use.
    context.keys.anthropic_key = "  sk-ant  ";
    context.keys.openai_key = "sk-oa";
    std::string urls[] = {"https://www.rvo.nl/a", "https://www.cbs.nl/b", "https://ce.nl/c",
                          "https://tno.nl/d",     "https://nibud.nl/e",   "https://www.acm.nl/f"};
    // The CDATA wrapper must be gone before the proofread reads the text; the expected user
    // message below is built from the unwrapped form.
    std::string rewritten = "<![CDATA[<p>Volgens " + link(urls[0], "RVO") + " en " +
                            link(urls[1], "CBS") + ", " + link(urls[2], "CE Delft") + ", " +
                            link(urls[3], "TNO") + " en " + link(urls[4], "Nibud") +
                            ". De toezichthouder zwijgt.</p>]]>";
    Json sources = Json::array();
    const char* names[] = {"RVO", "CBS", "CE Delft", "TNO", "Nibud", "Autoriteit XYZ"};
    for (int i = 0; i < 6; ++i)
        sources.push_back(
            Json{{"name", names[i]}, {"url", urls[i]}, {"claim", "claim " + std::to_string(i)}});
    anthropic.on("POST", "/v1/messages",
                 FakeAnswer{200,
                            {},
                            json_dump(tool_answer(
                                Json{{"rewritten_content", rewritten}, {"sources", sources}}, 3))});
    // The proofread drops the CBS link; the sweep must put it back.
    std::string proofread = "<p>Volgens " + link(urls[0], "RVO") + " en CBS, " +
                            link(urls[2], "CE Delft") + ", " + link(urls[3], "TNO") + " en " +
                            link(urls[4], "Nibud") + ". De toezichthouder zwijgt.</p>";
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{
                  200,
                  {},
                  openai_answer(Json{{"corrected_content", proofread}, {"corrections_count", 4}})});

    // The empty title makes the prompt fall back to the brief's title. Since article_content is
    // present, it must receive the same final HTML as content, while research_data has to come
    // back unchanged.
    Json article = {{"content", "<p>Oud artikel</p>"},
                    {"article_content", "x"},
                    {"title", ""},
                    {"research_data", {{"sources", Json::array()}}}};
    auto [out, summary] = refine_article("  Schrijf korter.  ", context, vars, article);

    // How the numbers arise: five of the six sources are linked already, so 0 are injected and 1
    // goes to the proofread. The proofread loses the CBS link, so the sweep puts 1 back, and the
    // source without a matching name is the 1 still unlinked.
    EXPECT_EQ(summary,
              "final polish: claude rewrite (Dutch): 3 searches, 6 sources, 0 auto-injected, 1 "
              "passed to proofread; proofread (Dutch): 4 corrections, 1 missing sources offered; "
              "final sweep: 1 re-injected after proofread, 1 still unlinked");
    // The sweep turns the plain word CBS in the proofread text into a link where it stands, so the
    // result equals the unwrapped rewrite.
    std::string expected = "<p>Volgens " + link(urls[0], "RVO") + " en " + link(urls[1], "CBS") +
                           ", " + link(urls[2], "CE Delft") + ", " + link(urls[3], "TNO") + " en " +
                           link(urls[4], "Nibud") + ". De toezichthouder zwijgt.</p>";
    EXPECT_EQ(out["content"], expected);
    EXPECT_EQ(out["article_content"], expected);
    EXPECT_EQ(out["research_data"], article["research_data"]);

    auto sent = anthropic.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("x-api-key"), "sk-ant");
    EXPECT_EQ(sent[0].header("anthropic-version"), "2023-06-01");
    Json body = Json::parse(sent[0].body);
    EXPECT_EQ(body["model"], context.keys.anthropic_model);
    EXPECT_EQ(body["max_tokens"], 16000);
    // Disabled is the opening choice for a model nothing has been learned about yet. The refusal
    // tests further down show how it changes.
    EXPECT_EQ(body["thinking"], (Json{{"type", "disabled"}}));
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_FALSE(body.contains("tool_choice"));
    ASSERT_EQ(body["system"].size(), 1u);
    EXPECT_EQ(body["system"][0]["type"], "text");
    EXPECT_EQ(body["system"][0]["cache_control"], (Json{{"type", "ephemeral"}}));
    std::string system = body["system"][0]["text"];
    EXPECT_EQ(system.find("The target language is **Dutch** (code: nl)."),
              system.find("The target language"));
    EXPECT_NE(system.find("second person (je/jij)"), std::string::npos);
    // Any "@@" left in the prompt would be a placeholder that the table did not fill.
    EXPECT_EQ(system.find("@@"), std::string::npos);
    // The user's instructions come last, after the built-in rules, and without the white space
    // they were passed with.
    const std::string suffix = "\n\nADDITIONAL INSTRUCTIONS FROM THE USER (apply these in addition "
                               "to everything above):\nSchrijf korter.";
    EXPECT_EQ(system.substr(system.size() - suffix.size()), suffix);
    // Array comparison is ordered, so submit_rewrite has to come before the search tool. The
    // objects inside compare by key, whatever order they were written in.
    EXPECT_EQ(body["tools"],
              Json::array({submit_rewrite_tool(), Json{{"type", "web_search_20250305"},
                                                       {"name", "web_search"},
                                                       {"max_uses", 8}}}));
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    std::string user = body["messages"][0]["content"];
    EXPECT_NE(user.find("- title: Brief title\n- focus_keyword: warmtepomp\n- secondary_keywords: "
                        "hybride, subsidie\n"),
              std::string::npos);
    EXPECT_NE(user.find("<<<CONTENT\n<p>Oud artikel</p>\nCONTENT\n"), std::string::npos);

    auto proof = openai.requests();
    ASSERT_EQ(proof.size(), 1u);
    EXPECT_EQ(proof[0].header("Authorization"), "Bearer sk-oa");
    Json proof_body = Json::parse(proof[0].body);
    EXPECT_EQ(proof_body["model"], "gpt-4o-mini");
    EXPECT_FALSE(proof_body.contains("temperature"));
    // This is the strict schema of the public OpenAI route. Both fields are required and no others
    // are allowed, so a change to the proofread's fields has to be made here as well.
    EXPECT_EQ(proof_body["response_format"], Json::parse(R"({"type": "json_schema", "json_schema": {
        "name": "proofread_result", "strict": true, "schema": {"type": "object",
        "properties": {"corrected_content": {"type": "string"}, "corrections_count": {"type": "integer"}},
        "required": ["corrected_content", "corrections_count"], "additionalProperties": false}}})"));
    ASSERT_EQ(proof_body["messages"].size(), 2u);
    EXPECT_EQ(proof_body["messages"][0]["role"], "system");
    std::string proof_system = proof_body["messages"][0]["content"];
    // rfind with position 0 can match only at the start, so this is a starts-with check. The same
    // idiom is used for summaries and prompts below.
    EXPECT_EQ(proof_system.rfind(
                  "You are a language editor. TARGET LANGUAGE: **Dutch** (nl), LOCKED.", 0),
              0u);
    std::string proof_user = proof_body["messages"][1]["content"];
    // The rewrite's text (cleaned of CDATA) is what the proofread reads, with the one source the
    // anchoring could not place offered as missing.
    std::string cleaned = rewritten.substr(9, rewritten.size() - 12);
    // The cut above removes the nine-character CDATA opener and the three-character closer, hence
    // 12 off the length. The keys of the source come out in alphabetical order although the test
    // wrote name first, because the JSON type sorts them.
    EXPECT_EQ(proof_user,
              "TARGET LANGUAGE: Dutch (nl) — LOCKED.\n\nTEKST (HTML):\n" + cleaned +
                  "\n\nmissing_sources (weave each inline as <a href>; skip if no matching "
                  "sentence):\n[\n  {\n    \"claim\": \"claim 5\",\n    \"name\": \"Autoriteit "
                  "XYZ\",\n    \"url\": \"https://www.acm.nl/f\"\n  }\n]\n\nCorrect only Dutch "
                  "language errors, translate foreign words, weave missing sources inline. Return "
                  "corrected_content and corrections_count.");
    EXPECT_TRUE(step.requests().empty());
}

// The model answers in prose instead of calling the tool. The fenced object also has a trailing
// comma after its only source, so this passes only if the JSON extraction and its repair run on
// the joined text.
TEST_F(PolishTest, TextAnswerWithFencedJsonIsReadLikeToolInput) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    std::string text = "Here you go:\n```json\n{\"rewritten_content\": \"<p>Het CBS telt.</p>\", "
                       "\"sources\": [{\"name\": \"CBS\", \"url\": \"https://cbs.nl/x\", "
                       "\"claim\": \"c\"},]}\n```";
    anthropic.on(
        "POST", "/v1/messages",
        FakeAnswer{
            200,
            {},
            json_dump(Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}})});
    // An empty choices list counts as an empty result, not as a failure, so the summary has no
    // error text.
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{200, {}, json_dump(Json{{"choices", Json::array()}})});
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    // The source name occurs in the text without a link, so it is anchored right after the
    // rewrite: 1 auto-injected and 0 left for the proofread. The link survives the empty
    // proofread.
    EXPECT_EQ(out["content"], "<p>Het " + link("https://cbs.nl/x", "CBS") + " telt.</p>");
    EXPECT_EQ(summary,
              "final polish: claude rewrite (Dutch): 0 searches, 1 sources, 1 "
              "auto-injected, 0 passed to proofread; proofread: empty result, kept "
              "current content; final sweep: 0 re-injected after proofread, 0 still unlinked");
}

TEST_F(PolishTest, UnusableRewriteAnswersKeepTheOriginal) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{200, {}, openai_answer(Json{{"corrected_content", "  "}})});
    // The three shapes are JSON without the expected key, tool input that is blank once unwrapped,
    // and a body without a content list. The second also carries the decoy text block, so a blank
    // tool input must not fall back to the text.
    const std::string answers[] = {
        json_dump(
            Json{{"content", Json::array({Json{{"type", "text"}, {"text", "{\"other\": 1}"}}})}}),
        json_dump(tool_answer(Json{{"rewritten_content", "<![CDATA[  ]]>"}}, 0)),
        json_dump(Json{{"id", "msg"}}),
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        anthropic.on("POST", "/v1/messages", FakeAnswer{200, {}, answer});
        auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
        EXPECT_EQ(out["content"], "<p>oud</p>");
        // With no sources from the rewrite there is nothing to relink, so the summary ends without
        // a final sweep part.
        EXPECT_EQ(summary, "final polish: claude rewrite: no submit_rewrite result, kept original; "
                           "proofread: empty result, kept current content");
    }
}

// Checks that a server which keeps changing its mind cannot cause endless resends: one first
// request plus k_max_thinking_resends more, then the rewrite is given up.
TEST_F(PolishTest, ThinkingRefusalsAreResentAtMostThreeTimes) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    std::atomic<int> calls{0};
    // Each refusal names the other type, so every one teaches something new.
    anthropic.on("POST", "/v1/messages", [&](const RecordedRequest&) {
        // The counter is read before it is raised, so calls 0 to 3 ask for enabled, disabled,
        // enabled, disabled. The last of these is the one quoted in the summary.
        const char* wanted = (calls++ % 2 == 0) ? "enabled" : "disabled";
        return FakeAnswer{400,
                          {},
                          json_dump(Json{{"error",
                                          {{"message", std::string("thinking: {type: ") + wanted +
                                                           "} is required"}}}})};
    });
    // The count is 2.0, a float in JSON, and the summary reports it as 0 corrections. The new
    // content is still accepted, because a bad count does not spoil the answer.
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{200,
                         {},
                         openai_answer(Json{{"corrected_content", "<p>nieuw</p>"},
                                            {"corrections_count", 2.0}})});
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    auto sent = anthropic.requests();
    ASSERT_EQ(sent.size(), 1u + k_max_thinking_resends);
    EXPECT_EQ(Json::parse(sent[0].body)["thinking"], (Json{{"type", "disabled"}}));
    EXPECT_EQ(Json::parse(sent[1].body)["thinking"], (Json{{"type", "enabled"}}));
    EXPECT_EQ(Json::parse(sent[2].body)["thinking"], (Json{{"type", "disabled"}}));
    EXPECT_EQ(summary, "final polish: claude rewrite failed, kept original: Claude 400 Bad "
                       "Request: thinking: {type: disabled} is required; proofread (Dutch): 0 "
                       "corrections, 0 missing sources offered");
    EXPECT_EQ(out["content"], "<p>nieuw</p>");
    // A failed rewrite does not stop the run: the proofread still gets its one request, with the
    // original content.
    EXPECT_EQ(openai.requests().size(), 1u);
}

// The first request says disabled and is told enabled; the resend says enabled and gets the same
// refusal. That teaches nothing new, so it stops at two requests, before the limit on resends is
// reached.
TEST_F(PolishTest, SameThinkingRefusalTwiceEndsTheResends) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    anthropic.on(
        "POST", "/v1/messages",
        FakeAnswer{400, {}, R"({"error": {"message": "thinking: {type: enabled} please"}})"});
    // A negative count is an integer and is reported as it came, unlike the float in the test
    // above.
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{200,
                         {},
                         openai_answer(
                             Json{{"corrected_content", "<p>n</p>"}, {"corrections_count", -1}})});
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    EXPECT_EQ(anthropic.requests().size(), 2u);
    EXPECT_EQ(summary, "final polish: claude rewrite failed, kept original: Claude 400 Bad "
                       "Request: thinking: {type: enabled} please; proofread (Dutch): -1 "
                       "corrections, 0 missing sources offered");
}

TEST_F(PolishTest, OverloadedAnswers) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    // This error object has no message, which is where the "unknown error" in the summary comes
    // from.
    openai.on("POST", "/v1/chat/completions", FakeAnswer{401, {}, R"({"error": {"code": 1}})"});
    anthropic.on("POST", "/v1/messages",
                 FakeAnswer{529, {}, R"({"error": {"message": "Overloaded"}})"});
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    EXPECT_EQ(summary, "final polish: claude rewrite failed, kept original: Claude 529 <unknown "
                       "status code>: Overloaded; proofread failed, kept current content: OpenAI "
                       "401 Unauthorized: unknown error");
    EXPECT_EQ(out["content"], "<p>oud</p>");

    // Registering the path again replaces the earlier answer. This body is not JSON, so the error
    // tells of something other than the status, and the checks pin only the fixed prefix and the
    // absence of "Claude 529".
    anthropic.on("POST", "/v1/messages", FakeAnswer{529, {}, "<html>overloaded</html>"});
    auto second = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    EXPECT_EQ(second.second.find("final polish: claude rewrite failed, kept original: "), 0u);
    EXPECT_EQ(second.second.find("Claude 529"), std::string::npos);
}

TEST_F(PolishTest, AnswersPastTheCapKeepTheContent) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    // 64 << 20 is 67,108,864, twice the 32 MiB limit. Zeros compress to a small body, so the limit
    // has to be applied to the decoded bytes and not to what arrives on the wire.
    const FakeAnswer bomb{200, {{"Content-Encoding", "gzip"}}, testing::gzip_zeros(64 << 20)};
    anthropic.on("POST", "/v1/messages", bomb);
    openai.on("POST", "/v1/chat/completions", bomb);
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    // Both stages hit the limit on their own and each reports it. The message names the host
    // without its port, which keeps the expected text stable while the fake servers' ports may
    // vary.
    EXPECT_EQ(summary, "final polish: claude rewrite failed, kept original: The answer of "
                       "127.0.0.1 is larger than 32 MiB.; proofread failed, kept current content: "
                       "The answer of 127.0.0.1 is larger than 32 MiB.");
    EXPECT_EQ(out["content"], "<p>oud</p>");
}

// Content that cannot be parsed is a failure with an error text, while blank or absent content in
// the tests above is an empty result. The summary words the two differently.
TEST_F(PolishTest, ProofreadAnswerThatIsNotJsonFails) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    anthropic.on("POST", "/v1/messages", FakeAnswer{200, {}, "{}"});
    openai.on(
        "POST", "/v1/chat/completions",
        FakeAnswer{200,
                   {},
                   json_dump(Json{
                       {"choices", Json::array({Json{{"message", {{"content", "not json"}}}}})}})});
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    const std::string prefix = "final polish: claude rewrite: no submit_rewrite result, kept "
                               "original; proofread failed, kept current content: ";
    ASSERT_EQ(summary.rfind(prefix, 0), 0u) << summary;
    // The wording of the parse error is left open; it only has to be there.
    EXPECT_GT(summary.size(), prefix.size());
}

TEST_F(PolishTest, JsonRouteWithoutAnthropicKey) {
    // Keys of nothing but spaces count as missing, so neither public endpoint may be called and
    // both stages go to the step provider.
    context.keys.anthropic_key = "   ";
    context.keys.openai_key = " ";
    // Trimmed and lowercased before the lookup, which is why the summary says English.
    context.language = " EN ";
    std::vector<std::string> seen_models;
    // One handler serves both calls and tells them apart by how the system prompt begins. If that
    // opening sentence of the rewrite prompt changes, the rewrite would get the proofread's
    // answer.
    step.on("POST", "/v1/chat/completions", [&](const RecordedRequest& request) {
        Json body = Json::parse(request.body);
        seen_models.push_back(body["model"]);
        std::string system = body["messages"][0]["content"];
        if (system.rfind("You are a senior content editor", 0) == 0)
            return FakeAnswer{
                200,
                {},
                openai_answer(Json{
                    {"rewritten_content", "<p>New text.</p>"},
                    {"sources", Json::array({Json{{"name", "X"}, {"url", "https://x.org/a"}}})}})};
        return FakeAnswer{200,
                          {},
                          openai_answer(Json{{"corrected_content", "<p>Fixed text.</p>"},
                                             {"corrections_count", 1}})};
    });
    vars.secondary_keywords.clear();
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>old</p>"}});
    // The answer did contain a source, but on the route without web search it is dropped: none is
    // offered to the proofread and no final sweep follows.
    EXPECT_EQ(summary, "final polish: llm rewrite (English, no web search); proofread (English): "
                       "1 corrections, 0 missing sources offered");
    EXPECT_EQ(out["content"], "<p>Fixed text.</p>");
    EXPECT_TRUE(anthropic.requests().empty());
    EXPECT_TRUE(openai.requests().empty());

    auto sent = step.requests();
    ASSERT_EQ(sent.size(), 2u);
    // The rewrite uses the provider's own model, while the proofread asks for gpt-4o-mini although
    // it goes to the same address with the provider's key.
    EXPECT_EQ(seen_models, (std::vector<std::string>{"gpt-step", "gpt-4o-mini"}));
    Json rewrite = Json::parse(sent[0].body);
    std::string system = rewrite["messages"][0]["content"];
    EXPECT_NE(system.find(std::string(k_polish_no_web_search_block)), std::string::npos);
    // An empty keyword list still leaves its line in the prompt, including the space after the
    // colon.
    EXPECT_NE(std::string(rewrite["messages"][1]["content"]).find("- secondary_keywords: \n"),
              std::string::npos);
    Json proof = Json::parse(sent[1].body);
    std::string proof_system = proof["messages"][0]["content"];
    // On this route the prompt itself spells out the keys and types the answer must have, after
    // the normal output rule.
    EXPECT_NE(proof_system.find("OUTPUT: corrected_content (full HTML, 100% in English) and "
                                "corrections_count (integer).\n\nReturn a JSON object with keys "
                                "corrected_content (string) and corrections_count (integer)."),
              std::string::npos);
    EXPECT_NE(
        std::string(proof["messages"][1]["content"]).find("skip if no matching sentence):\n[]\n"),
        std::string::npos);
}

TEST_F(PolishTest, StepProviderKeyServesWhenTheContextHasNone) {
    context.keys.anthropic_key = std::nullopt;
    context.keys.anthropic_model = "  ";
    // The model name is fresh here too: with a blank anthropic_model this one is sent, and it must
    // not carry anything learned by another test.
    context.provider =
        ProviderConfig{"anthropic", "sk-step-ant", fresh_model("claude-step"), step.base_url()};
    context.keys.openai_key = "   ";
    anthropic.on("POST", "/v1/messages", FakeAnswer{200, {}, "{}"});
    Json proof_text = {{"type", "text"},
                       {"text", R"({"corrected_content": "<p>goed</p>", "corrections_count": 3})"}};
    // The provider speaks the Anthropic format, so the proofread's JSON comes back inside a text
    // block instead of a chat completion.
    step.on("POST", "/v1/messages",
            FakeAnswer{200, {}, json_dump(Json{{"content", Json::array({proof_text})}})});
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    // The rewrite goes to the public endpoint whatever the step's address says.
    auto sent = anthropic.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("x-api-key"), "sk-step-ant");
    EXPECT_EQ(Json::parse(sent[0].body)["model"], context.provider.model);
    // Without an OpenAI key the proofread is the step provider's own JSON call, on its model.
    auto proof = step.requests();
    ASSERT_EQ(proof.size(), 1u);
    EXPECT_EQ(Json::parse(proof[0].body)["model"], context.provider.model);
    EXPECT_TRUE(openai.requests().empty());
    EXPECT_EQ(summary, "final polish: claude rewrite: no submit_rewrite result, kept original; "
                       "proofread (Dutch): 3 corrections, 0 missing sources offered");
    EXPECT_EQ(out["content"], "<p>goed</p>");
}

TEST_F(PolishTest, JsonRouteFailuresKeepTheOriginal) {
    // With no Anthropic key the rewrite goes to the step provider, while this key sends the
    // proofread to the public OpenAI endpoint. The two stages choose their target separately.
    context.keys.openai_key = "sk-oa";
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{200, {}, openai_answer(Json{{"corrected_content", ""}})});
    // Only white space remains once the wrapper is removed, so this counts as an empty result and
    // not as new content.
    step.on("POST", "/v1/chat/completions",
            FakeAnswer{200, {}, openai_answer(Json{{"rewritten_content", "<![CDATA[ ]]>"}})});
    auto empty = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    EXPECT_EQ(empty.second, "final polish: llm rewrite (no web search): empty result, kept "
                            "original; proofread: empty result, kept current content");
    EXPECT_EQ(empty.first["content"], "<p>oud</p>");

    step.on("POST", "/v1/chat/completions",
            FakeAnswer{500, {}, R"({"error": {"message": "server down"}})"});
    auto failed = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    // Only the beginning is compared, so text that follows the status is free to change.
    EXPECT_EQ(failed.second.rfind("final polish: llm rewrite failed, kept original: OpenAI 500 "
                                  "Internal Server Error",
                                  0),
              0u)
        << failed.second;
    EXPECT_EQ(failed.first["content"], "<p>oud</p>");
}

// Neither name occurs in the rewritten text, so both sources skip anchoring, reach the proofread,
// and are still unlinked after the sweep because its answer does not link them either.
TEST_F(PolishTest, TwoUnplacedSourcesAreOfferedToTheProofread) {
    context.keys.anthropic_key = "sk-ant";
    context.keys.openai_key = "sk-oa";
    Json sources =
        Json::array({Json{{"name", "Nergens"}, {"url", "https://a.org/1"}},
                     Json{{"name", "Ook niet"}, {"url", "https://b.org/2"}, {"claim", "c"}}});
    anthropic.on(
        "POST", "/v1/messages",
        FakeAnswer{200,
                   {},
                   json_dump(tool_answer(
                       Json{{"rewritten_content", "<p>Tekst.</p>"}, {"sources", sources}}, 1))});
    openai.on("POST", "/v1/chat/completions",
              FakeAnswer{200,
                         {},
                         openai_answer(Json{{"corrected_content", "<p>Tekst!</p>"},
                                            {"corrections_count", 1}})});
    auto [out, summary] = refine_article("", context, vars, Json{{"content", "<p>oud</p>"}});
    EXPECT_EQ(summary, "final polish: claude rewrite (Dutch): 1 searches, 2 sources, 0 "
                       "auto-injected, 2 passed to proofread; proofread (Dutch): 1 corrections, 2 "
                       "missing sources offered; final sweep: 0 re-injected after proofread, 2 "
                       "still unlinked");
    auto proof = openai.requests();
    ASSERT_EQ(proof.size(), 1u);
    std::string user = Json::parse(proof[0].body)["messages"][1]["content"];
    // The first source was given without a claim and is still listed with an empty one, so each
    // entry has the same three keys.
    EXPECT_NE(
        user.find("[\n  {\n    \"claim\": \"\",\n    \"name\": \"Nergens\",\n    \"url\": "
                  "\"https://a.org/1\"\n  },\n  {\n    \"claim\": \"c\",\n    \"name\": \"Ook "
                  "niet\",\n    \"url\": \"https://b.org/2\"\n  }\n]"),
        std::string::npos);
}

TEST(LanguageStyle, RuleAndPlaceholders) {
    auto [en, en_code] = language_style_for(" EN ");
    EXPECT_EQ(en.name, "English");
    EXPECT_EQ(en_code, "en");
    // A region suffix is not cut off: "pt-BR" matches no entry as a whole and falls back to Dutch,
    // name and code together.
    auto [pt, pt_code] = language_style_for("pt-BR");
    EXPECT_EQ(pt.name, "Dutch");
    EXPECT_EQ(pt_code, "nl");
    auto [fr, fr_code] = language_style_for("fr");
    EXPECT_EQ(fr.transitions, "'d\\'ailleurs', 'pourtant', 'en même temps'");
    BriefFacts vars{"T", "focus", {}};
    // The title passed as an argument is used, not vars.title. It is itself written as a
    // placeholder to set up the check at the end.
    PlaceholderTable table = fill_refine_placeholders(fr, fr_code, "@@CONTENT@@", vars, "", "body");
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[0], (std::pair<std::string, std::string>{"LANG_NAME", "French"}));
    EXPECT_EQ(table[9], (std::pair<std::string, std::string>{"CONTENT", "body"}));
    // Inserted values are not scanned again: the title stays the literal "@@CONTENT@@" and does
    // not turn into "body". Filling the table's entries one after another over the whole text
    // would break this, since CONTENT comes last.
    EXPECT_EQ(fill_at_placeholders("@@TITLE@@|@@TRANSITIONS@@", table),
              "@@CONTENT@@|'d\\'ailleurs', 'pourtant', 'en même temps'");
}

} // namespace
} // namespace qv
