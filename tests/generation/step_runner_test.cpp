#include "generation/step_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

Step step_of(std::string type, std::string label = "") {
    return Step{type, type, std::move(label), true, Json::object()};
}

TEST(StepFrame, StepsThatNeedAnArticleSkipUntilOneIsWritten) {
    RunContext context;
    RunState state;
    state.article = {{"content", "  \n "}, {"title", "t"}};
    const Json before = state.article;
    auto outcome = run_step(step_of("seo_review"), context, state);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "skipped (no article yet — put this step after 'Write the article')");
    EXPECT_EQ(state.article, before);
}

TEST(StepFrame, TypesAreComparedExactly) {
    RunContext context;
    RunState state;
    for (const std::string type : {"Write", "write ", "Research", "product_research"}) {
        SCOPED_TRACE(type);
        auto outcome = run_step(step_of(type), context, state);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Unknown step type: " + type);
    }
}

TEST(StepFrame, ARewriteStepOutsideARewriteRunSkips) {
    RunContext context;
    RunState state;
    auto outcome = run_step(step_of("rewrite"), context, state);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "skipped (not a rewrite)");
}

TEST(StepFrame, RewriteAnswersAreReadIntoTheSevenArticleMembers) {
    auto only_content = parse_article_answer(
        Json{{"content", "<h1>Big <em>news</em> </h1><p>x</p>"}, {"extra", 1}, {"faq_items", 3}});
    ASSERT_TRUE(only_content.ok());
    EXPECT_EQ(only_content->dump(),
              R"({"content":"<h1>Big <em>news</em> </h1><p>x</p>","excerpt":"","faq_items":[],)"
              R"("meta_description":"","meta_title":"Big news","slug":"","title":"Big news"})");
    auto full = parse_article_answer(Json{{"content", "<p>x</p>"},
                                          {"title", "T"},
                                          {"meta_title", "M"},
                                          {"faq_items", Json::array({1})}});
    ASSERT_TRUE(full.ok());
    EXPECT_EQ((*full)["title"], "T");
    EXPECT_EQ((*full)["meta_title"], "M");
    EXPECT_EQ((*full)["faq_items"], Json::array({1}));
    EXPECT_FALSE(parse_article_answer(Json{{"title", "T"}}).ok());
    EXPECT_FALSE(parse_article_answer(Json::array()).ok());
}

TEST(StepFrame, HeaderLinesSplitAtTheFirstColonAndFillOnlyValues) {
    const StepVariables vars = {{"k", "V"}, {"n", "N"}};
    auto pairs = parse_header_lines(" A : {{k}} \r\nno colon\n{{n}}: x:y\n", vars);
    const std::vector<std::pair<std::string, std::string>> expected = {{"A", "V"},
                                                                       {"{{n}}", "x:y"}};
    EXPECT_EQ(pairs, expected);
}

} // namespace
} // namespace qv
