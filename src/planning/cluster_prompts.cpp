/*
 * Turns a topic's context into the text sent to the model: a system prompt filled from a template
 * and a user prompt put together piece by piece. The one-request plan is the base: the first batch
 * of a large plan reuses both its functions with a changed range, while later batches and approved
 * suggestions fill templates of their own. The placeholder names listed here have to match the
 * ones in those templates. Nothing is kept between calls, so a caller that works in batches has to
 * pass in the focus keywords planned so far.
 */
#include "planning/cluster_prompts.h"

#include "planning/planning_prompt_text.h"
#include "planning/planning_templates.h"
#include "platform/ascii.h"
#include "records/context_readers.h"

namespace qv {

namespace templates = planning_templates;

namespace {

// The search intents the site wants covered, as labelled lines; "" when it names none.
std::string search_intent_block(const std::vector<std::string>& intents) {
    // An empty result leaves no gap in the prompt. The text below brings its own leading blank
    // line, because in the template {{INTENT_INSTRUCTIONS}} follows the image rules directly.
    if (intents.empty()) return "";
    return "\n\nThe cluster articles must cover the following search intents:\n- " +
           join(intent_angle_labels(intents), "\n- ") +
           "\n\nDistribute the articles so each search intent is represented.";
}

// Only a string of length zero gets the fallback; a string of spaces counts as text and is kept.
std::string text_or(const std::string& text, std::string_view fallback) {
    return text.empty() ? std::string(fallback) : text;
}

// Numbers restart at 1 with each call, so they are positions in this chunk, not in the whole list
// of suggestions. A first suggestion without type, title and intent is shown in the first chunk as
// number 1, [cluster], Untitled and informational. Focus keyword and description have no fallback,
// so their labels can stand with nothing behind them.
std::string suggestion_lines(std::span<const Suggestion> suggestions, PlanChunk chunk) {
    std::string lines;
    size_t number = 0;
    for (const Suggestion& suggestion : suggestions) {
        lines += std::to_string(++number) + ". ";
        // The first-chunk template picks the pillar by this type, so the tag has to be there; the
        // later template takes every entry as a cluster article and has no use for it.
        if (chunk == PlanChunk::First)
            lines += "[" + text_or(suggestion.article_type, "cluster") + "] ";
        lines += in_quotes(text_or(suggestion.title, "Untitled")) +
                 " (focus keyword: " + suggestion.focus_keyword +
                 ", content_intent: " + text_or(suggestion.content_intent, "informational") +
                 ")\n   Description: " + suggestion.description + "\n\n";
    }
    return lines;
}

} // namespace

// The range reaches the model through {{MIN}} and {{MAX}}: 8 and 12 become "8-12 cluster
// articles". All seven placeholders of cluster_plan_template get their value in this one list, so
// a placeholder added to the template needs an entry here as well.
std::string cluster_system_prompt(const TopicContext& context, const Clock& clock) {
    const std::string language = planning_language_name(context.language);
    const std::string year_text = std::to_string(planning_year(clock));
    const std::string min = std::to_string(context.min_articles);
    const std::string max = std::to_string(context.max_articles);
    const std::string intent_block = intent_block_text(context.strategic_intent);
    const std::string intents = search_intent_block(context.search_intents);
    return fill_prompt_placeholders(templates::cluster_plan_template(),
                                    {{"LANG", language},
                                     {"YEAR", year_text},
                                     {"MIN", min},
                                     {"MAX", max},
                                     {"INTENT_BLOCK", intent_block},
                                     {"INTENT_INSTRUCTIONS", intents},
                                     {"EXCLUSION", context.exclusion_block}});
}

// Each optional block opens and closes with a line break, so whichever blocks are present stay one
// blank line apart. The current year is absent because this function takes no clock; the system
// prompt states it.
std::string cluster_plan_prompt(const TopicContext& context) {
    const std::string language = planning_language_name(context.language);
    std::string user =
        "Create a complete topic cluster plan for the subject: " + in_quotes(context.name) +
        "\nOutput language: " + language + "\n\nDescription: " +
        (has_visible_text(context.description) ? context.description
                                               : "No additional description provided.") +
        "\n";
    if (!context.writing_instructions.empty())
        user +=
            "\nIMPORTANT WRITING INSTRUCTIONS (these apply to ALL articles in this cluster):\n" +
            context.writing_instructions +
            "\n\nApply these instructions when determining the titles, focus keywords, "
            "outlines and writing instructions of each article. Every article MUST align with "
            "these instructions.\n";
    if (!context.keywords.empty())
        user += "\nPreferred keywords: " + join(context.keywords, ", ") +
                "\n(Use these keywords as the basis for the focus keywords of the articles)\n";
    if (!context.cluster_ideas.empty())
        user += "\nMANDATORY CLUSTER IDEAS (these MUST be included as cluster articles):\n- " +
                join(context.cluster_ideas, "\n- ") +
                "\n\nCreate a cluster article for each of these ideas. Use the idea as the basis "
                "for the title and focus keyword. You may add EXTRA cluster articles to cover the "
                "topic completely, but the ideas above MUST always be included.\n";
    // The intents go in as the context holds them, on one line; the system prompt lists the same
    // intents by label and asks for the articles to be spread over them.
    if (!context.search_intents.empty())
        user +=
            "\nCover the following search intents: " + join(context.search_intents, ", ") + "\n";
    // The 70/20/10 wording stands for money topics too: their own distribution is in the
    // system prompt.
    user += "\nGenerate a pillar article (informational) and " +
            std::to_string(context.min_articles) + "-" + std::to_string(context.max_articles) +
            " cluster articles with the 70/20/10 content intent distribution "
            "(informational/commercial/comparison). Choose the exact number based on how many "
            "unique subtopics are needed to cover this subject COMPLETELY for topical authority. "
            "Prefer fewer but stronger articles over many thin ones. Make sure all articles are "
            "unique and together cover the subject completely. Focus keywords must have "
            "search-volume potential for " +
            language + "-speaking audiences.\n\nIMPORTANT: All output MUST be in " + language +
            ". The commercial and comparison articles must target buyer-intent keywords in " +
            language +
            " (the equivalents of best, cost, price, compare, vs, top, review, experience with, "
            "when, is X worth it). These articles convert best when written informatively and "
            "neutrally.";
    return user;
}

PromptPair cluster_batch_prompts(const TopicContext& context, int64_t batch, int64_t count,
                                 const std::vector<std::string>& planned_keywords,
                                 const Clock& clock) {
    // Here `count` and `planned_keywords` are ignored: nothing is planned yet and the number is
    // fixed.
    if (batch <= 1) {
        // The first batch is the one-request plan held to 19 cluster articles, so that with
        // the pillar no answer carries more than 20 articles.
        TopicContext first = context;
        // Equal ends make the range read "19-19" in both prompts. The change is made on a copy, so
        // the caller's context keeps its own range.
        first.min_articles = 19;
        first.max_articles = 19;
        return {cluster_system_prompt(first, clock), cluster_plan_prompt(first)};
    }
    const std::string language = planning_language_name(context.language);
    const std::string count_text = std::to_string(count);
    const std::string year_text = std::to_string(planning_year(clock));
    // This list is all that a later batch's prompts say about the articles already planned, so a
    // keyword left out of it can be proposed again.
    const std::string existing = join(planned_keywords, ", ");
    PromptPair prompts;
    prompts.system_prompt =
        fill_prompt_placeholders(templates::cluster_batch_template(),
                                 {{"COUNT", count_text},
                                  {"LANG", language},
                                  {"YEAR", year_text},
                                  {"INTENT_LINE", intent_line(context.strategic_intent)},
                                  {"EXISTING", existing}});
    // A later batch repeats only the topic's name, language, description and writing instructions;
    // preferred keywords, cluster ideas and search intents go to the model with the first batch.
    std::string user =
        "Generate " + count_text +
        " additional cluster articles for the topic: " + in_quotes(context.name) +
        "\nOutput language: " + language + "\n\nDescription: " +
        (has_visible_text(context.description) ? context.description : "No description.");
    if (!context.writing_instructions.empty())
        user += "\n\nWRITING INSTRUCTIONS: " + context.writing_instructions;
    prompts.user_prompt_template = std::move(user);
    return prompts;
}

PromptPair approved_plan_prompts(const TopicContext& context,
                                 std::span<const Suggestion> suggestions, PlanChunk chunk,
                                 const Clock& clock) {
    const std::string language = planning_language_name(context.language);
    const std::string year_text = std::to_string(planning_year(clock));
    // One flag picks the template, the opening, the type tags and the closing, so the system and
    // user prompts agree on whether a pillar is expected.
    const bool first = chunk == PlanChunk::First;
    PromptPair prompts;
    prompts.system_prompt =
        fill_prompt_placeholders(first ? templates::approved_first_chunk_template()
                                       : templates::approved_later_chunk_template(),
                                 {{"LANG", language}, {"YEAR", year_text}});

    // The parentheses are needed: + binds tighter than ?:, so without them the topic name and
    // language would be added to the later chunk's wording only.
    std::string user =
        (first ? "Create a complete cluster plan based on the following approved article "
                 "suggestions for the topic "
               : "Create detailed article plans for the following cluster articles for the "
                 "topic ") +
        in_quotes(context.name) + ":\nOutput language: " + language + "\n\n";
    if (!context.writing_instructions.empty()) {
        user += "IMPORTANT WRITING INSTRUCTIONS (apply to ALL articles):\n" +
                context.writing_instructions + "\n\n";
        if (first) user += "Every article MUST align with these instructions.\n\n";
    }
    user += suggestion_lines(suggestions, chunk);
    // The language is added inside each arm, which makes both arms strings. Only the later wording
    // repeats the intent rules; for the first chunk they stand in the system prompt alone.
    user += first ? "Flesh out each article with a detailed outline and writing instructions. "
                    "Preserve the provided titles and focus keywords as much as possible. All "
                    "output must be in " +
                        language + "."
                  : "Flesh out each article with a detailed outline and writing instructions. "
                    "Preserve the provided titles, focus keywords and content_intent as much as "
                    "possible. Adapt the outline to the content_intent (commercial: price "
                    "sections, pros/cons; comparison: comparison table, decision framework). All "
                    "output must be in " +
                        language + ".";
    prompts.user_prompt_template = std::move(user);
    return prompts;
}

} // namespace qv
