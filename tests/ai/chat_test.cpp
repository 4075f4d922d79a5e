#include "ai/chat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ai/quirks.h"
#include "ai_fixture.h"
#include "fakes/gzip.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

std::string anthropic_ok(const char* text = "fine") {
    return json_dump(Json{{"content", Json::array({{{"type", "text"}, {"text", text}}})},
                          {"stop_reason", "end_turn"}});
}

std::string openai_ok(const char* text = "fine") {
    return json_dump(Json{{"choices", Json::array({{{"message", {{"content", text}}}}})}});
}

std::string provider_error(const std::string& message) {
    return json_dump(Json{{"error", {{"message", message}, {"type", "invalid_request_error"}}}});
}

class ChatTest : public AiTest {
protected:
    // The record resolved from the stored settings, pointed at the fake by the base-url setting.
    ProviderConfig config(const std::string& provider, const std::string& model) {
        set(provider + "_api_key", provider == "anthropic" ? "sk-ant-test" : "sk-oai-test");
        set(provider + "_base_url", fake.base_url());
        return resolve(provider, model);
    }
    ProviderConfig resolve(const std::string& provider, std::optional<std::string> model = {}) {
        auto held = db->lock();
        auto r = provider_config(held, provider, std::move(model));
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : ProviderConfig{};
    }
    Result<std::string> chat(const ProviderConfig& c, ChatMode mode = ChatMode::Text,
                             double temperature = 0.7) {
        return chat_completion(c, client, "Be brief.", "Write.", temperature, mode);
    }
    std::string error_of(const Result<std::string>& r) { return r.ok() ? "<ok> " + *r : r.error(); }

    ChatClient client;
};

// ---- the wire formats ----

struct WireCase {
    const char* name;
    const char* provider;
    ChatMode mode;
    bool known_to_refuse_temperature;
    double temperature;
    const char* path;
    std::string body; // with MODEL standing for the model id
    std::vector<std::pair<const char*, const char*>> headers;
};

TEST_F(ChatTest, SendsEachProvidersRequestExactly) {
    const std::vector<WireCase> cases = {
        {"anthropic, text",
         "anthropic",
         ChatMode::Text,
         false,
         0.7,
         "/v1/messages",
         R"({"max_tokens":16000,"messages":[{"content":"Write.","role":"user"}],"model":"MODEL",)"
         R"("system":"Be brief.","temperature":0.7,"thinking":{"type":"disabled"}})",
         {{"x-api-key", "sk-ant-test"},
          {"anthropic-version", "2023-06-01"},
          {"Content-Type", "application/json"},
          {"Authorization", "<none>"}}},
        {"anthropic, JSON mode, a whole temperature",
         "anthropic",
         ChatMode::JsonObject,
         false,
         1.0,
         "/v1/messages",
         R"({"max_tokens":16000,"messages":[{"content":"Write.","role":"user"}],"model":"MODEL",)"
         R"("system":"Be brief.\n\nRespond with a single valid JSON object only, no markdown )"
         R"(fences, no commentary.","temperature":1.0,"thinking":{"type":"disabled"}})",
         {{"x-api-key", "sk-ant-test"}, {"anthropic-version", "2023-06-01"}}},
        {"anthropic, model known to refuse a temperature",
         "anthropic",
         ChatMode::Text,
         true,
         0.2,
         "/v1/messages",
         R"({"max_tokens":16000,"messages":[{"content":"Write.","role":"user"}],"model":"MODEL",)"
         R"("system":"Be brief.","thinking":{"type":"disabled"}})",
         {}},
        {"openai, text",
         "openai",
         ChatMode::Text,
         false,
         0.7,
         "/v1/chat/completions",
         R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Write.","role":)"
         R"("user"}],"model":"MODEL","temperature":0.7})",
         {{"Authorization", "Bearer sk-oai-test"},
          {"Content-Type", "application/json"},
          {"x-api-key", "<none>"},
          {"anthropic-version", "<none>"}}},
        {"openai, JSON mode",
         "openai",
         ChatMode::JsonObject,
         false,
         0.0,
         "/v1/chat/completions",
         R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Write.","role":)"
         R"("user"}],"model":"MODEL","response_format":{"type":"json_object"},"temperature":0.0})",
         {{"Authorization", "Bearer sk-oai-test"}}},
        {"openai, JSON mode, model known to refuse a temperature",
         "openai",
         ChatMode::JsonObject,
         true,
         0.7,
         "/v1/chat/completions",
         R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Write.","role":)"
         R"("user"}],"model":"MODEL","response_format":{"type":"json_object"}})",
         {}},
    };
    fake.on("POST", "/v1/messages", FakeAnswer{200, {}, anthropic_ok(), {}});
    fake.on("POST", "/v1/chat/completions", FakeAnswer{200, {}, openai_ok(), {}});
    for (const auto& c : cases) {
        std::string model = fresh_model("wire");
        if (c.known_to_refuse_temperature) remember_no_temperature(model);
        size_t before = fake.requests().size();
        auto r = chat(config(c.provider, model), c.mode, c.temperature);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(*r, "fine") << c.name;
        auto requests = fake.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        const RecordedRequest& sent = requests.back();
        EXPECT_EQ(sent.method, "POST") << c.name;
        EXPECT_EQ(sent.path, c.path) << c.name;
        std::string expected = c.body;
        expected.replace(expected.find("MODEL"), 5, model);
        EXPECT_EQ(sent.body, expected) << c.name;
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(header_or_none(sent, name), value) << c.name << " header " << name;
    }
}

TEST_F(ChatTest, AppendsThePathToAStoredBaseAddressWithoutRemovingATrailingSlash) {
    fake.on("POST", "//v1/chat/completions", FakeAnswer{200, {}, openai_ok("slashes"), {}});
    set("openai_api_key", "k");
    set("openai_base_url", fake.base_url() + "/");
    auto r = chat(resolve("openai"));
    EXPECT_EQ(error_of(r), "<ok> slashes");
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].path, "//v1/chat/completions");
}

TEST_F(ChatTest, WithoutAStoredBaseAddressGoesToTheProvidersHost) {
    ScopedEnv anthropic("QUORVANE_ANTHROPIC_BASE", fake.base_url());
    fake.on("POST", "/v1/messages", FakeAnswer{200, {}, anthropic_ok("from the default host"), {}});
    set("anthropic_api_key", "k");
    auto c = resolve("anthropic");
    EXPECT_FALSE(c.base_url.has_value());
    EXPECT_EQ(error_of(chat(c)), "<ok> from the default host");
    EXPECT_EQ(fake.requests().size(), 1u);
}

struct AnswerCase {
    const char* name;
    const char* provider;
    std::string body;
    std::string expected;
};

TEST_F(ChatTest, ReadsTheModelsTextOutOfASuccessfulAnswer) {
    const std::vector<AnswerCase> cases = {
        {"anthropic text blocks are joined with nothing between, other blocks add nothing",
         "anthropic",
         R"({"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"Hello, "},)"
         R"({"type":"tool_use","id":"t"},{"text":7},{"type":"text","text":"world"}]})",
         "Hello, world"},
        {"anthropic text is not trimmed", "anthropic",
         R"({"content":[{"type":"text","text":"  padded\n"}]})", "  padded\n"},
        {"openai content", "openai", openai_ok("an answer"), "an answer"},
        {"openai content null is the empty text", "openai",
         R"({"choices":[{"message":{"content":null}}]})", ""},
        {"openai without choices is the empty text", "openai", R"({"choices":[]})", ""},
        {"openai with a body of another shape", "openai", R"([1,2])", ""},
        {"a stray byte becomes U+FFFD", "openai",
         "{\"choices\":[{\"message\":{\"content\":\"caf\xC3 ok\"}}]}", "caf\xEF\xBF\xBD ok"},
        {"a stray byte in an anthropic block", "anthropic",
         "{\"content\":[{\"type\":\"text\",\"text\":\"\xFF\"}]}", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string path =
            std::string(c.provider) == "anthropic" ? "/v1/messages" : "/v1/chat/completions";
        fake.on("POST", path, [&](const RecordedRequest&) {
            return FakeAnswer{200, {}, c.body, {}};
        });
        EXPECT_EQ(error_of(chat(config(c.provider, fresh_model("answer")))), "<ok> " + c.expected)
            << c.name;
    }
}

struct ErrorCase {
    const char* name;
    const char* provider;
    int status;
    std::string content_type;
    std::string body;
    std::string expected;
};

TEST_F(ChatTest, FailsWithTheProvidersStatusAndMessageAndNeverRetriesOnItsOwn) {
    const std::string html = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>";
    const std::string html_error =
        "error decoding response body: parse error at line 1, column 1: syntax error while "
        "parsing value - invalid literal; last read: '<'";
    const std::vector<ErrorCase> cases = {
        {"anthropic 401", "anthropic", 401, "application/json", provider_error("invalid x-api-key"),
         "Claude 401 Unauthorized: invalid x-api-key"},
        {"anthropic overloaded, a code without a phrase", "anthropic", 529, "application/json",
         R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         "Claude 529 <unknown status code>: Overloaded"},
        {"anthropic rate limit", "anthropic", 429, "application/json",
         provider_error("Number of request tokens has exceeded your rate limit"),
         "Claude 429 Too Many Requests: Number of request tokens has exceeded your rate limit"},
        {"anthropic 500", "anthropic", 500, "application/json", provider_error("Internal error"),
         "Claude 500 Internal Server Error: Internal error"},
        {"openai 429", "openai", 429, "application/json", provider_error("Rate limit reached"),
         "OpenAI 429 Too Many Requests: Rate limit reached"},
        {"openai 500", "openai", 500, "application/json", provider_error("The server had an error"),
         "OpenAI 500 Internal Server Error: The server had an error"},
        {"openai 503 with no message", "openai", 503, "application/json", "{}",
         "OpenAI 503 Service Unavailable: unknown error"},
        {"openai error member that is no object", "openai", 400, "application/json",
         R"({"error":"bad"})", "OpenAI 400 Bad Request: unknown error"},
        {"openai message that is no text", "openai", 404, "application/json",
         R"({"error":{"message":42}})", "OpenAI 404 Not Found: unknown error"},
        {"anthropic answer of one thinking block", "anthropic", 200, "application/json",
         R"({"content":[{"type":"thinking","thinking":"..."}],"stop_reason":"max_tokens",)"
         R"("usage":{"input_tokens":10,"output_tokens":16000}})",
         "Claude returned an empty answer (stop_reason: max_tokens, blocks: [thinking], output "
         "tokens: 16000)"},
        {"anthropic answer of white space, with stop details", "anthropic", 200, "application/json",
         R"({"content":[{"type":"thinking"},{"type":"text","text":" \n\t "},{"text":""}],)"
         R"("stop_reason":"refusal","stop_details":{"type":"refusal","category":"cyber"},)"
         R"("usage":{"output_tokens":3}})",
         "Claude returned an empty answer (stop_reason: refusal, blocks: [thinking,text], output "
         "tokens: 3), details: {\"category\":\"cyber\",\"type\":\"refusal\"}"},
        {"anthropic answer without anything", "anthropic", 200, "application/json", "{}",
         "Claude returned an empty answer (stop_reason: ?, blocks: [], output tokens: null)"},
        {"anthropic answer with members of the wrong kinds", "anthropic", 200, "application/json",
         R"({"content":"text","stop_reason":1,"usage":{"output_tokens":null},"stop_details":"x"})",
         "Claude returned an empty answer (stop_reason: ?, blocks: [], output tokens: null)"},
        {"an HTML error page", "anthropic", 502, "text/html", html, html_error},
        {"an HTML page with status 200", "openai", 200, "text/html", html, html_error},
        {"an empty body", "openai", 500, "application/json", "",
         "error decoding response body: parse error at line 1, column 1: syntax error while "
         "parsing value - unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const auto& c : cases) {
        std::string path =
            std::string(c.provider) == "anthropic" ? "/v1/messages" : "/v1/chat/completions";
        fake.on("POST", path, [&](const RecordedRequest&) {
            return FakeAnswer{c.status, {{"Content-Type", c.content_type}}, c.body, {}};
        });
        size_t before = fake.requests().size();
        EXPECT_EQ(error_of(chat(config(c.provider, fresh_model("error")))), c.expected) << c.name;
        EXPECT_EQ(fake.requests().size(), before + 1) << c.name << ": one request, no retry";
    }
}

// ---- refusals of a temperature ----

FakeAnswer refuse_temperature_when_sent(const RecordedRequest& request) {
    if (body_of(request).contains("temperature"))
        return FakeAnswer{400,
                          {},
                          provider_error("Unsupported parameter: 'temperature' is not "
                                         "supported with this model."),
                          {}};
    return FakeAnswer{200, {}, openai_ok("without temperature"), {}};
}

TEST_F(ChatTest, ATemperatureRefusalResendsOnceAndLaterCallsOmitItFromTheStart) {
    fake.on("POST", "/v1/chat/completions", refuse_temperature_when_sent);
    auto c = config("openai", fresh_model("o-temperature"));
    EXPECT_EQ(error_of(chat(c)), "<ok> without temperature");
    auto first = fake.requests();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(body_of(first[0])["temperature"], 0.7);
    EXPECT_FALSE(body_of(first[1]).contains("temperature"));
    EXPECT_TRUE(model_rejects_temperature(c.model));

    EXPECT_EQ(error_of(chat(c, ChatMode::JsonObject)), "<ok> without temperature");
    auto later = fake.requests();
    ASSERT_EQ(later.size(), 3u);
    EXPECT_FALSE(body_of(later[2]).contains("temperature"));
}

TEST_F(ChatTest, ATemperatureRefusalIsRememberedEvenWhenTheResendFailsOtherwise) {
    fake.on("POST", "/v1/messages",
            FakeAnswer{400, {}, provider_error("temperature: not allowed for this model"), {}});
    fake.on("POST", "/v1/messages", FakeAnswer{500, {}, provider_error("Internal error"), {}});
    auto c = config("anthropic", fresh_model("claude-temperature"));
    EXPECT_EQ(error_of(chat(c)), "Claude 500 Internal Server Error: Internal error");
    EXPECT_EQ(fake.requests().size(), 2u);
    EXPECT_TRUE(model_rejects_temperature(c.model));
}

TEST_F(ChatTest, ATemperatureRefusalWithoutATemperatureSentIsTheCallersError) {
    fake.on("POST", "/v1/chat/completions",
            FakeAnswer{400, {}, provider_error("temperature is not supported"), {}});
    auto c = config("openai", fresh_model("o-known"));
    remember_no_temperature(c.model);
    EXPECT_EQ(error_of(chat(c)), "OpenAI 400 Bad Request: temperature is not supported");
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(ChatTest, AServerErrorMentioningTemperatureWithoutA400IsNoRefusal) {
    fake.on("POST", "/v1/chat/completions",
            FakeAnswer{500, {}, provider_error("temperature sensor overheated"), {}});
    auto c = config("openai", fresh_model("o-500"));
    EXPECT_EQ(error_of(chat(c)), "OpenAI 500 Internal Server Error: temperature sensor overheated");
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_FALSE(model_rejects_temperature(c.model));
}

// ---- refusals of a thinking setting ----

std::string thinking_type_of(const RecordedRequest& request) {
    return body_of(request)["thinking"]["type"].get<std::string>();
}

std::string demand(const std::string& type) {
    return provider_error("messages: thinking: {\"type\": \"" + type +
                          "\"} is required for this model");
}

std::vector<std::string> sent_types(const FakeServer& fake) {
    std::vector<std::string> types;
    for (const auto& r : fake.requests()) types.push_back(thinking_type_of(r));
    return types;
}

TEST_F(ChatTest, LearnsTheDemandedThinkingTypeAndUsesItFromTheStartLater) {
    fake.on("POST", "/v1/messages", [](const RecordedRequest& request) {
        if (thinking_type_of(request) != "enabled")
            return FakeAnswer{400, {}, demand("enabled"), {}};
        return FakeAnswer{200, {}, anthropic_ok("thought"), {}};
    });
    auto c = config("anthropic", fresh_model("claude-thinking"));
    EXPECT_EQ(error_of(chat(c)), "<ok> thought");
    EXPECT_EQ(sent_types(fake), (std::vector<std::string>{"disabled", "enabled"}));
    EXPECT_EQ(error_of(chat(c)), "<ok> thought");
    EXPECT_EQ(sent_types(fake), (std::vector<std::string>{"disabled", "enabled", "enabled"}));
}

TEST_F(ChatTest, ARefusalNamingTheStoredTypeAgainIsResentTwiceThenFails) {
    fake.on("POST", "/v1/messages", FakeAnswer{400, {}, demand("enabled"), {}});
    auto c = config("anthropic", fresh_model("claude-stubborn"));
    EXPECT_EQ(error_of(chat(c)),
              "Claude 400 Bad Request: messages: thinking: {\"type\": \"enabled\"} is required for "
              "this model");
    EXPECT_EQ(sent_types(fake),
              (std::vector<std::string>{"disabled", "enabled", "enabled", "enabled"}));
    // The two retries are counted per call: the next call gets its own two.
    EXPECT_FALSE(chat(c).ok());
    EXPECT_EQ(fake.requests().size(), 7u);
}

TEST_F(ChatTest, AlternatingThinkingDemandsStopAtEightSends) {
    fake.on("POST", "/v1/messages", [](const RecordedRequest& request) {
        return FakeAnswer{
            400, {}, demand(thinking_type_of(request) == "enabled" ? "adaptive" : "enabled"), {}};
    });
    auto c = config("anthropic", fresh_model("claude-alternating"));
    EXPECT_EQ(error_of(chat(c)),
              "Claude 400 Bad Request: messages: thinking: {\"type\": \"adaptive\"} is required "
              "for this model");
    EXPECT_EQ(sent_types(fake),
              (std::vector<std::string>{"disabled", "enabled", "adaptive", "enabled", "adaptive",
                                        "enabled", "adaptive", "enabled"}));
}

TEST_F(ChatTest, ARefusalNamingTemperatureAndThinkingDropsTheTemperatureFirst) {
    fake.on("POST", "/v1/messages",
            FakeAnswer{400,
                       {},
                       provider_error("temperature may not be set when thinking: {\"type\": "
                                      "\"enabled\"}"),
                       {}});
    fake.on("POST", "/v1/messages", FakeAnswer{200, {}, anthropic_ok("both"), {}});
    auto c = config("anthropic", fresh_model("claude-both"));
    EXPECT_EQ(error_of(chat(c)), "<ok> both");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(body_of(requests[0]).contains("temperature"));
    EXPECT_FALSE(body_of(requests[1]).contains("temperature"));
    EXPECT_EQ(thinking_type_of(requests[1]), "disabled");
    EXPECT_EQ(thinking_for_model(c.model)["type"], "disabled");
}

TEST_F(ChatTest, OpenAiRequestsCarryNoThinkingButItsRefusalsStillTeach) {
    fake.on("POST", "/v1/chat/completions", FakeAnswer{400, {}, demand("enabled"), {}});
    auto c = config("openai", fresh_model("o-thinking"));
    remember_no_temperature(c.model);
    EXPECT_FALSE(chat(c).ok());
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests) EXPECT_FALSE(body_of(r).contains("thinking"));
}

// ---- transport, keys and what error texts may show ----

TEST_F(ChatTest, ARequestThatOutlivesItsTimeOutFailsWithTheClientsText) {
    fake.on("POST", "/v1/chat/completions", FakeAnswer{200, {}, openai_ok(), 10s});
    client.request_timeout = 1s;
    EXPECT_EQ(error_of(chat(config("openai", fresh_model("slow")))), "operation timed out");
    EXPECT_EQ(fake.requests().size(), 1u);
}

// A streamed Anthropic answer of exactly `size` bytes whose text is "x" repeated: the fake never
// holds it whole.
constexpr std::string_view k_answer_head = R"({"content":[{"type":"text","text":")";
constexpr std::string_view k_answer_tail = R"("}]})";

StreamedAnswer anthropic_answer_of_size(size_t size) {
    const std::string head(k_answer_head);
    const std::string tail(k_answer_tail);
    return StreamedAnswer{200, {}, size, [=](size_t offset) {
                              if (offset < head.size()) return head.substr(offset);
                              if (offset >= size - tail.size())
                                  return tail.substr(offset - (size - tail.size()));
                              return std::string(
                                  std::min<size_t>(1 << 16, size - tail.size() - offset), 'x');
                          }};
}

TEST_F(ChatTest, AnAnswerPastThirtyTwoMebibytesFailsWithTheCapsText) {
    constexpr size_t k_cap = 32 * 1024 * 1024;
    const std::string too_large = "The answer of 127.0.0.1 is larger than 32 MiB.";
    struct Case {
        const char* what;
        const char* provider;
        std::function<void(FakeServer&, const char* path)> script;
        std::string result; // the error, or "<ok> " and the answer's length
    };
    const std::vector<Case> cases = {
        {"anthropic, exactly at the cap", "anthropic",
         [&](FakeServer& f, const char* path) {
             f.stream("POST", path, anthropic_answer_of_size(k_cap));
         },
         "<ok> " + std::to_string(k_cap - k_answer_head.size() - k_answer_tail.size())},
        {"anthropic, one byte over", "anthropic",
         [&](FakeServer& f, const char* path) {
             f.stream("POST", path, anthropic_answer_of_size(k_cap + 1));
         },
         too_large},
        {"openai, a gigabyte", "openai",
         [](FakeServer& f, const char* path) {
             f.stream("POST", path, StreamedAnswer{200, {}, size_t{1} << 30, [](size_t) {
                                                       return std::string(1 << 16, ' ');
                                                   }});
         },
         too_large},
        {"anthropic, a gzip bomb", "anthropic",
         [](FakeServer& f, const char* path) {
             f.on(
                 "POST", path,
                 FakeAnswer{200, {{"Content-Encoding", "gzip"}}, gzip_zeros(64 * 1024 * 1024), {}});
         },
         too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool anthropic = std::string_view(c.provider) == "anthropic";
        const char* path = anthropic ? "/v1/messages" : "/v1/chat/completions";
        c.script(fake, path);
        const size_t before = fake.requests().size();
        auto r = chat(config(c.provider, fresh_model("huge")));
        EXPECT_EQ(r.ok() ? "<ok> " + std::to_string(r->size()) : r.error(), c.result);
        EXPECT_EQ(fake.requests().size(), before + 1); // nothing is resent
    }
}

TEST_F(ChatTest, ARefusedConnectionNamesNeitherTheAddressNorTheKey) {
    std::string closed;
    {
        FakeServer gone;
        closed = gone.base_url();
    }
    set("openai_api_key", "sk-secret-key");
    set("openai_base_url", closed);
    auto r = chat(resolve("openai"));
    EXPECT_EQ(error_of(r), "error sending request: connection refused");
}

TEST_F(ChatTest, AKeyWithALineBreakOrNulIsRefusedBeforeSending) {
    const std::vector<std::string> keys = {"sk-abc\n", "sk-abc\r\nX-Injected: 1", "\rsk",
                                           std::string("sk-\0abc", 7)};
    for (const char* provider : {"anthropic", "openai"}) {
        for (const auto& key : keys) {
            ProviderConfig c{provider, key, fresh_model("key"), fake.base_url()};
            EXPECT_EQ(error_of(chat(c)), "The API key contains a line break or control character. "
                                         "Paste it again in Settings.")
                << provider;
        }
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ChatTest, AProviderMessageQuotingTheKeyOrTheAddressHasThemHidden) {
    ProviderConfig c{"openai", "sk-live-0123456789", fresh_model("leak"), fake.base_url()};
    const std::string url = fake.base_url() + "/v1/chat/completions";
    fake.on("POST", "/v1/chat/completions",
            FakeAnswer{401,
                       {},
                       provider_error("Incorrect API key provided: sk-live-0123456789 for " + url +
                                      ". You can find your API key at "
                                      "https://platform.openai.com/account/api-keys."),
                       {}});
    EXPECT_EQ(error_of(chat(c)),
              "OpenAI 401 Unauthorized: Incorrect API key provided: *** for ***. You can find "
              "your API key at https://platform.openai.com/account/api-keys.");
}

} // namespace
} // namespace qv::testing
