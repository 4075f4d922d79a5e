// The topic form's autofill through the bridge: a background command whose answer, the model's
// JSON object as it wrote it, reaches the page on its event stream; and its refusals. Nothing is
// stored either way.

#include "fakes/page_events.h"
#include "planning/fake_model.h"
#include "planning_commands_fixture.h"

namespace qv::testing {
namespace {

class TopicAutofill : public PlanningCommands {
protected:
    void SetUp() override {
        PlanningCommands::SetUp();
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, "anthropic_api_key", "sk-ant-test").ok());
        ASSERT_TRUE(set_setting(held, "anthropic_base_url", model.base_url()).ok());
    }
    // Everything autofill could have written to.
    std::string snapshot() {
        return Json::array({rows("SELECT * FROM sites ORDER BY id"),
                            rows("SELECT * FROM topics ORDER BY id"),
                            rows("SELECT * FROM settings ORDER BY key")})
            .dump();
    }

    FakeServer model;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", model.base_url()};
};

TEST_F(TopicAutofill, TheModelsObjectArrivesUnchangedOnThePagesEventStream) {
    const int64_t site = sql("INSERT INTO sites (name, domain, language) VALUES "
                             "('Kaffeehaus', '', 'de')");
    // No cluster ideas and no size: passed on as the model wrote it, with its extra member.
    const Json proposal = Json::parse(R"({"description": "Alles über Kaffee.",
        "keywords": ["kaffee mahlen", "espresso"], "confidence": 0.8})");
    model.on("POST", k_model_path, model_says("Here you go:\n" + proposal.dump()));
    const std::string before = snapshot();

    PageEvents page(bridge.port(), bridge.token(), "topics-page");
    ASSERT_TRUE(page.connected());
    httplib::Client client("127.0.0.1", bridge.port());
    auto res = client.Post(
        "/api/invoke/autofill_topic",
        {{"Authorization", "Bearer " + bridge.token()}, {"X-Quorvane-Stream", "topics-page"}},
        Json{{"siteId", site}, {"name", "  Kaffee "}}.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
    const std::string call_id = Json::parse(res->body).at("id").get<std::string>();

    ASSERT_TRUE(page.wait_until([](const std::vector<PageEvent>& events) {
        for (const auto& [name, data] : events)
            if (name == "answer") return true;
        return false;
    }));
    Json answer;
    for (const auto& [name, data] : page.events())
        if (name == "answer") answer = Json::parse(data);
    EXPECT_EQ(answer, (Json{{"id", call_id}, {"ok", true}, {"value", proposal}}));

    const auto calls = model_calls(model);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].system.find("for a German-language website"), std::string::npos);
    // The name as typed, and the site's empty domain as empty brackets.
    EXPECT_NE(calls[0].user.find("Topic name: \"  Kaffee \"\nWebsite: Kaffeehaus ()\n"
                                 "Output language: German\n"),
              std::string::npos)
        << calls[0].user;
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(app.event_count(), 0u) << "autofill announces no change";
}

TEST_F(TopicAutofill, RefusalsAreAnsweredAndNothingChanges) {
    const int64_t site = add_site("Blog", "blog.example");
    struct Case {
        std::string what;
        Json args;
        FakeAnswer model_answer;
        std::string error; // empty: the argument reader's error
        bool asks_model;
    };
    const std::vector<Case> cases = {
        {"no such site",
         {{"siteId", 999}, {"name", "Tea"}},
         model_says("{}"),
         "Site not found",
         false},
        {"no name", {{"siteId", site}}, model_says("{}"), "", false},
        {"site id as text", {{"siteId", "1"}, {"name", "Tea"}}, model_says("{}"), "", false},
        {"service down",
         {{"siteId", site}, {"name", "Tea"}},
         model_fails(500),
         "Claude 500 Internal Server Error: down",
         true},
        {"no JSON",
         {{"siteId", site}, {"name", "Tea"}},
         model_says("I cannot."),
         "The model returned no JSON. It answered: \"I cannot.\"",
         true},
    };
    const std::string before = snapshot();
    for (const Case& c : cases) {
        FakeServer fake;
        {
            auto held = db->lock();
            ASSERT_TRUE(set_setting(held, "anthropic_base_url", fake.base_url()).ok());
        }
        fake.on("POST", k_model_path, c.model_answer);
        const std::string text = error("autofill_topic", c.args);
        if (c.error.empty()) {
            EXPECT_FALSE(text.empty()) << c.what;
        } else {
            EXPECT_EQ(text, c.error) << c.what;
        }
        EXPECT_EQ(!fake.requests().empty(), c.asks_model) << c.what;
    }
    {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, "anthropic_base_url", model.base_url()).ok());
    }
    EXPECT_EQ(snapshot(), before);

    sql("DELETE FROM settings WHERE key='anthropic_api_key'");
    EXPECT_EQ(error("autofill_topic", {{"siteId", site}, {"name", "Tea"}}),
              "Anthropic API key missing (Settings)");
    EXPECT_TRUE(model.requests().empty());
    EXPECT_EQ(app.event_count(), 0u);
}

} // namespace
} // namespace qv::testing
