#include "generation/prompt_context.h"

#include <string>
#include <utility>
#include <vector>

#include "ai/prompts.h"
#include "generation/prompt_blocks.h"
#include "pipeline/step_options.h"
#include "store/store.h"

namespace qv {

namespace {

std::string text_member(const Json& object, const char* key) {
    return json_str_member(object, key);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

PromptContext build_prompt_context(const RunContext& context, RunState& state, const Json& config) {
    Json brief_content = parse_json_member(context.brief, "brief_content");
    if (!brief_content.is_object()) brief_content = Json::object();

    const PageKind kind = context.product_brief ? PageKind::Product : PageKind::Article;
    PromptPair prompts = prompt_templates(context.language, kind, context.max_external_references);

    std::string secondary;
    for (size_t i = 0; i < context.secondary_keywords.size(); ++i) {
        if (i) secondary += ", ";
        secondary += context.secondary_keywords[i];
    }
    const Json tone =
        context.site_settings.is_object() && context.site_settings.contains("tone_of_voice")
            ? context.site_settings["tone_of_voice"]
            : Json();
    const std::vector<std::pair<std::string, std::string>> vars = {
        {"title", context.title},
        {"focus_keyword", context.focus_keyword},
        {"keyword_frequency_rule", keyword_density_rule(context.focus_keyword)},
        {"secondary_keywords", secondary},
        {"article_type", text_member(context.brief, "article_type")},
        {"language", language_name(context.language)},
        {"target_audience", text_member(brief_content, "target_audience")},
        {"angle_type", text_member(brief_content, "angle_type")},
        {"angle_statement", text_member(brief_content, "angle_statement")},
        {"brief_content", brief_content.dump()},
        {"content_intent_instructions",
         context.product_brief ? std::string() : intent_instructions(context.content_intent)},
        {"tone_instructions", tone_instructions_block(tone)},
        {"style_reference", ""},
        {"product_data", ""},
        {"current_year", std::to_string(context.year)},
        {"previous_year", std::to_string(context.year - 1)},
    };

    PromptContext out;
    out.system = fill_user_prompt_template(prompts.system_prompt, vars);
    const std::string override_text = text_member(config, "system_override");
    if (!trimmed(override_text).empty()) out.system = override_text;
    if (context.site_settings.is_object()) {
        const std::string site_extra = json_str_member(
            context.site_settings.value("writing_prompts", Json()), "extra_instructions");
        if (!site_extra.empty())
            out.system += "\n\nADDITIONAL SITE-SPECIFIC INSTRUCTIONS:\n" + site_extra;
    }
    const std::string step_extra = text_member(config, "extra_instructions");
    if (!step_extra.empty())
        out.system += "\n\nADDITIONAL INSTRUCTIONS FOR THIS STEP:\n" + step_extra;

    out.user = fill_user_prompt_template(prompts.user_prompt_template, vars);

    std::string writing_instructions;
    if (context.topic) writing_instructions = text_member(*context.topic, "writing_instructions");
    if (writing_instructions.empty())
        writing_instructions = text_member(brief_content, "writing_instructions");

    const uint32_t n = context.max_external_references;
    if (n != 0) {
        out.user += "\n\nEXTERNAL LINKS FOR THIS ARTICLE: include exactly " + std::to_string(n) +
                    " external source link" + (n == 1 ? "" : "s") +
                    " to real, authoritative sources. This overrides any other number of "
                    "external links mentioned above.";
    }
    if (!writing_instructions.empty()) {
        out.user = "MANDATORY WRITING INSTRUCTIONS (these override any conflicting instructions "
                   "and apply to the ENTIRE article):\n" +
                   writing_instructions + "\n\n" + out.user;
    }
    out.user += "\n\n" + competitor_rule_block(context.site_settings);
    if (state.research && !state.research->fact_sheet.empty()) {
        out.user += "\n\n\n\n" + state.research->fact_sheet +
                    "\nIMPORTANT: Use the facts, tools, and technical terms from the research "
                    "above. Do NOT use tools or facts not listed in the research. Every technical "
                    "term mentioned must be briefly explained.";
    }
    return out;
}

} // namespace qv
