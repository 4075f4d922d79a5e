// The key-test and model-list commands, called through the command table as the bridge calls
// them, with local fakes as the providers.

#include "commands/ai_commands.h"

#include "fakes/command_calls.h"
#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "store/settings.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

class AiCommandsTest : public StoreTest {
protected:
    AiCommandsTest() {
        register_ai_commands(table);
        states.manage<Db>(db);
    }
    RowReply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }
    // The key the provider received in the last request.
    std::optional<std::string> last_header(const std::string& name) {
        const auto requests = fake.requests();
        if (requests.empty()) return std::nullopt;
        return requests.back().header(name);
    }

    FakeServer fake;
    ScopedEnv pixabay{"QUORVANE_PIXABAY_BASE", fake.base_url()};
    ScopedEnv serper{"QUORVANE_SERPER_BASE", fake.base_url()};
    CommandTable table;
    StateRegistry states;
    const std::string marker{k_saved_secret};
};

// The wizard and Settings show a saved key as the marker; testing or listing with it must use
// the saved key and never send the marker itself.
TEST_F(AiCommandsTest, TheMarkerStandsForTheSavedKeyOfThatSetting) {
    ASSERT_TRUE(save_settings(*db, {{"serper_api_key", "sk-serper-saved"},
                                    {"openai_api_key", "sk-openai-saved"},
                                    {"image_api_key", "sk-image-saved"},
                                    {"anthropic_api_key", "sk-ant-saved"},
                                    {"openai_base_url", fake.base_url()},
                                    {"anthropic_base_url", fake.base_url()}})
                    .ok());
    fake.on("POST", "/search", FakeAnswer{200, {}, "{}", {}});
    fake.on("GET", "/v1/models", FakeAnswer{200, {}, R"({"data":[{"id":"gpt-4o"}]})", {}});

    struct Case {
        const char* what;
        std::string command;
        Json args;
        std::string header;
        std::optional<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"serper, the marker",
         "test_api_key",
         {{"provider", "serper"}, {"apiKey", marker}},
         "X-API-KEY",
         "sk-serper-saved"},
        {"serper, a typed key",
         "test_api_key",
         {{"provider", "serper"}, {"apiKey", "sk-typed"}},
         "X-API-KEY",
         "sk-typed"},
        {"openai models, the marker",
         "list_models",
         {{"provider", "openai"}, {"apiKey", marker}},
         "Authorization",
         "Bearer sk-openai-saved"},
        {"the picture key's marker",
         "list_models",
         {{"provider", "openai"}, {"apiKey", marker}, {"keySetting", "image_api_key"}},
         "Authorization",
         "Bearer sk-image-saved"},
        {"a key of another provider is never named",
         "list_models",
         {{"provider", "openai"}, {"apiKey", marker}, {"keySetting", "anthropic_api_key"}},
         "Authorization",
         "Bearer sk-openai-saved"},
        {"anthropic models, the marker",
         "list_models",
         {{"provider", "anthropic"}, {"apiKey", marker}},
         "x-api-key",
         "sk-ant-saved"},
        {"a typed model key",
         "list_models",
         {{"provider", "openai"}, {"apiKey", "sk-new"}},
         "Authorization",
         "Bearer sk-new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowReply r = call(c.command, c.args);
        EXPECT_TRUE(r.ok) << r.text;
        EXPECT_EQ(last_header(c.header), c.sent);
    }
    for (const auto& request : fake.requests())
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ(value.find(marker), std::string::npos) << name;
}

TEST_F(AiCommandsTest, TheMarkerWithoutASavedKeyIsNoKey) {
    RowReply r = call("test_api_key", {{"provider", "pixabay"}, {"apiKey", marker}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Enter a key first");
    r = call("list_models", {{"provider", "openai"}, {"apiKey", marker}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Enter an API key first");
    EXPECT_TRUE(fake.requests().empty());
}

} // namespace
} // namespace qv::testing
