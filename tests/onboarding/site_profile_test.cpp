// The site profile drafted by a model from the set-up questionnaire, and the connection help,
// through the program's command rows against a fake Anthropic endpoint.

#include "onboarding/connect_help.h"
#include "onboarding/site_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/command_calls.h"
#include "fakes/fake_server.h"
#include "fakes/scoped_env.h"
#include "onboarding/fake_sites.h"
#include "shell/app.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

constexpr const char* k_model_path = "/v1/messages";

FakeAnswer model_says(const std::string& text) {
    return FakeAnswer{200, {}, Json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump(), {}};
}

class OnboardingModel : public StoreTest {
protected:
    OnboardingModel() {
        register_program_commands(table, [](const std::string&) { return Ok(); });
        states.manage<Db>(db);
        states.manage<CoreServices>(services);
        auto held = db->lock();
        EXPECT_TRUE(set_setting(held, "anthropic_api_key", "sk-ant-test").ok());
        EXPECT_TRUE(set_setting(held, "anthropic_base_url", model.base_url()).ok());
    }
    RowReply call(const std::string& name, const Json& args) {
        return call_row(table, name, args, app, states);
    }
    Json value(const std::string& name, const Json& args) {
        RowReply reply = call(name, args);
        EXPECT_TRUE(reply.ok) << name << ": " << reply.text;
        return reply.ok ? Json::parse(reply.text) : Json();
    }
    void model_answers(const Json& object) {
        model.on("POST", k_model_path, model_says(object.dump()));
    }
    // The system and user prompt of the last model request.
    std::pair<std::string, std::string> last_prompt() const {
        auto requests = model.requests();
        if (requests.empty()) return {};
        const Json body = Json::parse(requests.back().body);
        return {body.at("system").get<std::string>(),
                body.at("messages").at(0).at("content").get<std::string>()};
    }
    double last_temperature() const {
        return Json::parse(model.requests().back().body).value("temperature", -1.0);
    }

    FakeServer model;
    ScopedEnv anthropic_base{"QUORVANE_ANTHROPIC_BASE", model.base_url()};
    ScopedEnv openai_base{"QUORVANE_OPENAI_BASE", model.base_url()};
    CommandTable table;
    StateRegistry states;
};

const Json k_site = {{"name", "Bean Shop"}, {"domain", "beans.test"}, {"language", "nl"}};

TEST(ParseSiteProfile, LimitsAndDefaults) {
    const Json profile = parse_site_profile(Json::parse(R"({
        "summary": 5,
        "tone_of_voice": {"formality": "Formal", "audience_type": "  cooks  ",
                          "tone_descriptors": [" warm ", "", 3, "calm"]},
        "search_intents": ["news", "comparison", "comparison", "how-to", "practical"],
        "cluster_size": {"min_articles": 2, "max_articles": 1},
        "min_posts_per_day": 3, "max_posts_per_day": 1,
        "total_posts_target": "250",
        "review_mode": "Autopilot",
        "categories": [{"name": "  "}, {"name": " Beans ", "description": 4},
                       {"name": "Gear", "description": "Grinders"}]
    })"));
    EXPECT_EQ(profile, Json::parse(R"({
        "categories": [{"description": "", "name": "Beans"},
                       {"description": "Grinders", "name": "Gear"}],
        "cluster_size": {"max_articles": 3, "min_articles": 3},
        "extra_instructions": "",
        "max_posts_per_day": 3, "min_posts_per_day": 3,
        "review_mode": "smart",
        "search_intents": ["comparison", "comparison"],
        "summary": "",
        "tone_of_voice": {"audience_type": "  cooks  ", "forbidden_words": [],
                          "formality": "neutral", "preferred_vocabulary": [],
                          "tone_descriptors": ["warm", "calm"], "writing_style": ""},
        "total_posts_target": 100
    })"));

    struct Case {
        std::string answer;
        int64_t min_articles, max_articles, min_posts, max_posts, total;
    };
    const std::vector<Case> cases = {
        {R"({})", 8, 14, 1, 1, 100},
        {R"({"cluster_size": {"min_articles": 20, "max_articles": 10}})", 20, 20, 1, 1, 100},
        {R"({"cluster_size": {"min_articles": 7.0}, "max_posts_per_day": 9})", 8, 14, 1, 5, 100},
        {R"({"cluster_size": {"min_articles": 60}, "min_posts_per_day": 2})", 50, 50, 2, 2, 100},
        {R"({"total_posts_target": 0})", 8, 14, 1, 1, 10},
        {R"({"total_posts_target": 50000})", 8, 14, 1, 1, 10000},
        {R"({"cluster_size": 5, "tone_of_voice": []})", 8, 14, 1, 1, 100},
    };
    for (const Case& c : cases) {
        const Json p = parse_site_profile(Json::parse(c.answer));
        EXPECT_EQ(p["cluster_size"]["min_articles"], c.min_articles) << c.answer;
        EXPECT_EQ(p["cluster_size"]["max_articles"], c.max_articles) << c.answer;
        EXPECT_EQ(p["min_posts_per_day"], c.min_posts) << c.answer;
        EXPECT_EQ(p["max_posts_per_day"], c.max_posts) << c.answer;
        EXPECT_EQ(p["total_posts_target"], c.total) << c.answer;
    }

    Json many = Json::array();
    for (int i = 0; i < 13; ++i) many.push_back({{"name", "C" + std::to_string(i)}});
    const Json twelve = parse_site_profile(
        Json{{"categories", many}, {"search_intents", {"x"}}, {"summary", std::string(700, 'a')}});
    EXPECT_EQ(twelve["categories"].size(), 12u);
    EXPECT_EQ(twelve["categories"].back()["name"], "C11");
    EXPECT_EQ(twelve["search_intents"], Json({"informational", "practical"}));
    EXPECT_EQ(twelve["summary"].get<std::string>().size(), 600u);
}

TEST_F(OnboardingModel, PrefillKeepsPositionsAndAlwaysAnswersEight) {
    model_answers({{"answers", {"About beans", 2, "Sales"}}});
    Json args = k_site;
    args["scan"] = "\n--- https://beans.test ---\nBeans\n\nWe roast.";
    EXPECT_EQ(value("site_setup_prefill", args),
              Json({"About beans", "", "Sales", "", "", "", "", ""}));
    const auto [system, user] = last_prompt();
    EXPECT_TRUE(system.starts_with("You help a website owner set up an AI article writer. You "
                                   "summarise what a website is about. Respond with JSON only."))
        << system;
    EXPECT_EQ(user,
              "Website: Bean Shop (beans.test). Content language: Dutch.\n\nTEXT OF THE "
              "WEBSITE:\n\n--- https://beans.test ---\nBeans\n\nWe roast.\n\nAnswer these "
              "questions as the owner of this website would, based ONLY on the text above. Keep "
              "each answer to 1-3 sentences, written in Dutch. If the text gives no information "
              "for a question, answer with an empty string.\n1. What is this website about? (the "
              "subject, what you offer or sell)\n2. Who are your readers or customers?\n3. What "
              "should the articles achieve? (traffic, sales, authority)\n4. How should the "
              "articles sound? (tone, formal or informal)\n5. Words or phrases to always use, and "
              "words never to use\n6. Rules or facts the writer must respect (prices, claims, "
              "brand rules)\n7. Which topics or categories do you write about?\n8. How many "
              "articles per week, and how involved do you want to be? (check every article, only "
              "the weak ones, or let the AI publish)\n\nReturn JSON: {\"answers\": [\"...\", ... 8 "
              "items in the same order]}");
    EXPECT_DOUBLE_EQ(last_temperature(), 0.3);

    Json ten = Json::array();
    for (int i = 0; i < 10; ++i) ten.push_back("a" + std::to_string(i));
    model_answers({{"answers", ten}});
    EXPECT_EQ(value("site_setup_prefill", args).size(), 8u);
    EXPECT_EQ(value("site_setup_prefill", args).back(), "a7");
    model_answers({{"answers", "not a list"}});
    EXPECT_EQ(value("site_setup_prefill", args), Json(std::vector<std::string>(8, "")));
}

TEST_F(OnboardingModel, GeneratePairsTheAnswersAndParsesTheProfile) {
    model_answers({{"summary", "A roastery."},
                   {"cluster_size", {{"min_articles", 2}, {"max_articles", 1}}},
                   {"min_posts_per_day", 2}});
    Json args = k_site;
    args["language"] = "";
    args["answers"] = {"", "  ", " beans "};
    const Json profile = value("site_setup_generate", args);
    EXPECT_EQ(profile["summary"], "A roastery.");
    EXPECT_EQ(profile["cluster_size"], (Json{{"max_articles", 3}, {"min_articles", 3}}));
    EXPECT_EQ(profile["max_posts_per_day"], 2);
    const auto [system, user] = last_prompt();
    EXPECT_TRUE(system.starts_with("You configure an AI article writer for a website."));
    EXPECT_TRUE(user.starts_with(
        "Website: Bean Shop (beans.test). Articles are written in .\n\nOWNER'S ANSWERS:\nQ: What "
        "is this website about? (the subject, what you offer or sell)\nA: (no answer)\n\nQ: Who "
        "are your readers or customers?\nA: (no answer)\n\nQ: What should the articles achieve? "
        "(traffic, sales, authority)\nA: beans\n\nReturn a JSON object with exactly these "
        "keys:\n{\n"))
        << user;
    EXPECT_NE(user.find("\n  \"review_mode\": \"draft (owner checks every article) | smart (only "
                        "weak articles are checked) | autopilot (AI publishes everything)\",\n"),
              std::string::npos);
    EXPECT_NE(user.find("\"tone_descriptors\": [\"up to 6 adjectives in \"]"), std::string::npos);
    EXPECT_DOUBLE_EQ(last_temperature(), 0.4);

    // Nine answers, only the ninth filled in: the check passes, the prompt has eight empty pairs.
    args["answers"] = {"", "", "", "", "", "", "", "", "late"};
    value("site_setup_generate", args);
    const std::string nine = last_prompt().second;
    size_t pairs = 0;
    for (size_t at = nine.find("A: (no answer)"); at != std::string::npos;
         at = nine.find("A: (no answer)", at + 1))
        ++pairs;
    EXPECT_EQ(pairs, 8u);
    EXPECT_EQ(nine.find("late"), std::string::npos);

    const size_t sent = model.requests().size();
    args["answers"] = {" ", ""};
    EXPECT_EQ(call("site_setup_generate", args).text, "Answer at least one question");
    EXPECT_EQ(model.requests().size(), sent);
}

TEST_F(OnboardingModel, HelpQuotesThePlatformsFactsInTheAsksLanguage) {
    model.on("POST", k_model_path, model_says("1. Check the secret."));
    const Json args = {{"platform", "laravel"},
                       {"webhookUrl", "https://a.test/quorvane/ingest"},
                       {"error", "401 wrong"},
                       {"domain", "a.test"},
                       {"language", "es"}};
    EXPECT_EQ(value("connect_help", args), "1. Check the secret.");
    const auto [system, user] = last_prompt();
    EXPECT_EQ(system, "You are a friendly support engineer who helps people connect their "
                      "website. Be concrete and short.");
    EXPECT_EQ(user, "A user tried to connect their website to Quorvane Desktop and the connection "
                    "test failed.\nDomain: a.test\nPlatform: laravel\nAddress used: "
                    "https://a.test/quorvane/ingest\nError shown: 401 wrong\n\nFacts about the "
                    "integration:\n" +
                        std::string(connection_facts("laravel")) +
                        "\n\nExplain in Spanish, in plain language for a non-technical person, "
                        "what most likely went wrong and give 2-4 numbered steps to fix it. "
                        "Maximum 120 words. No preamble.");

    Json blank = args;
    blank["language"] = "  ";
    blank["platform"] = "Shopify"; // compared exactly: WordPress facts
    value("connect_help", blank);
    const std::string wordpress = last_prompt().second;
    EXPECT_NE(wordpress.find("Explain in English,"), std::string::npos);
    EXPECT_NE(wordpress.find("The site is WordPress with the Quorvane plugin"), std::string::npos);
    EXPECT_TRUE(connection_facts("shopify").starts_with("The site is a Shopify store."));
    EXPECT_NE(connection_facts("laravel").find("POST {domain}/quorvane/ingest"), std::string::npos);

    // An owner's own endpoint gets facts about endpoints, not about WordPress; the WordPress facts
    // name the address that works with Plain permalinks and one in a subfolder.
    Json own = args;
    own["platform"] = "custom";
    value("connect_help", own);
    const std::string custom = last_prompt().second;
    EXPECT_EQ(custom.find("WordPress with the Quorvane plugin"), std::string::npos);
    EXPECT_NE(custom.find("the owner's own HTTP endpoint"), std::string::npos);
    EXPECT_NE(custom.find("HMAC-SHA256 of the exact body"), std::string::npos);
    EXPECT_NE(wordpress.find("index.php?rest_route=/quorvane/v1/article"), std::string::npos);
    EXPECT_NE(wordpress.find("https://host/blog/wp-json/quorvane/v1/article"), std::string::npos);
}

TEST_F(OnboardingModel, WithoutAKeyEveryModelCommandFailsBeforeAnythingElse) {
    {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, "anthropic_api_key", "").ok());
    }
    Json generate = k_site;
    generate["answers"] = Json::array(); // would fail the answers check, but the key comes first
    Json prefill = k_site;
    prefill["scan"] = "text";
    const Json help = {{"platform", "wordpress"},
                       {"webhookUrl", ""},
                       {"error", "x"},
                       {"domain", "a.test"},
                       {"language", "en"}};
    EXPECT_EQ(call("site_setup_generate", generate).text, "Anthropic API key missing (Settings)");
    EXPECT_EQ(call("site_setup_prefill", prefill).text, "Anthropic API key missing (Settings)");
    EXPECT_EQ(call("connect_help", help).text, "Anthropic API key missing (Settings)");
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(OnboardingModel, TheProbeRowsAnswerThroughTheDispatcher) {
    FakeSites sites{{"beans.test"}};
    sites.page("beans.test", "/",
               {200, "<title>Beans</title><p>wp-content " + std::string(100, 'b') + "</p>"});
    EXPECT_EQ(value("check_domain", {{"domain", "beans.test"}})["reachable"], true);
    EXPECT_EQ(value("detect_platform", {{"domain", "beans.test"}})["platform"], "wordpress");
    EXPECT_TRUE(value("site_scan_website", {{"domain", "beans.test"}})
                    .get<std::string>()
                    .starts_with("\n--- https://beans.test ---\nBeans\n\nBeans wp-content"));
    EXPECT_EQ(call("check_domain", {{"domain", " "}}).text, "Fill in the domain");
    EXPECT_FALSE(call("check_domain", Json::object()).ok);
}

} // namespace
} // namespace qv::testing
