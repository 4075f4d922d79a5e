// A brief written by the program's own generation run with two active rules of its site: the
// writing prompt carries them, and once the article is scored they carry its usage and score.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learning_fixture.h"

namespace qv {
namespace {

using GenerationRules = testing::LearningTest;

// A one-paragraph article of 150 words, which the quality checks fail.
std::string written_article() {
    std::string html = "<h2>Grinders</h2><p>";
    // The first round adds "word" without a leading space. The 149 words here and the one in the
    // heading make 150.
    for (int i = 0; i < 149; ++i) html += i ? " word" : "word";
    return Json{{"title", "Best Coffee Grinders"},
                {"content", html + "</p>"},
                {"meta_title", "Grinders"},
                {"meta_description", "All about grinders"}}
        .dump();
}

TEST_F(GenerationRules, TheWritingPromptCarriesTheActiveRulesAndTheirScoresFollow) {
    // The rules start with 5 and 2 uses and a score sum of 0, so after one article the sum must
    // equal that article's score. The second belongs to no site and applies to all. The candidate
    // has the most uses and would head the list if its state were ignored.
    const int64_t first = add_rule(site, "Open with the answer.", 5, 0);
    const int64_t second = add_rule(std::nullopt, "Name every source.", 2, 0);
    add_rule(site, "A candidate is not used.", 9, 0, "candidate");
    const int64_t brief = sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, "
                              "'Coffee grinders', 'best coffee grinder')",
                              {site});
    model_answers(Json::parse(written_article()));

    auto article = services->generation->generate_article(*db, BriefId(brief), std::nullopt);
    ASSERT_TRUE(article.ok()) << article.error();

    // The whole section is compared, so the order counts too: the rule with more uses comes first.
    const std::string section =
        "\n\nLEARNED RULES (from earlier articles that scored badly or were rejected — apply "
        "them, they are specific improvements for this site):\n- Open with the answer.\n- Name "
        "every source.";
    int carried = 0;
    // Other calls of the same run need not contain the section, so the test asks for at least one
    // that does.
    for (const auto& call : model_calls()) carried += call.user.find(section) != std::string::npos;
    EXPECT_GE(carried, 1);

    // The score is read back from the article instead of being fixed here, so the test does not
    // depend on how the quality checks weigh things.
    const double score =
        rows("SELECT quality_score FROM articles WHERE id=?1", {article->value})[0]["quality_score"]
            .get<double>();
    const auto usage = rows("SELECT lesson_id FROM lesson_usage WHERE article_id=?1 ORDER BY "
                            "lesson_id",
                            {article->value});
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[0]["lesson_id"], first);
    EXPECT_EQ(usage[1]["lesson_id"], second);
    for (int64_t id : {first, second}) {
        const Json row = rows("SELECT used_n, score_sum FROM lessons WHERE id=?1", {id})[0];
        EXPECT_DOUBLE_EQ(row["score_sum"].get<double>(), score);
    }
    EXPECT_EQ(number("SELECT used_n FROM lessons WHERE id=?1", {first}), 6);
    EXPECT_EQ(number("SELECT used_n FROM lessons WHERE id=?1", {second}), 3);

    // The one-paragraph article failed its checks, so the run asked the model for rules too.
    EXPECT_EQ(number("SELECT COUNT(*) FROM logs WHERE brief_id=?1 AND message='optimizer: 0 new "
                     "lesson(s) from the checks'",
                     {brief}),
              1);
}

TEST_F(GenerationRules, AutoLearnZeroAsksNoModelForRules) {
    set("auto_learn", "0");
    // The same brief and the same failing article as in the test above; the setting is what keeps
    // the optimizer from running.
    const int64_t brief = sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, "
                              "'Coffee grinders', 'best coffee grinder')",
                              {site});
    model_answers(Json::parse(written_article()));
    ASSERT_TRUE(services->generation->generate_article(*db, BriefId(brief), std::nullopt).ok());
    // The phrase marks the system prompt that asks for rules, so no call may contain it.
    for (const auto& call : model_calls())
        EXPECT_EQ(call.system.find("You are a senior editor who coaches"), std::string::npos);
    EXPECT_EQ(number("SELECT COUNT(*) FROM logs WHERE message LIKE 'optimizer:%'"), 0);
}

} // namespace
} // namespace qv
