/*
 * Runs two model reviews of the draft and a rewrite that acts on them. A review turns the run
 * state's article and research into a prompt, reshapes the JSON answer into a report and stores it
 * in the run state; the rewrite reads both reports and replaces the article. The reviews therefore
 * belong before the rewrite, though nothing here enforces it: an absent report shows up as a score
 * of 0 with no breakdown. Each step writes to the state only after its last early return, so a
 * failed step leaves the state as it found it.
 */
#include "generation/review_steps.h"

#include <functional>
#include <string>
#include <string_view>

#include "ai/answers.h"
#include "generation/review_prompts.h"
#include "pipeline/default_prompts.h"
#include "pipeline/step_options.h"
#include "platform/text.h"
#include "refine/prompt_fields.h"
#include "refine/prompt_helpers.h"
#include "refine/review_feedback.h"
#include "refine/rewrite_result.h"

namespace qv {

namespace {

// Used by both reviews through ask_reviewer. A low temperature makes a model's answers vary less,
// which matters for scores that are meant to be comparable.
constexpr double k_review_temperature = 0.2;
constexpr double k_rewrite_temperature = 0.3;
// On OpenAI the tailored rewrite runs on this model, whatever the step or the settings name.
constexpr std::string_view k_open_ai_rewrite_model = "gpt-4o-mini";

// The step's built-in system prompt in the run's language, with the instructions after it
// when they hold anything but white space. The instructions are inserted as they are: their
// own "@@...@@" text is never filled.
std::string system_prompt(std::string_view built_in, std::string_view language,
                          std::string_view instructions) {
    std::string system = fill_at_placeholders(built_in, {{"LANG", language_label(language)}});
    const std::string trimmed = trim(instructions);
    // Editing steps join their parts with a blank line even when the parts are empty, so the text
    // can be nothing but line breaks. Without the trim, the heading below could be sent with no
    // instructions under it.
    if (trimmed.empty()) return system;
    return system +
           "\n\nADDITIONAL INSTRUCTIONS FROM THE USER (apply these in addition to everything "
           "above):\n" +
           trimmed;
}

// editing_instructions in run_state.cpp reads the same config key, so a rename has to be made in
// both.
std::string extra_instructions(const Step& step) {
    return json_str_member(step.config, "extra_instructions");
}

// What both reviewers are told beyond their own prompt: the owner's instructions, the rules the
// writer had to follow, and the owner's material.
std::string review_instructions(const Step& step, const RunState& state) {
    // Without owner instructions the text starts with the blank line; system_prompt trims it off.
    return append_owner_material(extra_instructions(step) + "\n\n" +
                                     std::string(k_additional_quality_rules),
                                 state.owner_material);
}

// Gives null for a non-object, a missing key and a stored null alike, so callers need one check
// for all three. The result is a copy and does not depend on the lifetime of `answer`. A report
// that was never written can be passed too.
Json member_or_null(const Json& answer, const char* key) {
    if (!answer.is_object()) return nullptr;
    auto it = answer.find(key);
    return it == answer.end() ? Json(nullptr) : *it;
}

size_t item_count(const Json& report, const char* key) {
    return json_array_member(report, key).size();
}

// One line "  {check}: {score}/100" per check of a review's scores; "" when there are none.
std::string score_breakdown_text(const Json& scores) {
    if (!scores.is_object()) return {};
    std::string out;
    for (const auto& [check, entry] : scores.items()) {
        // A check must be an object with a "score" to show a value. An answer such as
        // {"meta_tags": 70} gives the line "  meta_tags: undefined/100", because the bare number
        // is not looked at.
        std::string score = "undefined";
        if (entry.is_object() && entry.contains("score"))
            score = json_text_or_undefined(entry["score"]);
        // The break goes before each line but the first, so the text has no trailing line break to
        // add to the prompt's own.
        if (!out.empty()) out += '\n';
        out += "  " + check + ": " + score + "/100";
    }
    return out;
}

// A review's overall score for the rewrite prompt; a review that did not run counts as 0.
std::string overall_score_text(const Json& report) {
    // A review that ran but gave no overall score is also null here and reads as "0".
    const Json score = member_or_null(report, "overall_score");
    return score.is_null() ? "0" : json_text_or_undefined(score);
}

// One reviewer's answer: the step's model settings (their error fails the step before any
// prompt is built), the system prompt with the review instructions, and the user prompt that
// `user_prompt` builds from the article with research.
Result<Json> ask_reviewer(const Step& step, const RunContext& context, const RunState& state,
                          std::string_view built_in_system,
                          const std::function<std::string(const Json&)>& user_prompt) {
    QV_ASSIGN_OR_RETURN(ProviderConfig provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    // A copy of the article with the research added, so the callback finds both in one object.
    const Json article = research_variables(state);
    const std::string system =
        system_prompt(built_in_system, context.language, review_instructions(step, state));
    // An error goes straight back to the step; unlike the rewrite, a review makes no second call.
    return chat_json(provider, context.client, system, user_prompt(article), k_review_temperature);
}

} // namespace

// Builds the report in a local value and moves it into the state last, after the only call that
// can return early.
StepOutcome seo_review_step(const Step& step, const RunContext& context, RunState& state) {
    // Capturing by reference works because ask_reviewer calls this before it returns and keeps no
    // copy of it.
    auto user_prompt = [&](const Json& article) {
        return fill_at_placeholders(k_seo_review_user_prompt,
                                    {{"LANG", language_label(context.language)},
                                     {"FOCUS", context.facts.focus_keyword},
                                     {"TITLE", article_title(article, context.facts.title)},
                                     {"SECONDARY", join_or_none(context.facts.secondary_keywords)},
                                     {"META_TITLE", json_str_member(article, "meta_title")},
                                     {"META_DESC", json_str_member(article, "meta_description")},
                                     {"CONTENT", article_text(article)}});
    };
    QV_ASSIGN_OR_RETURN(
        Json answer, ask_reviewer(step, context, state, k_seo_review_system_prompt, user_prompt));

    Json report = Json::object();
    // The prompt-specific names seo_scores and overall_seo_score become "scores" and
    // "overall_score". The E-E-A-T report uses the same two names, which lets the rewrite read
    // both reports with the same helpers.
    report["scores"] = member_or_null(answer, "seo_scores");
    report["overall_score"] = member_or_null(answer, "overall_seo_score");
    report["issues"] = json_array_member(answer, "issues");
    report["weak_headings"] = json_array_member(answer, "weak_headings");
    report["suggested_title"] = member_or_null(answer, "suggested_title");
    report["suggested_meta_title"] = member_or_null(answer, "suggested_meta_title");
    report["suggested_meta_description"] = member_or_null(answer, "suggested_meta_description");
    state.seo_report = std::move(report);

    // `report` has been moved from, so the summary must read the stored one. Indexing a const Json
    // needs the key to exist; "overall_score" was set above, as null if the answer had none.
    const Json& stored = state.seo_report;
    return "seo review: score " + json_text_or_undefined(stored["overall_score"]) + ", " +
           std::to_string(item_count(stored, "issues")) + " issues, " +
           std::to_string(item_count(stored, "weak_headings")) + " weak headings";
}

StepOutcome eeat_review_step(const Step& step, const RunContext& context, RunState& state) {
    auto user_prompt = [&](const Json& article) {
        // research_variables adds this key when the run has research.
        const std::string fact_sheet = json_str_member(article, "research_fact_sheet");
        const std::string research =
            fact_sheet.empty() ? "" : "\nRESEARCH FACT SHEET:\n" + fact_sheet;
        return fill_at_placeholders(k_eeat_review_user_prompt,
                                    {{"LANG", language_label(context.language)},
                                     {"FOCUS", context.facts.focus_keyword},
                                     {"TITLE", article_title(article, context.facts.title)},
                                     {"CONTENT", article_text(article)},
                                     {"RESEARCH", research}});
    };
    QV_ASSIGN_OR_RETURN(
        Json answer, ask_reviewer(step, context, state, k_eeat_review_system_prompt, user_prompt));

    const std::string guidance = json_str_member(answer, "missing_expert_guidance");
    Json report = Json::object();
    report["scores"] = member_or_null(answer, "eeat_scores");
    report["overall_score"] = member_or_null(answer, "overall_eeat_score");
    // These lists keep their reply names. A list newly requested in the prompt reaches the report
    // only when it is named here as well.
    for (const char* list : {"issues", "language_errors", "thin_sections", "ai_phrases_found",
                             "promotional_mentions", "fact_check_issues"})
        report[list] = json_array_member(answer, list);
    // "none" is also what the prompt asks for when the advice is adequate, so an empty answer and
    // an adequate article read the same.
    report["missing_expert_guidance"] = guidance.empty() ? "none" : guidance;
    state.eeat_report = std::move(report);

    const Json& stored = state.eeat_report;
    return "eeat review: score " + json_text_or_undefined(stored["overall_score"]) + ", " +
           std::to_string(item_count(stored, "issues")) + " issues, " +
           std::to_string(item_count(stored, "language_errors")) + " language errors, " +
           std::to_string(item_count(stored, "fact_check_issues")) + " fact-check issues, " +
           std::to_string(item_count(stored, "ai_phrases_found")) + " AI phrases";
}

// Gathers settings and prompt text first, then calls the model, and touches the article only once
// an answer with content is there. The reports are inputs: no new ones are stored, so afterwards
// they still describe the draft from before the rewrite.
StepOutcome tailored_rewrite_step(const Step& step, const RunContext& context, RunState& state) {
    const std::string instructions = editing_instructions(step, context, state);
    QV_ASSIGN_OR_RETURN(ProviderConfig step_provider,
                        step_llm_options(context.input.provider, *context.input.db, step.config));
    // Has to come after the step's options are resolved, or the model named there would win over
    // the fixed one.
    const ProviderConfig provider =
        config_with_openai_model(step_provider, k_open_ai_rewrite_model);
    // Serves both as the source of the prompt and as the base that the answer is applied to.
    const Json article = research_variables(state);

    const std::string language = language_label(context.language);
    const std::string title = article_title(article, context.facts.title);
    const std::string meta = suggested_meta(state.seo_report, title);
    // Takes the raw language from the context, not the `language` label above, because
    // system_prompt makes the label itself.
    const std::string system =
        system_prompt(k_tailored_rewrite_system_prompt, context.language, instructions);
    // With both reports null this still gives a complete prompt: "0" for the overall scores and
    // empty breakdowns. The meta heading ends without a line break, so the layout after it depends
    // on how `meta` begins.
    const std::string user = fill_at_placeholders(
        k_tailored_rewrite_user_prompt,
        {{"LANG", language},
         {"SEO_OVERALL", overall_score_text(state.seo_report)},
         {"EEAT_OVERALL", overall_score_text(state.eeat_report)},
         {"SEO_BREAKDOWN", score_breakdown_text(member_or_null(state.seo_report, "scores"))},
         {"EEAT_BREAKDOWN", score_breakdown_text(member_or_null(state.eeat_report, "scores"))},
         {"TITLE", title},
         {"FOCUS", context.facts.focus_keyword},
         {"SECONDARY", join_or_none(context.facts.secondary_keywords)},
         {"CONTENT", article_text(article)},
         {"ISSUES", review_feedback_text(state.seo_report, state.eeat_report)},
         {"META_BLOCK", meta.empty() ? "" : "\n=== META TAG CHANGES ===" + meta}});

    Result<Json> answer = chat_json(provider, context.client, system, user, k_rewrite_temperature);
    // Repeats the identical request after any error of the first call. The second result replaces
    // the first, so when both fail the second error is the one reported. An answer that parses but
    // has no content counts as a success here and is not tried again.
    if (!answer.ok())
        answer = chat_json(provider, context.client, system, user, k_rewrite_temperature);
    if (!answer.ok()) return std::move(answer).take_error();

    // Without content the answer would leave the article's text behind or, worse, let the
    // answer's JSON stand in for it: refuse and keep the draft as it was.
    if (json_str_member(*answer, "content").empty()) return Error("rewrite returned no content");
    // Reached only with non-empty content, so the assignment never follows a refused answer.
    state.article = apply_rewrite_result(article, *answer, state.seo_report, state.eeat_report);
    return std::string("rewritten");
}

} // namespace qv
