/*
 * Checks the two scoring steps, which read the draft and store a report, and the rewrite step,
 * which turns those reports into instructions and replaces the draft. A test prepares the run
 * context, draft and earlier results, runs one step against a fake model server, then compares the
 * request body and the changed RunState. The scoring steps must leave the article alone, and a
 * step that fails must leave both article and reports as they were. Prompts are compared piece by
 * piece, since the order of their parts matters as much as the wording.
 */
#include "generation/review_steps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generation/run_fixture.h"
#include "generation/step_runner.h"
#include "pipeline/default_prompts.h"
#include "pipeline/step_options.h"
#include "refine/review_feedback.h"

namespace qv {
namespace {

using qv::testing::anthropic_says;

// What the chat layer appends to the system prompt of every JSON-mode Anthropic call.
constexpr std::string_view k_json_mode_sentence =
    "\n\nRespond with a single valid JSON object only, no markdown fences, no commentary.";
// Stands between the built-in system prompt and whatever is added for a run; the JSON sentence
// comes after the additions.
constexpr std::string_view k_suffix_heading =
    "\n\nADDITIONAL INSTRUCTIONS FROM THE USER (apply these in addition to everything above):\n";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// not end.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
        out.replace(at, from.size(), to);
    return out;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An OpenAI chat answer, with the model's text at choices[0].message.content.
FakeAnswer openai_says(const std::string& text) {
    return FakeAnswer{200, {}, Json{{"choices", {{{"message", {{"content", text}}}}}}}.dump(), {}};
}

class ReviewSteps : public qv::testing::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        run = context();
        // A parsed copy for each test, so tests may change or erase members freely.
        state.article = Json::parse(qv::testing::written_article(120));
    }
    static Step step(const std::string& type, Json config = Json::object()) {
        return Step{type, type, "", true, std::move(config)};
    }
    // Runs on the fixture's own context and state, so whatever one call stores is there for the
    // next.
    StepOutcome run_it(const Step& s) { return run_step(s, run, state); }
    Json last_body() {
        auto requests = fake.requests();
        // Calling back() on an empty list is undefined behaviour, so a missing request is recorded
        // as a failure and an empty object is returned.
        if (requests.empty()) {
            ADD_FAILURE() << "no request reached the model";
            return Json::object();
        }
        return Json::parse(requests.back().body);
    }
    // Anthropic takes the system prompt as a member of its own beside "messages", so the first
    // message is the user's.
    std::string sent_system() { return last_body().value("system", ""); }
    std::string sent_user() { return last_body()["messages"][0].value("content", ""); }
    // Reads the article as it is now; after a rewrite this is the new text, so a test that needs
    // the draft must copy it first.
    std::string content() const { return state.article["content"].get<std::string>(); }

    RunContext run;
    RunState state;
};

// A review pair as the two review steps store them.
Json seo_report() {
    // Two gaps are deliberate. "word_count" has notes but no score, which the rewrite prompt shows
    // as "undefined/100", and the null meta title must produce no line among the meta tag changes.
    return Json{
        {"scores",
         {{"title_optimization", {{"score", 70}, {"notes", "long"}}},
          {"meta_tags", {{"score", 60}}},
          {"word_count", {{"notes", "no score given"}}}}},
        {"overall_score", 78},
        {"issues",
         {{{"area", "meta_tags"},
           {"severity", "high"},
           {"problem", "meta too short"},
           {"fix", "lengthen it"},
           {"section", "meta"}}}},
        {"weak_headings", {{{"current", "Grinders"}, {"suggested", "Burr grinders compared"}}}},
        {"suggested_title", "Grinders that last"},
        {"suggested_meta_title", nullptr},
        {"suggested_meta_description", "Which grinder lasts? Read on."}};
}

Json eeat_report() {
    // Some lists are filled and others empty, so the feedback has both kinds to deal with. "none"
    // is what the step stores when no expert guidance is missing.
    return Json{{"scores", {{"readability", {{"score", 80}}}}},
                {"overall_score", 64},
                {"issues", Json::array()},
                {"language_errors",
                 {{{"broken", "best coffee grinder is"}, {"corrected", "the best grinder is"}}}},
                {"thin_sections", {"Grinders"}},
                {"ai_phrases_found", Json::array()},
                {"promotional_mentions", Json::array()},
                {"missing_expert_guidance", "none"},
                {"fact_check_issues",
                 {{{"claim", "grinders last 50 years"},
                   {"issue", "implausible"},
                   {"suggested_fix", "say they last many years"}}}}};
}

// The model's names differ from the stored ones: "seo_scores" becomes "scores" and
// "overall_seo_score" becomes "overall_score". Members outside the report, here "word_count" and
// "unnatural_keyword_insertions", are dropped, and the meta description the answer lacks is stored
// as null.
TEST_F(ReviewSteps, SeoReviewSendsTheDraftAndKeepsOnlyTheReportMembers) {
    state.owner_material = "We roast our own beans.";
    const Json answer = {{"seo_scores", {{"meta_tags", {{"score", 60}, {"notes", "short"}}}}},
                         {"overall_seo_score", 78},
                         {"issues", Json::array({1, 2, 3, 4, 5})},
                         {"weak_headings", {{{"current", "Grinders"}}, {{"current", "More"}}}},
                         {"unnatural_keyword_insertions", {{{"quote", "best coffee grinder is"}}}},
                         {"suggested_title", "Grinders that last"},
                         {"suggested_meta_title", "Grinders 2026"},
                         {"word_count", 1300}};
    fake.on("POST", "/v1/messages", anthropic_says(answer.dump()));
    // Kept to show that scoring does not alter the draft.
    const Json article_before = state.article;

    auto outcome = run_it(step("seo_review", {{"extra_instructions", "  Mind @@TITLE@@.  "}}));

    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "seo review: score 78, 5 issues, 2 weak headings");
    EXPECT_EQ(state.seo_report, (Json{{"scores", answer["seo_scores"]},
                                      {"overall_score", 78},
                                      {"issues", answer["issues"]},
                                      {"weak_headings", answer["weak_headings"]},
                                      {"suggested_title", "Grinders that last"},
                                      {"suggested_meta_title", "Grinders 2026"},
                                      {"suggested_meta_description", nullptr}}));
    // The other step's report stays untouched, so the two can run in either order without wiping
    // each other's result.
    EXPECT_TRUE(state.eeat_report.is_null());
    EXPECT_EQ(state.article, article_before);

    ASSERT_EQ(fake.requests().size(), 1u);
    const Json body = last_body();
    EXPECT_EQ(body["temperature"], 0.2);
    // The owner's instructions go in as written: their "@@TITLE@@" is not a placeholder.
    const std::string instructions = append_owner_material(
        "Mind @@TITLE@@.  \n\n" + std::string(k_additional_quality_rules), state.owner_material);
    // Fixes the order: the built-in prompt with its language filled in, the heading, the user's
    // instructions, the quality rules, the owner's material and last the JSON sentence. The blanks
    // before the user's text are gone, while the two after it remain.
    EXPECT_EQ(sent_system(), replaced(k_seo_review_system_prompt, "@@LANG@@", "English") +
                                 std::string(k_suffix_heading) + instructions +
                                 std::string(k_json_mode_sentence));
    const std::string user = sent_user();
    EXPECT_TRUE(contains(user, "=== ARTICLE ===\nTITLE: Best Coffee Grinders\n"
                               "FOCUS KEYWORD: \"best coffee grinder\"\n"
                               "SECONDARY KEYWORDS: burr\n"
                               "META TITLE: Grinders\n"
                               "META DESCRIPTION: All about grinders\n\n"
                               "CONTENT:\n" +
                                   content() + "\n\n=== SCORE THESE CHECKS (0-100 each) ==="))
        << user;
    // The match must be at position 0, so nothing may precede the opening line.
    EXPECT_EQ(user.rfind("You are the SEO SCORING AGENT.", 0), 0u);
    // Any "@@" left here would be an unfilled placeholder. The one in the user's instructions does
    // not disturb this check, since it travels in the system prompt.
    EXPECT_FALSE(contains(user, "@@"));
}

TEST_F(ReviewSteps, SeoPromptFallsBackWhereTheDraftOrBriefLacksAValue) {
    struct Case {
        const char* name;
        // Alters the context or the draft just before the step runs; both are restored from copies
        // for the next case.
        std::function<void(RunContext&, Json&)> change;
        std::vector<std::string> in_user;
        std::string in_system;
    };
    const std::vector<Case> cases = {
        {"no meta members",
         [](RunContext&, Json& a) {
             // A missing meta member leaves its line in place with nothing after the colon, not
             // the word null.
             a.erase("meta_title");
             a.erase("meta_description");
         },
         {"META TITLE: \nMETA DESCRIPTION: \n\nCONTENT:\n"},
         "You work in English."},
        {"no secondary keywords",
         [](RunContext& c, Json&) { c.facts.secondary_keywords.clear(); },
         {"SECONDARY KEYWORDS: none\n"},
         "You work in English."},
        {"untitled draft takes the brief title",
         [](RunContext&, Json& a) { a["title"] = ""; },
         {"TITLE: Coffee grinders\n"},
         "You work in English."},
        {"untitled draft and brief take the meta title",
         [](RunContext& c, Json& a) {
             // The title has three sources in turn: the draft's title, the brief's title and the
             // draft's meta title. With the first two gone, "Grinders" is used.
             a.erase("title");
             c.facts.title.clear();
         },
         {"TITLE: Grinders\n"},
         "You work in English."},
        {"a language without a label is used as its code",
         [](RunContext& c, Json&) { c.language = "pl"; },
         {},
         "You work in pl."},
        {"dutch", [](RunContext& c, Json&) { c.language = "nl"; }, {}, "You work in Dutch."},
    };
    fake.on("POST", "/v1/messages", anthropic_says(R"({"overall_seo_score":1})"));
    // Without these copies the changes would pile up: a title removed in one case would still be
    // missing in the next.
    const RunContext base_run = run;
    const Json base_article = state.article;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = base_run;
        state.article = base_article;
        c.change(run, state.article);
        auto outcome = run_it(step("seo_review"));
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        const std::string user = sent_user();
        for (const std::string& part : c.in_user) EXPECT_TRUE(contains(user, part)) << user;
        EXPECT_TRUE(contains(sent_system(), c.in_system));
    }
}

// The model may leave out members or give them the wrong type. Lists then become empty, other
// values null and the expert guidance "none", so whoever reads the report can count on each member
// being there.
TEST_F(ReviewSteps, ReviewAnswersMissingMembersAreNotErrors) {
    struct Case {
        const char* type;
        std::string answer;
        std::string note;
        Json report_part; // members the stored report must hold
    };
    // The score is kept as the model gave it: the text "81" stays a text and 78.5 keeps its
    // fraction, though the note prints both plainly. Anything but a list counts as no entries, so
    // "issues": "many" is noted as 0 issues. Empty guidance, or the number 5 in its place, becomes
    // "none".
    const std::vector<Case> cases = {
        {"seo_review",
         "{}",
         "seo review: score null, 0 issues, 0 weak headings",
         {{"scores", nullptr},
          {"overall_score", nullptr},
          {"issues", Json::array()},
          {"weak_headings", Json::array()},
          {"suggested_title", nullptr},
          {"suggested_meta_title", nullptr},
          {"suggested_meta_description", nullptr}}},
        {"seo_review",
         R"({"overall_seo_score":"81","issues":"many","weak_headings":{"a":1}})",
         "seo review: score 81, 0 issues, 0 weak headings",
         {{"overall_score", "81"}, {"issues", Json::array()}, {"weak_headings", Json::array()}}},
        {"seo_review",
         R"({"overall_seo_score":78.5,"issues":[{"area":"x"}]})",
         "seo review: score 78.5, 1 issues, 0 weak headings",
         {{"overall_score", 78.5}}},
        {"eeat_review",
         "{}",
         "eeat review: score null, 0 issues, 0 language errors, 0 fact-check issues, 0 AI phrases",
         {{"scores", nullptr},
          {"overall_score", nullptr},
          {"issues", Json::array()},
          {"language_errors", Json::array()},
          {"thin_sections", Json::array()},
          {"ai_phrases_found", Json::array()},
          {"promotional_mentions", Json::array()},
          {"missing_expert_guidance", "none"},
          {"fact_check_issues", Json::array()}}},
        {"eeat_review",
         R"({"overall_eeat_score":64,"missing_expert_guidance":"","issues":[1,2],
             "language_errors":[1,2,3],"fact_check_issues":[1],"ai_phrases_found":["a","b","c","d"],
             "thin_sections":"none","sources_found":["x"]})",
         "eeat review: score 64, 2 issues, 3 language errors, 1 fact-check issues, 4 AI phrases",
         {{"missing_expert_guidance", "none"}, {"thin_sections", Json::array()}}},
        {"eeat_review",
         R"({"missing_expert_guidance":5})",
         "eeat review: score null, 0 issues, 0 language errors, 0 fact-check issues, 0 AI phrases",
         {{"missing_expert_guidance", "none"}}},
        {"eeat_review",
         R"({"missing_expert_guidance":"Advise seeing a barista"})",
         "eeat review: score null, 0 issues, 0 language errors, 0 fact-check issues, 0 AI phrases",
         {{"missing_expert_guidance", "Advise seeing a barista"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fake.on("POST", "/v1/messages", anthropic_says(c.answer));
        auto outcome = run_it(step(c.type));
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, c.note);
        // Each step writes to its own report, so the type decides which one is checked.
        const Json& report =
            std::string(c.type) == "seo_review" ? state.seo_report : state.eeat_report;
        for (const auto& [key, value] : c.report_part.items()) EXPECT_EQ(report[key], value) << key;
        // Members the prompts ask for but nothing reads are dropped.
        EXPECT_FALSE(report.contains("sources_found"));
        // The exact size catches members that are not named above: seven for the SEO report, nine
        // for the EEAT report.
        EXPECT_EQ(report.size(), std::string(c.type) == "seo_review" ? 7u : 9u);
    }
}

TEST_F(ReviewSteps, EeatReviewShowsTheFactSheetOnlyWhenResearchRan) {
    struct Case {
        const char* name;
        bool research;
        // What must follow the draft's text, up to the next heading. Without research the sheet's
        // place stays empty and only line breaks remain.
        std::string after_content;
    };
    // The case without research has to come first: the second one sets state.research and nothing
    // clears it again.
    const std::vector<Case> cases = {
        {"no research", false, "\n\n\n=== SCORE THESE CHECKS"},
        {"research", true,
         "\n\nRESEARCH FACT SHEET:\nGrinders last ten years.\n\n=== SCORE THESE CHECKS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.research)
            state.research =
                ResearchFindings{"Grinders last ten years.", {"grinder life"}, Json::array()};
        // The single fact-check issue is an empty object and still counts as 1 in the note, since
        // entries are counted without looking inside them.
        fake.on("POST", "/v1/messages",
                anthropic_says(R"({"overall_eeat_score":70,"fact_check_issues":[{}]})"));
        auto outcome = run_it(step("eeat_review"));
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome,
                  "eeat review: score 70, 0 issues, 0 language errors, 1 fact-check issues, 0 AI "
                  "phrases");
        const std::string user = sent_user();
        EXPECT_TRUE(contains(user, "TITLE: Best Coffee Grinders\n"
                                   "FOCUS KEYWORD: \"best coffee grinder\"\n\nCONTENT:\n" +
                                       content() + c.after_content))
            << user;
        EXPECT_EQ(user.rfind("You are the EEAT SCORING AGENT.", 0), 0u);
        // The language label has to be filled in inside the list of checks too, not only in the
        // system prompt.
        EXPECT_TRUE(contains(user, "1. Language Accuracy (pass threshold: 80)\n   - English "));
        EXPECT_TRUE(contains(user, "where a native English word exists"));
        EXPECT_FALSE(contains(user, "@@"));
        // The research copy is the prompt's alone; the draft itself does not gain it.
        EXPECT_FALSE(state.article.contains("research_fact_sheet"));
        // With no instructions from the user and no owner's material, the quality rules stand
        // alone under the heading.
        EXPECT_EQ(sent_system(), replaced(k_eeat_review_system_prompt, "@@LANG@@", "English") +
                                     std::string(k_suffix_heading) +
                                     std::string(k_additional_quality_rules) +
                                     std::string(k_json_mode_sentence));
        EXPECT_EQ(last_body()["temperature"], 0.2);
    }
}

TEST_F(ReviewSteps, AFailedReviewKeepsTheEarlierReportAndReportsTheCallsError) {
    struct Case {
        const char* type;
        Json config;
        std::vector<FakeAnswer> answers;
        std::string error;
        // A refused call is made once, an answer without JSON leads to a second request, and a
        // missing key stops the step before it sends one.
        size_t requests;
    };
    // In the case without JSON the model's words are quoted in the error with the line break
    // turned into a space, so the message stays on one line. The one scripted answer serves both
    // requests.
    const std::vector<Case> cases = {
        {"seo_review",
         Json::object(),
         {anthropic_says("", 500)},
         "Claude 500 Internal Server Error: down",
         1},
        {"eeat_review",
         Json::object(),
         {anthropic_says("", 500)},
         "Claude 500 Internal Server Error: down",
         1},
        {"seo_review",
         Json::object(),
         {anthropic_says("I cannot\nscore this.")},
         "The model returned no JSON. It answered: \"I cannot score this.\"",
         2},
        {"eeat_review",
         {{"provider", "openai"}},
         {anthropic_says("{}")},
         "OpenAI API key missing (Settings)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.error);
        FakeServer server; // each case scripts its own queue of answers
        set("anthropic_base_url", server.base_url());
        // Built anew after the address has changed, so the run goes to this case's server.
        run = context();
        for (const FakeAnswer& a : c.answers) server.on("POST", "/v1/messages", a);
        // Marker values that no scripted answer contains; finding 50 and 40 afterwards proves that
        // neither report was overwritten.
        state.seo_report = Json{{"overall_score", 50}};
        state.eeat_report = Json{{"overall_score", 40}};
        const Json article_before = state.article;
        auto outcome = run_it(step(c.type, c.config));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_EQ(state.seo_report, (Json{{"overall_score", 50}}));
        EXPECT_EQ(state.eeat_report, (Json{{"overall_score", 40}}));
        EXPECT_EQ(state.article, article_before);
    }
}

// The answer is merged into the draft, not put in its place: members it names are taken over, and
// those it lacks, here the meta description and the FAQ items, stay.
TEST_F(ReviewSteps, TailoredRewriteFixesTheReportedIssuesAndReplacesTheArticle) {
    state.seo_report = seo_report();
    state.eeat_report = eeat_report();
    state.research = ResearchFindings{"Grinders last ten years.", {"q"}, Json::array()};
    const Json answer = {{"title", "Burr grinders that last"},
                         {"content", "<h2>Burr grinders</h2><p>Fixed text.</p>"},
                         {"meta_title", "Burr grinders compared"},
                         {"changes_summary", "fixed the meta"},
                         {"word_count", 1300},
                         {"expected_scores", {{"seo", 90}, {"eeat", 88}}}};
    fake.on("POST", "/v1/messages", anthropic_says(answer.dump()));
    // Copied now because content() returns the rewritten text after the run, while the prompt must
    // contain the old one.
    const std::string draft = content();

    auto outcome = run_it(step("tailored_rewrite"));

    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "rewritten");
    const Json& article = state.article;
    EXPECT_EQ(article["content"], "<h2>Burr grinders</h2><p>Fixed text.</p>");
    EXPECT_EQ(article["title"], "Burr grinders that last");
    EXPECT_EQ(article["meta_title"], "Burr grinders compared");
    EXPECT_EQ(article["meta_description"], "All about grinders");
    EXPECT_EQ(article["faq_items"].size(), 1u);
    // The rewrite stores the fact sheet on the article itself, which the scoring steps do not do.
    // The report and the summary of changes are kept there as well.
    EXPECT_EQ(article["research_fact_sheet"], "Grinders last ten years.");
    EXPECT_EQ(article["quality_review"]["seo"], seo_report());
    EXPECT_EQ(article["quality_review"]["rewrite"]["changes_summary"], "fixed the meta");
    // The report is copied into the article, not moved out of the state.
    EXPECT_EQ(state.seo_report, seo_report());

    const Json body = last_body();
    EXPECT_EQ(body["temperature"], 0.3);
    EXPECT_EQ(sent_system(), replaced(k_tailored_rewrite_system_prompt, "@@LANG@@", "English") +
                                 std::string(k_suffix_heading) + competitor_rule_block(nullptr) +
                                 std::string(k_json_mode_sentence));
    const std::string user = sent_user();
    EXPECT_EQ(user.rfind("You are the TARGETED REWRITE AGENT.", 0), 0u);
    // The breakdown is in order of name: seo_report() gives "title_optimization" first, yet
    // "meta_tags" leads here. A check without a score keeps its line and shows "undefined".
    EXPECT_TRUE(
        contains(user, "=== CURRENT SCORES ===\nSEO Overall: 78/100\nEEAT Overall: 64/100\n"
                       "\nSEO Breakdown:\n  meta_tags: 60/100\n  title_optimization: 70/100\n"
                       "  word_count: undefined/100\n\nEEAT Breakdown:\n  readability: 80/100\n"
                       "\n=== ARTICLE TO IMPROVE ===\nTITLE: Best Coffee Grinders\n"
                       "FOCUS KEYWORD: \"best coffee grinder\"\nSECONDARY KEYWORDS: burr\n"
                       "\nCONTENT:\n" +
                           draft + "\n\n=== SPECIFIC ISSUES TO FIX ===\n"))
        << user;
    // Built with the shared function, so this test checks where the text is placed and not how it
    // is worded. The check for emptiness matters, because an empty text would make the comparison
    // below prove very little.
    const std::string issues = review_feedback_text(seo_report(), eeat_report());
    ASSERT_FALSE(issues.empty());
    // Only suggestions that have a value become lines: the title and the meta description appear,
    // the null meta title does not.
    EXPECT_TRUE(
        contains(user, "=== SPECIFIC ISSUES TO FIX ===\n" + issues +
                           "\n\n=== META TAG CHANGES ===\n- CHANGE TITLE TO: \"Grinders that "
                           "last\"\n- USE META DESCRIPTION: \"Which grinder lasts? Read "
                           "on.\"\n\n=== RULES (DO NOT BREAK) ==="))
        << user;
    EXPECT_TRUE(contains(user, "Write flawless English."));
    EXPECT_FALSE(contains(user, "@@"));
}

// Missing reports do not stop the rewrite: the overall scores read 0, both breakdowns are blank
// and the list of issues is empty.
TEST_F(ReviewSteps, TailoredRewriteWithoutReportsStillCallsWithZeroScores) {
    state.owner_material = "Our shop opened in 1998.";
    fake.on("POST", "/v1/messages", anthropic_says(R"({"content":"<p>Tidier.</p>"})"));
    auto outcome = run_it(step("tailored_rewrite", {{"extra_instructions", "Keep it short."}}));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "rewritten");
    EXPECT_EQ(state.article["content"], "<p>Tidier.</p>");
    EXPECT_EQ(state.article["title"], "Best Coffee Grinders");
    // The null report is copied into the article as null, so the member exists even when no
    // scoring ran.
    EXPECT_EQ(state.article["quality_review"]["seo"], nullptr);
    const std::string user = sent_user();
    EXPECT_TRUE(contains(user, "SEO Overall: 0/100\nEEAT Overall: 0/100\n\nSEO Breakdown:\n\n\n"
                               "EEAT Breakdown:\n\n\n=== ARTICLE TO IMPROVE ==="))
        << user;
    // With nothing suggested, the heading for meta tag changes disappears as well, and only line
    // breaks separate the empty issues from the rules.
    EXPECT_TRUE(contains(user, "=== SPECIFIC ISSUES TO FIX ===\n\n\n\n=== RULES")) << user;
    // The additions come in the order user's instructions, competitor rules, owner's material, all
    // ahead of the JSON sentence.
    EXPECT_EQ(sent_system(),
              replaced(k_tailored_rewrite_system_prompt, "@@LANG@@", "English") +
                  std::string(k_suffix_heading) +
                  append_owner_material("Keep it short.\n\n" + competitor_rule_block(nullptr),
                                        state.owner_material) +
                  std::string(k_json_mode_sentence));
}

TEST_F(ReviewSteps, TailoredRewriteOnOpenAiAlwaysUsesTheSmallModel) {
    set("openai_api_key", "sk-openai-test");
    set("openai_base_url", fake.base_url());
    struct Case {
        Json config;
        std::string path;
        std::string model;
    };
    // On OpenAI the configured "gpt-4.1" is overridden, and leaving the model out gives the same
    // result. The last case names no provider, so it goes to Anthropic and keeps its own model.
    const std::vector<Case> cases = {
        {{{"provider", "openai"}, {"model", "gpt-4.1"}}, "/v1/chat/completions", "gpt-4o-mini"},
        {{{"provider", "openai"}}, "/v1/chat/completions", "gpt-4o-mini"},
        {{{"model", "claude-custom"}}, "/v1/messages", "claude-custom"},
    };
    const std::string answer = R"({"content":"<p>Done.</p>"})";
    // One server plays both providers, so the path of the newest request tells which of them was
    // called.
    fake.on("POST", "/v1/chat/completions", openai_says(answer));
    fake.on("POST", "/v1/messages", anthropic_says(answer));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.dump());
        auto outcome = run_it(step("tailored_rewrite", c.config));
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        auto requests = fake.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, c.path);
        EXPECT_EQ(Json::parse(requests.back().body)["model"], c.model);
    }
}

// Failed calls and useless answers are treated differently. A call that fails is tried once more,
// while an answer that arrives without usable content ends the step at once, after a single
// request.
TEST_F(ReviewSteps, TailoredRewriteTriesTwiceAndNeverStoresAnAnswerWithoutContent) {
    struct Case {
        const char* name;
        Json config;
        std::vector<FakeAnswer> answers;
        std::string outcome; // the note, or the error when `fails`
        bool fails;
        size_t requests;
    };
    const std::string good = R"({"content":"<p>Second time lucky.</p>"})";
    // Content counts only if it is a text that is not empty, so an object holding HTML is refused
    // like a missing member. When both calls fail, the second error is the one reported: 500
    // followed by 503 gives the 503 message.
    const std::vector<Case> cases = {
        {"empty content",
         {},
         {anthropic_says(R"({"content":"","title":"T"})")},
         "rewrite returned no content",
         true,
         1},
        {"no content member",
         {},
         {anthropic_says(R"({"title":"Only a title"})")},
         "rewrite returned no content",
         true,
         1},
        {"content that is no text",
         {},
         {anthropic_says(R"({"content":{"html":"<p>x</p>"}})")},
         "rewrite returned no content",
         true,
         1},
        {"first call fails",
         {},
         {anthropic_says("", 500), anthropic_says(good)},
         "rewritten",
         false,
         2},
        {"both calls fail",
         {},
         {anthropic_says("", 500), anthropic_says("", 503)},
         "Claude 503 Service Unavailable: down",
         true,
         2},
        {"key missing",
         {{"provider", "openai"}},
         {anthropic_says(good)},
         "OpenAI API key missing (Settings)",
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer fresh; // each case scripts its own queue of answers
        set("anthropic_base_url", fresh.base_url());
        for (const FakeAnswer& a : c.answers) fresh.on("POST", "/v1/messages", a);
        RunContext here = context();
        // A state of its own for each case, because a successful rewrite changes the article the
        // next case would start from.
        RunState s;
        s.article = Json::parse(qv::testing::written_article(120));
        s.seo_report = seo_report();
        const Json before = s.article;

        auto outcome = run_step(step("tailored_rewrite", c.config), here, s);

        EXPECT_EQ(fresh.requests().size(), c.requests);
        // Holds for success and failure alike: the rewrite reads the report but does not change
        // it.
        EXPECT_EQ(s.seo_report, seo_report());
        if (c.fails) {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), c.outcome);
            // Compares the whole article, so a title taken from a refused answer, such as "Only a
            // title", would be caught too.
            EXPECT_EQ(s.article, before);
        } else {
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            EXPECT_EQ(*outcome, c.outcome);
            EXPECT_EQ(s.article["content"], "<p>Second time lucky.</p>");
        }
    }
}

} // namespace
} // namespace qv
