#include "learning/lesson_learning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learning_fixture.h"

namespace qv {
namespace {

class LearnFromArticle : public testing::LearningTest {
protected:
    void SetUp() override {
        LearningTest::SetUp();
        brief = sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, 'T', 'kw')",
                    {site});
        article = sql("INSERT INTO articles (site_id, brief_id, title, slug, content, "
                      "focus_keyword, article_type) VALUES (?1, ?2, 'T', 't', "
                      "'<h2>Grinders</h2><p>Burr grinders are even.</p>', 'best grinder', "
                      "'cluster')",
                      {site, brief});
    }
    void check(const std::string& type, double score, int passed, const std::string& details) {
        sql("INSERT INTO quality_checks (article_id, check_type, score, passed, details) VALUES "
            "(?1, ?2, ?3, ?4, ?5)",
            {article, type, score, passed, details});
    }
    int64_t brief = 0;
    int64_t article = 0;
};

std::string bytes(size_t n) {
    std::string out = "Write ";
    while (out.size() < n - 1) out += 'x';
    return out + ".";
}

TEST_F(LearnFromArticle, OneFailedCheckSendsTheEditorPromptAndStoresTheRulesThatFit) {
    check("seo_score", 92, 1, "fine");
    check("readability", 60, 0, "Sentences are too long.");
    add_rule(site, "Keep paragraphs short.");
    model_answers({{"lessons",
                    {{{"rule", bytes(14)}, {"check_type", "readability"}, {"rationale", "a"}},
                     {{"rule", "  " + bytes(15) + " "}, {"check_type", "readability"}},
                     {{"rule", bytes(260)}, {"check_type", 7}, {"rationale", "c"}},
                     {{"rule", bytes(200) + "y"}}}}});
    EXPECT_EQ(value("learning_learn_now", {{"articleId", article}}), 2);

    const auto calls = model_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The chat layer may add its own JSON reminder after the prompt.
    EXPECT_EQ(
        calls[0].system.substr(0, lesson_system_prompt().size()),
        "You are a senior editor who coaches an AI article writer. You study an article that "
        "failed automatic quality checks and write SHORT, REUSABLE writing rules that would have "
        "prevented the problems.\n\nRules for your rules:\n- Maximum 3 rules, each one "
        "imperative sentence of at most 200 characters.\n- General writing behaviour, not tied "
        "to this article's topic or keyword.\n- They must improve the article for a real reader. "
        "NEVER write rules that game a metric (keyword stuffing, filler to reach a word count, "
        "fake statistics, fake sources, hiding AI phrases by swapping synonyms).\n- Do not repeat "
        "or contradict the EXISTING RULES list.\n- If the article's problems are already covered "
        "by the existing rules or need no new rule, return an empty list.\nRespond with JSON "
        "only: {\"lessons\":[{\"rule\":\"...\",\"check_type\":\"seo_score|ai_detection|eeat_"
        "compliance|readability|content_completeness|tone_of_voice|information_density|other\","
        "\"rationale\":\"one sentence\"}]}");
    EXPECT_EQ(calls[0].user,
              "Language of the article: en\nArticle type: cluster\nFocus keyword: best grinder\n\n"
              "FAILED CHECKS (score, details):\n- readability (score 60.0): Sentences are too "
              "long.\n\nEXISTING RULES:\n- Keep paragraphs short.\n\nARTICLE (plain text "
              "excerpt):\nGrinders Burr grinders are even.");

    const auto stored = rows("SELECT rule, source, status, check_type, rationale, language, "
                             "site_id FROM lessons WHERE rule<>'Keep paragraphs short.' ORDER BY "
                             "id");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["rule"], bytes(15));
    EXPECT_EQ(stored[0]["rationale"], "");
    EXPECT_EQ(stored[1]["rule"].get<std::string>().size(), 260u);
    EXPECT_EQ(stored[1]["check_type"], "");
    for (const Json& row : stored) {
        EXPECT_EQ(row["source"], "manual"); // asked for by the owner
        EXPECT_EQ(row["status"], "active");
        EXPECT_EQ(row["language"], "en");
        EXPECT_EQ(row["site_id"], site);
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM logs WHERE brief_id=?1 AND message='optimizer: 2 new "
                     "lesson(s) from the checks'",
                     {brief}),
              1);
    EXPECT_EQ(data_changed(), 1);
}

TEST_F(LearnFromArticle, TheFourthAnsweredRuleIsNeverConsideredAnd261BytesAreSkipped) {
    check("readability", 60, 0, std::string(700, 'd'));
    model_answers({{"lessons",
                    {{{"rule", bytes(261)}},
                     {{"rule", "First rule that fits."}},
                     {{"rule", "Second rule that fits."}},
                     {{"rule", "Fourth rule is never read."}}}}});
    EXPECT_EQ(value("learning_learn_now", {{"articleId", article}}), 2);
    EXPECT_EQ(number("SELECT COUNT(*) FROM lessons"), 2);
    // Details are cut to 600 characters.
    EXPECT_NE(model_calls()[0].user.find("(score 60.0): " + std::string(600, 'd') + "\n\n"),
              std::string::npos);
}

TEST_F(LearnFromArticle, WithAllChecksPassedTheOwnerStillLearnsFromTheWeakestBelow95) {
    check("seo_score", 97, 1, "great");
    check("readability", 90, 1, "ok");
    check("ai_detection", 80, 1, "robotic");
    model_answers({{"lessons", {{{"rule", "Vary the rhythm of sentences."}}}}});
    EXPECT_EQ(value("learning_learn_now", {{"articleId", article}}), 1);
    EXPECT_NE(model_calls()[0].user.find("FAILED CHECKS (score, details):\n- ai_detection (score "
                                         "80.0): robotic\n- readability (score 90.0): ok\n\n"),
              std::string::npos);
    EXPECT_EQ(rows("SELECT source FROM lessons")[0]["source"], "manual");

    // The automatic call learns nothing from passed checks and asks no model.
    auto automatic = build_lesson_context(*db, ArticleId(article), false);
    ASSERT_TRUE(automatic.ok());
    EXPECT_EQ(*automatic, 0);
    EXPECT_EQ(model_calls().size(), 1u);
}

TEST_F(LearnFromArticle, TheAutomaticCallStoresQualityCandidates) {
    check("readability", 60, 0, "long");
    model_answers({{"lessons", {{{"rule", "Split sentences over 25 words."}}}}});
    auto count = build_lesson_context(*db, ArticleId(article), false);
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, 1);
    const Json row = rows("SELECT source, status FROM lessons")[0];
    EXPECT_EQ(row["source"], "quality");
    EXPECT_EQ(row["status"], "candidate");
}

TEST_F(LearnFromArticle, FailuresAnswerTheirTexts) {
    check("readability", 60, 0, "long");
    EXPECT_EQ(error("learning_learn_now", {{"articleId", 999}}), "article not found");
    model_answers({{"nothing", true}});
    EXPECT_EQ(value("learning_learn_now", {{"articleId", article}}), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM logs WHERE message='optimizer: 0 new lesson(s) from "
                     "the checks'"),
              1);
    sql("DELETE FROM settings WHERE key='anthropic_api_key'");
    EXPECT_EQ(error("learning_learn_now", {{"articleId", article}}),
              "Anthropic API key missing (Settings)");
    EXPECT_EQ(data_changed(), 1);
}

TEST_F(LearnFromArticle, RejectionFeedbackBecomesAtMostTwoFeedbackRules) {
    model_answers({{"lessons",
                    {{{"rule", "Too short."}, {"check_type", "seo_score"}},
                     {{"rule", "Give one concrete example per claim."}, {"check_type", "seo"}},
                     {{"rule", "A third rule is never read."}}}}});
    const std::string short_feedback = "  0123456789a  "; // 11 bytes once trimmed
    learn_lessons_task(short_feedback, db, BriefId(brief));
    EXPECT_TRUE(model_calls().empty());

    const std::string feedback = " no examples!"; // 12 bytes once trimmed
    learn_lessons_task(feedback, db, BriefId(brief));
    const auto calls = model_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(
        calls[0].user,
        "An editor rejected an AI-written article with this feedback:\n\n\" no examples!\"\n\n"
        "Turn it into at most 2 general, reusable writing rules (imperative, "
        "max 200 characters each, not about this specific topic). If the feedback is only "
        "about this one topic, return an empty list. JSON: "
        "{\"lessons\":[{\"rule\":\"\",\"check_type\":\"other\",\"rationale\":\"\"}]}");
    const auto stored = rows("SELECT rule, check_type, rationale, source, status FROM lessons");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["rule"], "Give one concrete example per claim.");
    EXPECT_EQ(stored[0]["check_type"], "other");
    EXPECT_EQ(stored[0]["rationale"], "editor feedback");
    EXPECT_EQ(stored[0]["source"], "feedback");
    EXPECT_EQ(stored[0]["status"], "active");
}

} // namespace
} // namespace qv
