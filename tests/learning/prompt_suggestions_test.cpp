/*
 * Follows a prompt suggestion from the stored lessons through the model to the article pipeline
 * and back. learning_suggest_prompt turns active lessons into a pending suggestion,
 * learning_apply_suggestion writes its text into the write steps and adds a history row, and
 * learning_rollback restores the old text of such a row. The tests check each stage in the tables
 * and in the recorded model calls. The last test needs no database and works on a plain list of
 * steps.
 */
#include "learning/prompt_suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "learning_fixture.h"
#include "pipeline/pipelines.h"

namespace qv {
namespace {

const std::string k_proposed = "- Open with the answer.\n- Name every source.";

// Reads the pipeline rows themselves, while current_extra_instructions also follows the global
// pipeline for a site. Using both shows where a text is stored as well as which text is in force.
class PromptSuggestions : public testing::LearningTest {
protected:
    // The extra instructions of each write step of the scope's stored article pipeline.
    std::vector<std::string> stored_instructions(std::optional<int64_t> site_id) {
        std::vector<std::string> out;
        // IS also matches NULL, which stands for the global pipeline; with = that row would never
        // be found.
        const auto found =
            rows("SELECT steps FROM pipelines WHERE kind='article' AND site_id IS ?1", {site_id});
        // An empty list means the scope has no pipeline of its own, which differs from a list
        // holding one empty text.
        if (found.empty()) return out;
        // A write step without the key shows up as "?", so it cannot be mistaken for one whose
        // instructions were set to an empty text.
        for (const Json& step : Json::parse(found[0]["steps"].get<std::string>()))
            if (step["type"] == "write")
                out.push_back(step["config"].value("extra_instructions", "?"));
        return out;
    }
};

TEST_F(PromptSuggestions, SuggestApplyTwiceAndRollBack) {
    EXPECT_EQ(error("learning_suggest_prompt", {{"siteId", site}}),
              "There are no active lessons to distil yet");
    // Of these three rules only the first may reach the prompt: the second belongs to another site
    // and the third is still a candidate.
    add_rule(site, "Open with the answer.");
    add_rule(other_site, "A rule of another site.");
    add_rule(site, "A candidate rule.", 0, 0, "candidate");
    // The blanks and the line break around the text must be gone in the stored suggestion, which
    // is compared with the bare text.
    model_answers({{"instructions", "  " + k_proposed + "\n"}, {"reason", "Merged two rules."}});
    const Json id = value("learning_suggest_prompt", {{"siteId", site}});
    ASSERT_TRUE(id.is_number_integer());

    const auto calls = model_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The chat layer may add its own JSON reminder after the prompt.
    EXPECT_EQ(calls[0].system.rfind("You are a prompt engineer improving instructions for an AI "
                                    "article writer. Respond with JSON only.",
                                    0),
              0u);
    // The prompt says "(empty)" where there are no instructions yet, but the suggestion row keeps
    // a really empty current_text.
    EXPECT_EQ(calls[0].user,
              "CURRENT extra instructions for the article writer (may be empty):\n(empty)\n\n"
              "ACTIVE LESSONS learned so far:\n- Open with the answer.\n\nWrite an improved "
              "version of the extra instructions: keep what is still valid, merge the lessons "
              "into a compact, non-contradictory instruction block of at most 900 characters, as "
              "short imperative bullet lines. Do not add rules that game metrics. JSON: "
              "{\"instructions\":\"...\",\"reason\":\"one or two sentences on what changed\"}");
    const Json s = rows("SELECT * FROM prompt_suggestions")[0];
    EXPECT_EQ(s["current_text"], "");
    EXPECT_EQ(s["proposed_text"], k_proposed);
    EXPECT_EQ(s["reason"], "Merged two rules.");
    EXPECT_EQ(s["status"], "pending");
    EXPECT_EQ(s["site_id"], site);

    // Applying writes the site's own article pipeline and records the version.
    EXPECT_TRUE(value("learning_apply_suggestion", {{"id", id}}).is_null());
    EXPECT_EQ(stored_instructions(site), std::vector<std::string>{k_proposed});
    EXPECT_TRUE(stored_instructions(std::nullopt).empty());
    EXPECT_EQ(rows("SELECT status FROM prompt_suggestions")[0]["status"], "applied");
    // Applying again makes a second version whose old text is the proposed text.
    EXPECT_TRUE(value("learning_apply_suggestion", {{"id", id}}).is_null());
    const auto history = rows("SELECT * FROM prompt_history ORDER BY id");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["old_text"], "");
    EXPECT_EQ(history[1]["old_text"], k_proposed);
    EXPECT_EQ(history[1]["new_text"], k_proposed);
    EXPECT_EQ(history[0]["site_id"], site);

    // Rolling back the first version puts back the text from before it.
    EXPECT_TRUE(value("learning_rollback", {{"id", history[0]["id"]}}).is_null());
    // The pipeline row stays and its text becomes empty again, hence a list with one empty string
    // and not an empty list.
    EXPECT_EQ(stored_instructions(site), std::vector<std::string>{""});
    EXPECT_EQ(current_extra_instructions(*db, site), "");
    const int64_t first_version = history[0]["id"].get<int64_t>();
    // A rollback marks the version it undoes and adds no row, so the history still holds the two
    // applied versions.
    EXPECT_EQ(number("SELECT rolled_back FROM prompt_history WHERE id=?1", {first_version}), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM prompt_history"), 2);
    // One notice each for the suggestion, the two applies and the rollback. The refused first
    // request sent none.
    EXPECT_EQ(data_changed(), 4);

    EXPECT_EQ(error("learning_apply_suggestion", {{"id", 999}}), "Suggestion not found");
    EXPECT_EQ(error("learning_rollback", {{"id", 999}}), "Version not found");
    // Dismissing is not limited to pending suggestions: this one was already applied.
    EXPECT_TRUE(value("learning_dismiss_suggestion", {{"id", id}}).is_null());
    EXPECT_EQ(rows("SELECT status FROM prompt_suggestions")[0]["status"], "dismissed");
}

TEST_F(PromptSuggestions, ASuggestionForAllSitesDrawsOnEveryRuleAndWritesTheGlobalPipeline) {
    // Rule A gets 4 confirmations and no uses, rule B one confirmation and 3 uses. The prompt must
    // list A first, so uses do not outrank confirmations.
    add_rule(site, "Rule of site A.", 0, 0);
    add_rule(other_site, "Rule of site B.", 3, 0);
    sql("UPDATE lessons SET confirmations=4 WHERE site_id=?1", {site});
    // Twenty characters is the shortest text accepted; the next test refuses 19. The answer has no
    // reason, which does not stop the suggestion.
    model_answers({{"instructions", "12345678901234567890"}});
    const Json id = value("learning_suggest_prompt", Json::object());
    EXPECT_NE(model_calls()[0].user.find("- Rule of site A.\n- Rule of site B.\n\n"),
              std::string::npos);
    EXPECT_TRUE(value("learning_apply_suggestion", {{"id", id}}).is_null());
    EXPECT_EQ(stored_instructions(std::nullopt), std::vector<std::string>{"12345678901234567890"});
    // The site follows the global pipeline, so the next suggestion sees the new text.
    EXPECT_EQ(current_extra_instructions(*db, site), "12345678901234567890");
}

TEST_F(PromptSuggestions, ModelAnswersWithoutUsableInstructionsAreRefused) {
    add_rule(site, "Open with the answer.");
    // Three ways to have nothing usable: 19 characters once the blanks are trimmed, a number in
    // place of text, and no instructions at all.
    for (const Json& answer : {Json{{"instructions", "  1234567890123456789  "}},
                               Json{{"instructions", 42}}, Json{{"reason", "none"}}}) {
        model_answers(answer);
        EXPECT_EQ(error("learning_suggest_prompt", {{"siteId", site}}),
                  "The model returned no usable instructions");
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM prompt_suggestions"), 0);
    // The active rule is still there, so this error comes from the missing key and not from a lack
    // of lessons.
    sql("DELETE FROM settings WHERE key='anthropic_api_key'");
    EXPECT_EQ(error("learning_suggest_prompt", {{"siteId", site}}),
              "Anthropic API key missing (Settings)");
}

TEST(ExtraInstructions, AStepListWithoutAWriteStepIsRefusedAndAnOddConfigReplaced) {
    std::vector<Step> none = {Step{"research", "research", "", true, Json::object()}};
    auto refused = set_extra_instructions(none, "text");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The article pipeline has no write step");
    // A refusal must leave the caller's steps as they were.
    EXPECT_EQ(none[0].config, Json::object());

    // The first config is a JSON string, which cannot hold a key, so it is replaced by a new
    // object. The second is an object and keeps its temperature. Both write steps get the text,
    // even an empty one.
    std::vector<Step> steps = {Step{"w1", "write", "", true, Json("odd")},
                               Step{"w2", "write", "", true, Json{{"temperature", 1}}}};
    ASSERT_TRUE(set_extra_instructions(steps, "").ok());
    EXPECT_EQ(steps[0].config, (Json{{"extra_instructions", ""}}));
    EXPECT_EQ(steps[1].config, (Json{{"extra_instructions", ""}, {"temperature", 1}}));
}

} // namespace
} // namespace qv
