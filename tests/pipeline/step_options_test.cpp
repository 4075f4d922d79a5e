/*
 * Checks the rules that turn a step's config and the site settings into decisions: whether a
 * failure stops the run, which provider and model a step uses, and which rule texts go into a
 * prompt. Most tests are tables of a config and its outcome, with wrongly typed values included,
 * since those fall back to a default instead of raising an error. The provider tests need the
 * database for stored keys and models; the others work on plain values.
 */
#include "pipeline/step_options.h"

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "platform/text.h"

namespace qv::testing {
namespace {

// Without a usable `on_error` the type decides: `write` and `rewrite` stop the run, the other
// types in the table let it go on.
TEST(StepOptions, OnErrorDecidesWhetherAFailureStopsTheRun) {
    struct Case {
        std::string type;
        Json config;
        bool stops;
    };
    // The setting counts just when it is exactly `stop` or `continue`. `Stop` on an images step is
    // ignored, so the run goes on, and `Continue` on a write step is ignored, so it stops. A
    // config that is null or a bare string also gives the default of the type.
    const std::vector<Case> cases = {
        {"seo_review", Json::object(), false},
        {"write", Json::object(), true},
        {"rewrite", nullptr, true},
        {"write", {{"on_error", "continue"}}, false},
        {"images", {{"on_error", "stop"}}, true},
        {"images", {{"on_error", "Stop"}}, false},
        {"write", {{"on_error", "Continue"}}, true},
        {"write", {{"on_error", true}}, true},
        {"custom_llm", "stop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.config.dump());
        // The values are given by position as id, type, label, enabled and config, so a change in
        // the field order of `Step` has to be followed here.
        EXPECT_EQ(step_stops_on_error(Step{"id", c.type, "", true, c.config}), c.stops);
    }
}

TEST(StepOptions, PostWriteStepsAreTheNineThatNeedAnArticle) {
    for (const char* type :
         {"images", "seo_review", "clean_html", "eeat_review", "final_polish", "validate_links",
          "resolve_sources", "tailored_rewrite", "ensure_product_blocks"})
        EXPECT_TRUE(is_post_write_step(type)) << type;
    // `Images` and the empty string show that the type is compared exactly. `write` and `rewrite`
    // belong here because they produce the article and do not need one.
    for (const char* type : {"research", "competitors", "product_research", "write", "rewrite",
                             "custom_llm", "http_request", "Images", ""})
        EXPECT_FALSE(is_post_write_step(type)) << type;
}

class StepProvider : public PipelineBridgeTest {
protected:
    // The lock is let go when this helper returns, which matters because the code under test locks
    // the same database. A failing ASSERT in here ends the helper, not the test that called it.
    void set(std::string_view key, std::string_view value) {
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    // The provider of the run itself. Its values differ from those stored in the settings, so each
    // field of a result shows where it came from.
    const ProviderConfig run{"anthropic", "run-key", "claude-run", "http://run.test"};
};

TEST_F(StepProvider, StepSettingsChooseTheProviderAndModel) {
    set("openai_api_key", "sk-openai");
    set("openai_base_url", "http://openai.test");
    set("openai_model", "gpt-set");
    set("anthropic_api_key", "settings-key");
    struct Case {
        Json config;
        ProviderConfig expected;
    };
    // Naming the run's own provider keeps its key: `anthropic` still gives `run-key`, not the
    // stored `settings-key`. Another provider takes key, model and address from the settings, and
    // a model in the config then wins over the stored one. An unknown name such as `other` is
    // handled as `openai`; empty or non-text values count as no choice.
    const std::vector<Case> cases = {
        {Json::object(), run},
        {{{"provider", ""}, {"model", ""}}, run},
        {{{"model", "claude-x"}}, {"anthropic", "run-key", "claude-x", "http://run.test"}},
        {{{"provider", "anthropic"}}, run},
        {{{"provider", "anthropic"}, {"model", "claude-y"}},
         {"anthropic", "run-key", "claude-y", "http://run.test"}},
        {{{"provider", "openai"}}, {"openai", "sk-openai", "gpt-set", "http://openai.test"}},
        {{{"provider", "openai"}, {"model", "gpt-4.1"}},
         {"openai", "sk-openai", "gpt-4.1", "http://openai.test"}},
        {{{"provider", "other"}}, {"openai", "sk-openai", "gpt-set", "http://openai.test"}},
        {{{"provider", 5}, {"model", nullptr}}, run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config.dump());
        auto got = step_llm_options(run, *db, c.config);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(got->provider, c.expected.provider);
        EXPECT_EQ(got->api_key, c.expected.api_key);
        EXPECT_EQ(got->model, c.expected.model);
        EXPECT_EQ(got->base_url, c.expected.base_url);
    }
}

// No keys are stored in this test. The run's own key must not be lent to a different provider, so
// the step fails with a message naming the provider that was asked for, in both directions.
TEST_F(StepProvider, AnotherProviderWithoutItsKeyFailsTheStep) {
    auto openai = step_llm_options(run, *db, {{"provider", "openai"}});
    ASSERT_FALSE(openai.ok());
    EXPECT_EQ(openai.error(), "OpenAI API key missing (Settings)");
    const ProviderConfig on_openai{"openai", "k", "gpt", std::nullopt};
    auto anthropic = step_llm_options(on_openai, *db, {{"provider", "anthropic"}});
    ASSERT_FALSE(anthropic.ok());
    EXPECT_EQ(anthropic.error(), "Anthropic API key missing (Settings)");
}

TEST_F(StepProvider, NoStepChoiceLeavesTheDatabaseAlone) {
    // Holding the lock on this thread would abort a second lock: the call must not take it.
    auto held = db->lock();
    // An empty provider is no choice, and `on_error` has no part in choosing one, so the run's
    // options come back unchanged.
    auto got = step_llm_options(run, *db, {{"provider", ""}, {"on_error", "stop"}});
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->model, "claude-run");
}

TEST(StepOptions, TheCompetitorRuleDependsOnTheSiteSetting) {
    // Counts code points, not bytes, so a character outside ASCII counts once.
    EXPECT_EQ(code_point_count(k_competitor_rule), 440u);
    EXPECT_TRUE(k_competitor_rule.starts_with("\nNO COMPETITOR LINKS. Never link to"));
    // The competitor rule starts with its own line break and is joined on directly, while the
    // additional rules need the blank line added here. With the rule left out that blank line must
    // remain.
    const std::string with_rule = std::string(k_quality_rules) + std::string(k_competitor_rule) +
                                  "\n\n" + std::string(k_additional_quality_rules);
    const std::string without_rule =
        std::string(k_quality_rules) + "\n\n" + std::string(k_additional_quality_rules);
    struct Case {
        Json settings;
        bool allowed;
    };
    // Only the boolean `true` lifts the rule. The text `true`, the number 1 and settings that are
    // not an object all keep it, so a wrongly typed setting ends on the strict side.
    const std::vector<Case> cases = {
        {{{"allow_competitor_sources", true}}, true},
        {{{"allow_competitor_sources", "true"}}, false},
        {{{"allow_competitor_sources", 1}}, false},
        {{{"allow_competitor_sources", false}}, false},
        {Json::object(), false},
        {nullptr, false},
        {Json::array({true}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.dump());
        EXPECT_EQ(competitor_rule_text(c.settings),
                  c.allowed ? "" : std::string(k_competitor_rule));
        EXPECT_EQ(competitor_rule_block(c.settings), c.allowed ? without_rule : with_rule);
    }
}

TEST(StepOptions, TheRuleTextsHoldTheirRulesInOrder) {
    const std::string rules(k_quality_rules);
    EXPECT_TRUE(rules.starts_with(
        "QUALITY RULES (apply to the whole article, they are checked in review):\n1. NUMBERS MUST "
        "ADD UP."));
    EXPECT_NE(rules.back(), '\n');
    // Each search starts where the last one hit, which turns a list of finds into a check of the
    // order. The lines follow the order of the text and not their numbers: 20 stands before 19.
    size_t at = 0;
    for (const char* line :
         {"\n2. HEADINGS DESCRIBE, THEY DO NOT NUMBER.", "\n3. ONE VOICE.",
          "\n4. VERIFIABLE FACTS ONLY.", "\n5. NO REPETITION.", "\n6. NO UNSUPPORTED CLAIMS",
          "\n7. Check grammar and idiom in the article language before you answer.\n",
          "\n8. NATURAL KEYWORD USE.", "\n9. ONE WARNING, FEW TIMES.",
          "\n10. ONE LINE ON THRESHOLDS.", "\n11. PRIMARY SOURCES.",
          "\n12. SOURCES MUST SUPPORT THE CLAIM, TITLES MUST BE ACCURATE.", "\n14. FRESH DATA.",
          "\n15. SOURCES ON THE SAME SUBJECT.", "\n16. NO INVENTED CASES.",
          "\n17. NO TEMPLATE TICS.", "\n18. ONE CORE MESSAGE, TWICE AT MOST.",
          "\n20. NO INVENTED OWN FIGURES.", "\n19. DO NOT DUPLICATE SIBLING ARTICLES."}) {
        size_t found = rules.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        // After a miss the old position is kept. Searching on from `npos` would make every
        // following line fail too and hide which one is missing.
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(rules.find("\n13."), std::string::npos);

    const std::string additional(k_additional_quality_rules);
    EXPECT_TRUE(additional.starts_with(
        "ADDITIONAL QUALITY RULES (these win over earlier instructions when they conflict; they "
        "apply in the article language):\n1. EXPERIENCE: REAL OR NOT."));
    at = 0;
    for (const char* line :
         {"\n2. AUTHOR AND SENDER.", "\n3. KEEP THE TITLE'S PROMISE.", "\n4. INTERNAL CONSISTENCY.",
          "\n5. ONE SEARCH GOAL (CANNIBALISATION).", "\n6. SOURCES.", "\n7. NO TEMPLATE LANGUAGE.",
          "\n8. IMAGES.", "\n9. SPELLING AND DETAILS.", "\n10. INTERNAL LINKS.",
          "\n11. FINAL CHECK.", "\nINTERNAL LINK AND SOURCE PLACEHOLDERS"}) {
        size_t found = additional.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        at = found == std::string::npos ? at : found;
    }
    // These may stand anywhere in the text, so they are searched from the start.
    for (const char* marker : {"[[PLACEHOLDER: real case/figures/screenshot about",
                               "[[CHECK: outdated figure]]", "[[IMAGE: what should be shown]]",
                               "\"final_check\"", "[INTERNAL_LINK: anchor | keyword]"})
        EXPECT_NE(additional.find(marker), std::string::npos) << marker;
    // The blocks put their own line breaks between the texts, so a line break at the end would add
    // an extra one.
    EXPECT_NE(additional.back(), '\n');
    // No single-brace placeholder may hide in a text that prompt templates are filled around.
    EXPECT_EQ(rules.find('{'), std::string::npos);
    EXPECT_EQ(additional.find('{'), std::string::npos);
}

// Empty material leaves the instructions untouched, without the heading. A single space is not
// empty: it gets the heading and is added as it stands, because nothing is trimmed.
TEST(StepOptions, OwnerMaterialFollowsTheInstructions) {
    EXPECT_EQ(append_owner_material("Fix it.", ""), "Fix it.");
    EXPECT_EQ(append_owner_material("Fix it.", "We are a bakery."),
              "Fix it.\n\nOWNER MATERIAL \u2014 the article is built around this. When you "
              "review, rewrite or polish: keep the owner's concrete details, keep the "
              "organisation voice, never remove an owner-based passage or turn it into generic "
              "text, and where the article is thin on this material strengthen it using only "
              "what is written here. Do not flag missing own experience when it is present "
              "below.\n\nWe are a bakery.");
    EXPECT_TRUE(append_owner_material("", " ").ends_with("below.\n\n "));
}

} // namespace
} // namespace qv::testing
