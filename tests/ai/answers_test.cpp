#include "ai/answers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai_fixture.h"

namespace qv::testing {
namespace {

constexpr const char* k_second_attempt =
    "\n\nIMPORTANT: your previous reply was not a JSON object. Reply with ONLY one valid JSON "
    "object, starting with { and ending with }.";
constexpr const char* k_json_mode =
    "\n\nRespond with a single valid JSON object only, no markdown fences, no commentary.";

// Written by hand so that a stray byte in `text` reaches the wire as it is (the JSON writer
// would replace it).
std::string openai_answer(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    quoted += '"';
    return R"({"choices":[{"message":{"content":)" + quoted + "}}]}";
}

class AnswersTest : public AiTest {
protected:
    ProviderConfig openai() {
        return ProviderConfig{"openai", "sk-test", fresh_model("answers"), fake.base_url()};
    }
    // Scripts the model's answers in order (the last one repeats), replacing earlier scripts.
    void answers(std::vector<std::string> texts) {
        auto next = std::make_shared<size_t>(0);
        fake.on("POST", "/v1/chat/completions",
                [texts = std::move(texts), next](const RecordedRequest&) {
                    const std::string& text = texts[std::min((*next)++, texts.size() - 1)];
                    return FakeAnswer{200, {}, openai_answer(text), {}};
                });
    }
    std::string outcome(const Result<Json>& r) { return r.ok() ? json_dump(*r) : r.error(); }

    ChatClient client;
};

struct ExtractCase {
    const char* name;
    std::vector<std::string> answers;
    std::string expected; // the object as JSON, or the error text
    size_t requests;
};

TEST_F(AnswersTest, CutsOneObjectOutOfWhatTheModelWrappedAroundIt) {
    const std::string long_answer = [] {
        std::string text;
        for (int line = 0; line < 10; ++line) text += std::string(49, 'a' + line) + "\n";
        return text; // 500 characters, a line feed every 50
    }();
    std::string excerpt = long_answer.substr(0, 200);
    for (char& c : excerpt)
        if (c == '\n') c = ' ';
    const std::vector<ExtractCase> cases = {
        {"a fenced block marked as JSON", {"```json\n{\"a\": 1}\n```"}, R"({"a":1})", 1},
        {"prose, an object, more prose",
         {"Here: {\"a\": [1, 2]} Hope that helps."},
         R"({"a":[1,2]})",
         1},
        {"an array holding one object", {"[{\"a\": true}]"}, R"({"a":true})", 1},
        {"an empty object", {"{}"}, "{}", 1},
        {"nested objects keep their members",
         {"{\"z\": {\"y\": 1}, \"a\": null}"},
         R"({"a":null,"z":{"y":1}})",
         1},
        {"an array of two objects, then an object",
         {"[{\"a\":1},{\"b\":2}]", "{\"b\": 2}"},
         R"({"b":2})",
         2},
        {"prose after the object holds a brace",
         {"{\"a\":1} and then }", "{\"c\":3}"},
         R"({"c":3})",
         2},
        {"a trailing comma", {"{\"a\":1,}", "{\"d\":4}"}, R"({"d":4})", 2},
        {"a closing brace before the opening one", {"} oops {", "{\"e\":5}"}, R"({"e":5})", 2},
        {"no JSON twice, the second answer quoted",
         {"no idea", "  Still\r\nno JSON here\n  "},
         "The model returned no JSON. It answered: \"Still\r no JSON here\"",
         2},
        {"no JSON twice, the second answer long",
         {"nothing", long_answer},
         "The model returned no JSON. It answered: \"" + excerpt + "\"",
         2},
        {"the excerpt counts characters, not bytes",
         {"x", std::string(150, 'x') + std::string("\xC3\xA9\xC3\xA9") + std::string(100, 'y')},
         "The model returned no JSON. It answered: \"" + std::string(150, 'x') +
             "\xC3\xA9\xC3\xA9" + std::string(48, 'y') + "\"",
         2},
        {"two empty answers",
         {"", " \n "},
         "The model returned an empty answer (no JSON). Try again or pick another model in "
         "Settings.",
         2},
        {"a stray byte in the object becomes U+FFFD",
         {"{\"title\": \"caf\xE9\"}"},
         "{\"title\":\"caf\xEF\xBF\xBD\"}",
         1},
    };
    for (const auto& c : cases) {
        answers(c.answers);
        size_t before = fake.requests().size();
        EXPECT_EQ(outcome(chat_json(openai(), client, "sys", "user", 0.3)), c.expected) << c.name;
        EXPECT_EQ(fake.requests().size() - before, c.requests) << c.name;
    }
}

TEST_F(AnswersTest, TheSecondAttemptSharpensTheSystemPromptOnly) {
    answers({"not json", "{\"ok\": 1}"});
    auto r = chat_json(openai(), client, "Be exact.", "The task.", 0.4);
    ASSERT_TRUE(r.ok()) << r.error();
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    Json first = body_of(requests[0]);
    Json second = body_of(requests[1]);
    EXPECT_EQ(first["messages"][0]["content"], "Be exact.");
    EXPECT_EQ(second["messages"][0]["content"], std::string("Be exact.") + k_second_attempt);
    for (const Json& body : {first, second}) {
        EXPECT_EQ(body["messages"][1]["content"], "The task.");
        EXPECT_EQ(body["temperature"], 0.4);
        EXPECT_EQ(body["response_format"], (Json{{"type", "json_object"}}));
    }
}

TEST_F(AnswersTest, AnthropicPutsTheJsonModeSentenceAfterTheSecondAttemptsSentence) {
    fake.on("POST", "/v1/messages",
            FakeAnswer{200, {}, R"({"content":[{"type":"text","text":"prose"}]})", {}});
    ProviderConfig c{"anthropic", "sk", fresh_model("claude-answers"), fake.base_url()};
    JsonAttempts attempts = chat_json_attempts(c, client, "S", "U", 0.5);
    ASSERT_TRUE(std::holds_alternative<NoJson>(attempts));
    EXPECT_EQ(std::get<NoJson>(attempts).last_answer, "prose");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(body_of(requests[0])["system"], std::string("S") + k_json_mode);
    EXPECT_EQ(body_of(requests[1])["system"], std::string("S") + k_second_attempt + k_json_mode);
}

TEST_F(AnswersTest, AFailingChatCallEndsTheAttemptsAtOnce) {
    struct FailCase {
        const char* name;
        const char* path;
        ProviderConfig config;
        FakeAnswer answer;
        std::string expected;
    };
    const std::vector<FailCase> cases = {
        {"provider error", "/v1/chat/completions",
         ProviderConfig{"openai", "k", fresh_model("fail"), fake.base_url()},
         FakeAnswer{429, {}, R"({"error":{"message":"slow down"}})", {}},
         "OpenAI 429 Too Many Requests: slow down"},
        {"anthropic empty answer", "/v1/messages",
         ProviderConfig{"anthropic", "k", fresh_model("claude-fail"), fake.base_url()},
         FakeAnswer{200, {}, R"({"content":[],"stop_reason":"end_turn"})", {}},
         "Claude returned an empty answer (stop_reason: end_turn, blocks: [], output tokens: "
         "null)"},
    };
    for (const auto& c : cases) {
        fake.on("POST", c.path, [&](const RecordedRequest&) { return c.answer; });
        size_t before = fake.requests().size();
        JsonAttempts attempts = chat_json_attempts(c.config, client, "s", "u", 0.1);
        ASSERT_TRUE(std::holds_alternative<Error>(attempts)) << c.name;
        EXPECT_EQ(std::get<Error>(attempts).text, c.expected) << c.name;
        EXPECT_EQ(outcome(chat_json(c.config, client, "s", "u", 0.1)), c.expected) << c.name;
        EXPECT_EQ(fake.requests().size() - before, 2u) << c.name << ": one request per call";
    }
}

TEST_F(AnswersTest, ChatTextGivesTheAnswerUntouchedInTextMode) {
    answers({"  {\"not\": \"parsed\"}\n"});
    auto r = chat_text(openai(), client, "sys", "user", 0.9);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "  {\"not\": \"parsed\"}\n");
    Json body = body_of(fake.requests().at(0));
    EXPECT_FALSE(body.contains("response_format"));
    EXPECT_EQ(body["messages"][0]["content"], "sys");
}

TEST_F(AnswersTest, ChatJsonCopyIsTheSameOperation) {
    answers({"nothing", "{\"copy\": true}"});
    EXPECT_EQ(outcome(chat_json_copy(openai(), client, "s", "u", 0.2)), R"({"copy":true})");
    EXPECT_EQ(fake.requests().size(), 2u);
}

} // namespace
} // namespace qv::testing
