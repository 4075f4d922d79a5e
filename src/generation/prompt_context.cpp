/*
 * Gathers everything the writing model should know and joins it into one system and one user
 * prompt. The helpers each return one section, empty when it does not apply, and the builder fills
 * the catalogue templates first and then appends the sections in a fixed order. Library and link
 * texts are fetched before the templates are filled, because their results also feed the
 * placeholders. Findings of earlier steps are read from the run state, which in turn receives the
 * owner material, the used rule ids and the template name. Helpers lock the database themselves
 * for short stretches, so the caller must not hold that lock.
 */
#include "generation/prompt_context.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/prompts.h"
#include "generation/prompt_blocks.h"
#include "learning/learned_rules.h"
#include "links/link_prompt.h"
#include "links/overlap_candidates.h"
#include "pipeline/step_options.h"
#include "pipeline/templates.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "products/prompt_blocks.h"
#include "records/json_text.h"
#include "store/store.h"

namespace qv {

namespace {

// The brief's template block and the template's name; none for a product brief, without a
// template or without a database.
struct TemplateSection {
    std::string block;
    std::string name;
};

// The result also carries the template's name because the builder records it in the run state next
// to using the block.
std::optional<TemplateSection> template_section(const RunContext& context,
                                                const Json& brief_content) {
    if (context.product_brief || context.input.db == nullptr) return std::nullopt;
    std::optional<Json> chosen;
    {
        // The inner scope ends the lock as soon as the template is chosen; `chosen` holds its own
        // value, so the block below is built without the lock.
        auto held = context.input.db->lock();
        chosen = choose_template(held, context.input.brief);
    }
    if (!chosen) return std::nullopt;
    return TemplateSection{template_data_block(*chosen, json_member(brief_content, "template_data"),
                                               language_name(context.language)),
                           json_str_member(*chosen, "name")};
}

// The site's other articles and planned briefs closest to this one; empty when the site's
// overlap mode is "off" or without a database.
std::string overlap_section(const RunContext& context) {
    // Compares by the title and focus keyword in the run's facts, which are already cleaned of
    // stale years, not by the raw ones in the brief.
    if (context.input.db == nullptr) return "";
    auto held = context.input.db->lock();
    return overlap_block_for_brief(held, context.input.site, context.input.brief_id,
                                   context.facts.focus_keyword, context.facts.title);
}

// The published articles of the brief's cluster to link to; empty for a product brief, when
// the step switches it off or without a database.
std::string internal_link_section(const RunContext& context, const Json& config) {
    if (context.product_brief || context.input.db == nullptr) return "";
    const Json& enabled = json_member(config, "use_internal_links");
    // Only an explicit boolean false switches the links off. A missing setting, null or the text
    // "false" leaves them on; the other use_ switches in this step follow the same rule.
    if (enabled.is_boolean() && !enabled.get<bool>()) return "";
    auto held = context.input.db->lock();
    return internal_link_block_for_brief(held, context.input.brief.cluster_id,
                                         context.input.brief.id, context.content_intent);
}

// The owner's style excerpts, knowledge passages and building blocks; none without a database.
// The log lines go to the brief's log.
LibraryPromptSections library_sections(const RunContext& context, const Json& config) {
    // Past this point the run must also carry `parts.library`, which is used without a further
    // test.
    if (context.input.db == nullptr) return {};
    const Json& style = json_member(config, "use_style_library");
    const Json& knowledge = json_member(config, "use_knowledge_library");
    LibraryPromptRequest request;
    request.site_id = context.input.brief.site_id;
    request.topic_id = context.input.brief.topic_id;
    request.brief_id = context.input.brief_id;
    // The style and knowledge lookups get two phrasings. Title "Buying solar panels", keyword
    // "solar panels" and secondary keywords "cost" and "roof" give "Buying solar panels - solar
    // panels" here and "Buying solar panels - solar panels - cost, roof" in the longer query.
    request.short_query = context.facts.title + " - " + context.facts.focus_keyword;
    request.experience_query =
        request.short_query + " - " + join(context.facts.secondary_keywords, ", ");
    request.use_style = !(style.is_boolean() && !style.get<bool>());
    request.use_knowledge = !(knowledge.is_boolean() && !knowledge.get<bool>());
    // Gets the database itself and runs without the lock; the lock is taken afterwards, and only
    // when there are lines to write.
    LibraryPromptSections sections =
        context.input.parts.library->writing_prompt_sections(*context.input.db, request);
    if (!sections.log_lines.empty()) {
        auto held = context.input.db->lock();
        for (const std::string& line : sections.log_lines)
            write_log(held, context.input.brief_id, line);
    }
    return sections;
}

// The active learned rules that fit the brief; none when the step switches them off or without a
// database.
LearnedRulesSection learned_rules(const RunContext& context, const Json& config) {
    // The rules are selected by site, language, article type and a query of title and focus
    // keyword. As with the library, the database is handed over unlocked.
    if (context.input.db == nullptr) return {};
    const Json& enabled = json_member(config, "use_learned_rules");
    if (enabled.is_boolean() && !enabled.get<bool>()) return {};
    LearnedRulesRequest request;
    request.site_id = context.input.brief.site_id;
    request.language = context.language;
    request.article_type = context.input.brief.article_type;
    request.query = context.facts.title + " - " + context.facts.focus_keyword;
    request.openai_api_key = context.input.keys.openai_key;
    return writing_prompt_rules(*context.input.db, request);
}

// The paragraph that makes the article speak as the organisation behind the site.
std::string organisation_voice(const Site& site) {
    // The text speaks of "the owner material above", so it must follow the experience blocks
    // wherever it is used. The name goes in three times and is not checked for being empty.
    const std::string& name = site.name;
    return "ORGANISATION VOICE (this overrides the neutral 'editorial we' of the quality rules): "
           "the article is published by " +
           name +
           " and is written from inside that organisation. Use \"wij\"/\"we\"/\"nosotros\" (in "
           "the article language) as the organisation, speaking from its own projects and way "
           "of working. Name the organisation (" +
           name +
           ") by name at most twice (once where it is substantively relevant, once in the call "
           "to action) and NEVER refer to it in the third person (not \"some agencies, including " +
           name +
           "\"). Everything \"we\" did, saw, charge or believe must come from the owner material "
           "above, and above all every price, range, number of projects or percentage you "
           "attribute to the organisation (\"in our projects\", \"our prices\") must be written "
           "in the owner material; a figure from anywhere else needs a named neutral source and "
           "year, otherwise leave it out; do not make up a personal author, anecdotes or "
           "customers. Where the owner material says nothing, write about the market in general "
           "without \"we\".";
}

// Unlike the other sections this one starts with its own blank line, so the caller appends it
// without a separator. The member names must match the answer shape that the competitor step asks
// the model for.
std::string competitive_analysis_section(const Json& analysis, std::string_view focus_keyword) {
    auto member = [&](const char* key) { return json_value_text(json_member(analysis, key)); };
    return "\n\nCOMPETITIVE ANALYSIS:\nThe top 3 Google results for \"" +
           std::string(focus_keyword) + "\" average " + member("avg_word_count") +
           " words.\nCommon topics they cover: " + member("common_topics") +
           "\nContent gaps (topics they miss): " + member("content_gaps") +
           "\nSuggested headings: " + member("recommended_headings") +
           "\nYour article must be at least " + member("recommended_word_count") +
           " words, cover the gaps and be clearly better than the competition.";
}

} // namespace

// The run state is written only when the matching section has text or a template was found;
// otherwise the earlier value of that field stays.
PromptContext build_prompt_context(const RunContext& context, RunState& state, const Json& config) {
    Json brief_content = context.input.brief.content();
    // Content that is not an object becomes an empty one, because the assignment by key further
    // down would throw on a list or a text.
    if (!brief_content.is_object()) brief_content = Json::object();

    // The style reference (use_style_library), the knowledge passages and experience blocks
    // (use_knowledge_library) from the owner's library.
    const LibraryPromptSections library = library_sections(context, config);
    std::string voice;
    // The organisation voice makes sense only with owner material to draw on, so without
    // experience blocks both it and `owner_material` are left out. The state keeps the same text
    // that is later appended to the user prompt.
    if (!library.experience.empty()) {
        voice = organisation_voice(context.input.site);
        state.owner_material = library.experience + "\n\n" + voice;
    }
    const std::string product_data =
        context.product_brief ? product_comparison_block(brief_content) : std::string();

    // The link block reaches the model twice: inside brief_content and after the user prompt.
    const std::string links = internal_link_section(context, config);
    // Must happen before `vars` is built: the "brief_content" value is a dump of this object, and
    // a later change would not reach it.
    if (!links.empty()) brief_content["internal_linking_instructions"] = links;

    // The page kind selects the catalogue templates. A product brief also gets product data, while
    // the intent instructions, cluster links and article template are left out for it.
    const PageKind kind = context.product_brief ? PageKind::Product : PageKind::Article;
    const PromptPair prompts =
        prompt_templates(context.language, kind, context.input.max_external_references);

    const Json& tone = json_member(context.site_settings, "tone_of_voice");
    // Substituted in this order: a value that brings in a later placeholder gets it filled.
    const std::vector<std::pair<std::string, std::string>> vars = {
        {"title", context.facts.title},
        {"focus_keyword", context.facts.focus_keyword},
        {"keyword_frequency_rule", keyword_density_rule(context.facts.focus_keyword)},
        {"secondary_keywords", join(context.facts.secondary_keywords, ", ")},
        {"article_type", context.input.brief.article_type},
        {"language", language_name(context.language)},
        {"target_audience", json_str_member(brief_content, "target_audience")},
        {"angle_type", json_str_member(brief_content, "angle_type")},
        {"angle_statement", json_str_member(brief_content, "angle_statement")},
        {"brief_content", json_dump(brief_content)},
        {"content_intent_instructions",
         context.product_brief ? std::string() : intent_instructions(context.content_intent)},
        {"tone_instructions", tone_instructions_block(tone)},
        {"style_reference", library.style_reference},
        {"product_data", product_data},
        {"current_year", std::to_string(context.year)},
        {"previous_year", std::to_string(context.year - 1)},
    };

    PromptContext out;
    out.system = fill_user_prompt_template(prompts.system_prompt, vars);
    const std::string override_text = json_str_member(config, "system_override");
    // The override replaces the filled catalogue text and is used word for word, so placeholders
    // in it are not filled. An override of only blanks is ignored, and the site and step extras
    // below are still added to it.
    if (!trim(override_text).empty()) out.system = override_text;
    const std::string site_extra = json_str_member(
        json_member(context.site_settings, "writing_prompts"), "extra_instructions");
    if (!site_extra.empty())
        out.system += "\n\nADDITIONAL SITE-SPECIFIC INSTRUCTIONS:\n" + site_extra;
    const std::string step_extra = json_str_member(config, "extra_instructions");
    if (!step_extra.empty())
        out.system += "\n\nADDITIONAL INSTRUCTIONS FOR THIS STEP:\n" + step_extra;

    std::string& user = out.user;
    // Filling happens before any section is appended, so braces inside the sections below reach
    // the model unchanged.
    user = fill_user_prompt_template(prompts.user_prompt_template, vars);

    // The topic's instructions win; the brief's own are read only when there is no topic or its
    // text is empty.
    std::string writing_instructions;
    if (context.input.topic) writing_instructions = context.input.topic->writing_instructions;
    if (writing_instructions.empty())
        writing_instructions = json_str_member(brief_content, "writing_instructions");

    const uint32_t n = context.input.max_external_references;
    // With 1 the line says "exactly 1 external source link", with 3 "exactly 3 external source
    // links". Zero adds no line here, though the number has already gone to the template lookup
    // above.
    if (n != 0) {
        user += "\n\nEXTERNAL LINKS FOR THIS ARTICLE: include exactly " + std::to_string(n) +
                " external source link" + (n == 1 ? "" : "s") +
                " to real, authoritative sources. This overrides any other number of external "
                "links mentioned above.";
    }
    if (!writing_instructions.empty()) {
        // Prepended rather than appended, so these instructions open the user prompt, ahead of the
        // filled template and the external link line; all later sections still follow at the end.
        user = "MANDATORY WRITING INSTRUCTIONS (these override any conflicting instructions and "
               "apply to the ENTIRE article):\n" +
               writing_instructions + "\n\n" + user;
    }

    // Experience comes first and voice second, because the voice text refers back to the material
    // above it.
    if (!library.experience.empty()) user += "\n\n" + library.experience + "\n\n" + voice;
    if (!library.knowledge.empty()) user += "\n\n" + library.knowledge;

    if (!links.empty()) user += "\n\n" + links;

    if (const std::string overlap = overlap_section(context); !overlap.empty())
        user += "\n\n" + overlap;

    if (LearnedRulesSection rules = learned_rules(context, config); !rules.text.empty()) {
        user += "\n\n" + rules.text;
        // The ids are recorded only when the rule text went into the prompt, so the list matches
        // what the model was given.
        state.used_rule_ids = std::move(rules.lesson_ids);
    }

    if (auto section = template_section(context, brief_content)) {
        user += "\n\n" + section->block;
        state.variables["template"] = section->name;
    }
    user += "\n\n" + competitor_rule_block(context.site_settings);
    // Research can be present with an empty fact sheet, so both tests are needed: the sentence
    // added here forbids facts outside the research, which would make no sense without a list.
    if (state.research && !state.research->fact_sheet.empty()) {
        user += "\n\n\n\n" + state.research->fact_sheet +
                "\nIMPORTANT: Use the facts, tools, and technical terms from the research above. "
                "Do NOT use tools or facts not listed in the research. Every technical term "
                "mentioned must be briefly explained.";
    }
    // Findings can exist and still render to no text, in which case no empty paragraph is added.
    if (state.product_findings) {
        if (const std::string facts = product_facts_block(*state.product_findings); !facts.empty())
            user += "\n\n" + facts;
    }
    // Closes the user prompt; it is present only when the competitor step stored an analysis.
    if (state.competitor_analysis)
        user +=
            competitive_analysis_section(*state.competitor_analysis, context.facts.focus_keyword);
    return out;
}

} // namespace qv
