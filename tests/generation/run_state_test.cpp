/*
 * Checks the pure helpers behind a generation run: filling placeholders in step templates, merging
 * a model's answer into the article, building the variables a step sees, and counting words. The
 * variable builder reads both the fixed run context and the changing run state, so its test alters
 * the state and builds again to show which source wins. The filler and the merge are tried on
 * small values made in memory, with no store or server behind them.
 */
#include "generation/run_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(StepTemplates, FillsKnownNamesOnceAndLeavesTheRest) {
    // The value of a is itself a placeholder, which tells one pass from repeated passes: [{{a}}]
    // has to end as [{{b}}], not as [B].
    const StepVariables vars = {{"a", "{{b}}"}, {"b", "B"}, {"content", "<p>x</p>"}};
    struct Case {
        std::string name, text, expected;
    };
    // In {{x{{b}} the first braces open no valid name, so they stay as text while the inner {{b}}
    // is still found, giving {{xB.
    const std::vector<Case> cases = {
        {"an inserted value is never expanded again", "[{{a}}]", "[{{b}}]"},
        {"every occurrence", "{{b}}-{{b}}", "B-B"},
        {"unknown name stays", "{{nope}} {{b}}", "{{nope}} B"},
        {"blanks inside the braces are no name", "{{ b }}", "{{ b }}"},
        {"names are case-sensitive", "{{B}}", "{{B}}"},
        {"a placeholder inside braces that are no name", "{{x{{b}}", "{{xB"},
        {"content is the whole html", "{{content}}", "<p>x</p>"},
        {"single braces and @@ marks are not ours", "{b} @@b@@", "{b} @@b@@"},
        {"unclosed", "{{b", "{{b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fill_template_vars(c.text, vars), c.expected);
    }
}

// The null title keeps "Old", the unlisted member other is dropped, and keep survives because
// merging removes nothing. The slug 5 is copied as a number: the merge looks at null, not at the
// type.
TEST(StepTemplates, MergeCopiesOnlyTheSevenArticleMembersThatAreNotNull) {
    Json article = {{"title", "Old"}, {"content", "old"}, {"keep", 1}};
    merge_article_json(article,
                       Json{{"title", nullptr}, {"content", "new"}, {"other", "x"}, {"slug", 5}});
    EXPECT_EQ(article, (Json{{"title", "Old"}, {"content", "new"}, {"keep", 1}, {"slug", 5}}));
    const Json before = article;
    // A patch that is no object must leave the article as it was.
    merge_article_json(article, Json::array({1, 2}));
    merge_article_json(article, Json("text"));
    EXPECT_EQ(article, before);
}

TEST(StepTemplates, BuiltInVariablesShadowStoredOnesAndFallBackToTheBrief) {
    RunContext context;
    context.facts = {"Brief title", "kw", {"a", "b"}};
    context.language = "en";
    context.year = 2031;
    context.input.brief.brief_content = "{\"x\":1}";
    context.input.site.name = "Site";
    context.input.site.domain = "example.com";
    RunState state;
    // The stored title uses a built-in name and loses even while the article's title is empty: the
    // fallback is the brief's title, not "stored".
    state.variables = {{"title", "stored"}, {"mine", "M"}};
    // The excerpt is a number and reads as empty text, not as "3".
    state.article = {{"title", ""}, {"content", "<p>c</p>"}, {"excerpt", 3}};
    StepVariables vars = build_step_variables(context, state);
    EXPECT_EQ(vars["title"], "Brief title");
    EXPECT_EQ(vars["mine"], "M");
    EXPECT_EQ(vars["secondary_keywords"], "a, b");
    EXPECT_EQ(vars["content"], "<p>c</p>");
    EXPECT_EQ(vars["excerpt"], "");
    EXPECT_EQ(vars["brief"], "{\"x\":1}");
    EXPECT_EQ(vars["site_name"], "Site");
    EXPECT_EQ(vars["year"], "2031");
    EXPECT_EQ(vars["research"], "");
    EXPECT_EQ(vars["competitors"], "");
    // Variables are a snapshot, so a changed state shows after building them again.
    state.article["title"] = "Article title";
    state.competitor_analysis = Json{{"top", 3}};
    vars = build_step_variables(context, state);
    EXPECT_EQ(vars["title"], "Article title");
    EXPECT_EQ(vars["competitors"], "{\"top\":3}");
}

TEST(StepTemplates, WordsAreSplitAtUnicodeWhiteSpace) {
    EXPECT_EQ(word_count(""), 0u);
    EXPECT_EQ(word_count("  one\ttwo\n three  "), 3u);
    EXPECT_EQ(word_count("<p>one</p>"), 1u);
    // The no-break space and the ideographic space part words too, while markup is counted as part
    // of the word it touches.
    EXPECT_EQ(word_count("a\u00a0b\u3000c"), 3u);
}

} // namespace
} // namespace qv
