#include "pipeline/default_prompts.h"

#include <gtest/gtest.h>

#include "ai/prompts.h"
#include "pipeline_fixture.h"

namespace qv::testing {
namespace {

using DefaultPrompts = PipelineBridgeTest;

std::string catalogue_system_prompt(const char* key) {
    const Json& entry = load_prompt_library()["article"][key]["system_prompt"];
    return entry.is_string() ? entry.get<std::string>() : "";
}

TEST_F(DefaultPrompts, WriteAnswersTheCatalogueArticlePromptOfTheLanguage) {
    const std::string dutch = catalogue_system_prompt("nl0");
    const std::string english = catalogue_system_prompt("en0");
    ASSERT_FALSE(dutch.empty());
    ASSERT_NE(dutch, english);
    struct Case {
        std::string lang;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nl", dutch},   {"de", catalogue_system_prompt("de0")},
        {"en", english}, {"pl", english},
        {"NL", english}, {"xx", english},
        {"", english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Reply reply = call("pipeline_default_prompt", Json{{"step", "write"}, {"lang", c.lang}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.json(), c.expected);
    }
}

TEST_F(DefaultPrompts, FixedPromptsAreTheStepsOwnConstantsUnfilled) {
    struct Case {
        std::string step;
        size_t bytes;
        std::string begins;
        std::vector<std::string> placeholders;
    };
    const std::vector<Case> cases = {
        {"research",
         397,
         "Generate 6-8 specific Google search queries in @@LANG@@",
         {"@@LANG@@", "@@TITLE@@", "@@FOCUS@@", "@@ARTICLE_TYPE@@"}},
        {"seo_review", 203, "You are a senior SEO analyst.", {"@@LANG@@"}},
        {"eeat_review",
         254,
         "You are a senior content quality analyst specializing in E-E-A-T",
         {"@@LANG@@"}},
        {"tailored_rewrite",
         613,
         "You are a senior @@LANG@@ content editor and SEO specialist.",
         {"@@LANG@@"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        for (const char* lang : {"nl", "en", "zz"}) {
            Reply reply = call("pipeline_default_prompt", Json{{"step", c.step}, {"lang", lang}});
            ASSERT_EQ(reply.status, 200);
            const std::string text = reply.json().get<std::string>();
            EXPECT_EQ(text.size(), c.bytes);
            EXPECT_TRUE(text.starts_with(c.begins));
            for (const std::string& p : c.placeholders)
                EXPECT_NE(text.find(p), std::string::npos) << p;
        }
    }
    EXPECT_EQ(std::string(k_research_query_prompt).substr(k_research_query_prompt.rfind('\n')),
              "\n{ \"queries\": [\"query 1\", \"query 2\", ...] }");
}

TEST_F(DefaultPrompts, OtherStepNamesAnswerTheEmptyText) {
    for (const char* step : {"rewrite", "competitors", "product_research", "resolve_sources",
                             "ensure_product_blocks", "clean_html", "validate_links", "images",
                             "custom_llm", "http_request", "Write", "write ", "", "Research"}) {
        Reply reply = call("pipeline_default_prompt", Json{{"step", step}, {"lang", "nl"}});
        EXPECT_EQ(reply.status, 200) << step;
        EXPECT_EQ(reply.body, "\"\"") << step;
    }
}

TEST_F(DefaultPrompts, BothArgumentsAreRequired) {
    EXPECT_EQ(call("pipeline_default_prompt", R"({"step":"write"})").json(),
              "command pipeline_default_prompt missing required key lang");
    EXPECT_EQ(call("pipeline_default_prompt", R"({"lang":"nl"})").json(),
              "command pipeline_default_prompt missing required key step");
}

TEST(DefaultPromptText, PolishAndProofreadComeFromTheRefinementPass) {
    const RefinementPrompts refinement{"polish @@LANG_NAME@@", "proofread @@LANG_CODE@@"};
    EXPECT_EQ(pipeline_default_prompt("final_polish", "nl", refinement), "polish @@LANG_NAME@@");
    EXPECT_EQ(pipeline_default_prompt("proofread", "en", refinement), "proofread @@LANG_CODE@@");
    EXPECT_EQ(pipeline_default_prompt("Proofread", "en", refinement), "");
}

} // namespace
} // namespace qv::testing
