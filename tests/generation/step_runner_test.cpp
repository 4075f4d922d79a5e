/*
 * Runs single steps through run_step with an empty or nearly empty context, so the checks reach
 * the frame around the steps: the choice of behaviour by type and the conditions under which a
 * step skips. A skip is a successful outcome whose text gives the reason, while an unknown type is
 * an error. The remaining tests cover the two parsers that steps use, for a rewrite answer and for
 * header lines.
 */
#include "generation/step_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/step_catalog.h"

namespace qv {
namespace {

// The type fills the first two members, so it is copied twice while the label can be moved.
Step step_of(std::string type, std::string label = "") {
    return Step{type, type, std::move(label), true, Json::object()};
}

TEST(StepFrame, StepsThatNeedAnArticleSkipUntilOneIsWritten) {
    RunContext context;
    RunState state;
    // Content made of blanks counts as no article, even with a title beside it.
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
    // Neither case nor blanks are evened out: "write " with its trailing blank is as unknown as
    // "Write", and the error repeats the type as it was given.
    for (const std::string type : {"Write", "write ", "Research", "Product_research"}) {
        SCOPED_TRACE(type);
        auto outcome = run_step(step_of(type), context, state);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Unknown step type: " + type);
    }
}

// The run's behaviours are a table of their own beside the catalogue: a new catalogue type
// without a behaviour, a new behaviour, or a misspelt type in either table shows here.
TEST(StepFrame, EveryCatalogueTypeHasOneBehaviour) {
    // The two tables are compared in both directions: first catalogue types that lack a behaviour,
    // then behaviours that are not in the catalogue or occur twice.
    const std::vector<std::string_view> with_runner = step_types_with_runner();
    std::vector<std::string> without;
    for (const StepType& type : step_types())
        if (std::find(with_runner.begin(), with_runner.end(), type.type) == with_runner.end())
            without.emplace_back(type.type);
    // Comparing with an empty list makes a failure print the missing types.
    EXPECT_EQ(without, std::vector<std::string>{});

    std::set<std::string_view> seen;
    for (std::string_view type : with_runner) {
        EXPECT_NE(find_step_type(type), nullptr) << type << " is no catalogue type";
        EXPECT_TRUE(seen.insert(type).second) << type << " has two behaviours";
    }
}

// Product research of a brief without product names asks nobody.
TEST(StepFrame, ProductResearchWithoutProductNamesSkips) {
    RunContext context;
    // The list is not empty, but a number and a null are no names, so nothing is left to research.
    context.input.brief.brief_content = R"({"product_names":[1,null]})";
    RunState state;
    auto outcome = run_step(step_of("product_research"), context, state);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "skipped (no products)");
    // A skipped step leaves the findings unset, which differs from findings that are empty.
    EXPECT_FALSE(state.product_findings.has_value());
}

TEST(StepFrame, ARewriteStepOutsideARewriteRunSkips) {
    // A default context is not a rewrite run, so the step ends before it needs an article or a
    // model.
    RunContext context;
    RunState state;
    auto outcome = run_step(step_of("rewrite"), context, state);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "skipped (not a rewrite)");
}

TEST(StepFrame, RewriteAnswersAreReadIntoTheSevenArticleMembers) {
    // Without a title the first heading supplies it, with inner tags removed and the end trimmed:
    // "Big <em>news</em> " becomes "Big news", which also serves as meta title. The faq_items
    // value 3 is no list and becomes an empty one.
    auto only_content = parse_article_answer(
        Json{{"content", "<h1>Big <em>news</em> </h1><p>x</p>"}, {"extra", 1}, {"faq_items", 3}});
    ASSERT_TRUE(only_content.ok());
    // Comparing the whole dump also proves that extra is gone and that missing members are present
    // as empty values.
    EXPECT_EQ(only_content->dump(),
              R"({"content":"<h1>Big <em>news</em> </h1><p>x</p>","excerpt":"","faq_items":[],)"
              R"("meta_description":"","meta_title":"Big news","slug":"","title":"Big news"})");
    auto full = parse_article_answer(Json{{"content", "<p>x</p>"},
                                          {"title", "T"},
                                          {"meta_title", "M"},
                                          {"faq_items", Json::array({1})}});
    ASSERT_TRUE(full.ok());
    EXPECT_EQ((*full)["title"], "T");
    // A given meta title is kept, not replaced by the title.
    EXPECT_EQ((*full)["meta_title"], "M");
    EXPECT_EQ((*full)["faq_items"], Json::array({1}));
    // Content is the one member an answer cannot lack; a title alone is an error, as is an answer
    // that is no object.
    EXPECT_FALSE(parse_article_answer(Json{{"title", "T"}}).ok());
    EXPECT_FALSE(parse_article_answer(Json::array()).ok());
}

TEST(StepFrame, HeaderLinesSplitAtTheFirstColonAndFillOnlyValues) {
    const StepVariables vars = {{"k", "V"}, {"n", "N"}};
    // The carriage return and the blanks around name and value are trimmed, the line without a
    // colon is dropped, and x:y keeps its second colon. The name {{n}} stays unfilled although n
    // has a value.
    auto pairs = parse_header_lines(" A : {{k}} \r\nno colon\n{{n}}: x:y\n", vars);
    const std::vector<std::pair<std::string, std::string>> expected = {{"A", "V"},
                                                                       {"{{n}}", "x:y"}};
    EXPECT_EQ(pairs, expected);
}

} // namespace
} // namespace qv
