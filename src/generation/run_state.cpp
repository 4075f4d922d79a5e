/*
 * Derives from the run context and run state what the steps hand to models: template variables,
 * article data with research, call settings and editing instructions. Template text goes through
 * build_step_variables and then fill_template_vars, while merge_article_json brings a model's
 * answer back into the article. The functions that take the run state read it without changing it;
 * merge_article_json alters the article passed to it.
 */
#include "generation/run_state.h"

#include <array>
#include <string>

#include "ai/prompts.h"
#include "pipeline/step_options.h"
#include "store/store.h"

namespace qv {

std::string article_content(const RunState& state) {
    return json_str_member(state.article, "content");
}

StepVariables build_step_variables(const RunContext& context, const RunState& state) {
    // Starts from the run's own variables; the names set below overwrite any of the same name.
    StepVariables vars = state.variables;
    const std::string article_title = json_str_member(state.article, "title");
    const BriefFacts& facts = context.facts;
    vars["title"] = article_title.empty() ? facts.title : article_title;
    vars["focus_keyword"] = facts.focus_keyword;
    // Two keywords "a" and "b" give "a, b"; an empty list gives an empty string.
    std::string joined;
    for (size_t i = 0; i < facts.secondary_keywords.size(); ++i) {
        if (i) joined += ", ";
        joined += facts.secondary_keywords[i];
    }
    vars["secondary_keywords"] = joined;
    vars["language"] = language_name(context.language);
    vars["content"] = article_content(state);
    vars["excerpt"] = json_str_member(state.article, "excerpt");
    vars["meta_title"] = json_str_member(state.article, "meta_title");
    vars["meta_description"] = json_str_member(state.article, "meta_description");
    vars["brief"] = context.input.brief.brief_content;
    vars["site_name"] = context.input.site.name;
    vars["domain"] = context.input.site.domain;
    vars["year"] = std::to_string(context.year);
    // Set even without research: an empty value makes {{research}} vanish, while an unset name
    // would leave the braces in the text.
    vars["research"] = state.research ? state.research->fact_sheet : std::string();
    vars["competitors"] = state.competitor_analysis ? state.competitor_analysis->dump() : "";
    return vars;
}

// Works in one pass from left to right. Inserted values are not scanned again, so braces inside a
// value stay as text. Names must match exactly, spaces included.
std::string fill_template_vars(std::string_view text, const StepVariables& variables) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find("{{", pos);
        // With no further opening or closing braces, the rest is copied unchanged after the loop.
        if (open == std::string_view::npos) break;
        const size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        auto it = variables.find(std::string(text.substr(open + 2, close - open - 2)));
        if (it != variables.end()) {
            out += it->second;
            pos = close + 2;
        } else {
            // Not a variable: keep the braces and look for a placeholder starting inside them.
            out += "{{";
            // For "{{ {{title}}" with title "Tea", the first name read is " {{title", which is
            // unknown. Moving on by just two characters finds the inner placeholder and gives "{{
            // Tea".
            pos = open + 2;
        }
    }
    out.append(text.substr(pos));
    return out;
}

void merge_article_json(Json& article, const Json& answer) {
    // Checked before the article is touched, so an unusable answer does not turn a null article
    // into an empty object.
    if (!answer.is_object()) return;
    if (!article.is_object()) article = Json::object();
    static constexpr std::array<const char*, 7> keys = {
        "title", "content", "excerpt", "meta_title", "meta_description", "faq_items", "slug"};
    for (const char* key : keys) {
        auto it = answer.find(key);
        // Null or missing keeps the old value, but an empty string replaces it: {"title": null,
        // "excerpt": ""} keeps the title and clears the excerpt. Keys outside the list are
        // dropped.
        if (it != answer.end() && !it->is_null()) article[key] = *it;
    }
}

// Without research the article is returned as it is, possibly null, so callers cannot count on an
// object.
Json research_variables(const RunState& state) {
    Json out = state.article;
    if (state.research) {
        if (!out.is_object()) out = Json::object();
        out["research_fact_sheet"] = state.research->fact_sheet;
        out["research_data"] = {{"queries", state.research->queries},
                                {"sources", state.research->sources}};
    }
    return out;
}

// The values are matched by position, so their order must follow RefineContext.
RefineContext model_call_context(const RunContext& context, ProviderConfig step_provider) {
    return RefineContext{context.client, std::move(step_provider), context.input.keys,
                         context.language, context.country};
}

// A missing or non-array list gives no names, and non-string entries are skipped: ["A", 3, "B"]
// gives A and B.
std::vector<std::string> brief_product_names(const Brief& brief) {
    std::vector<std::string> names;
    const Json content = brief.content();
    if (!content.is_object()) return names;
    auto list = content.find("product_names");
    if (list == content.end() || !list->is_array()) return names;
    for (const Json& name : *list)
        if (name.is_string()) names.push_back(name.get<std::string>());
    return names;
}

// The editing counterpart of review_instructions, with the site's competitor rules in place of the
// quality rules.
std::string editing_instructions(const Step& step, const RunContext& context,
                                 const RunState& state) {
    return append_owner_material(json_str_member(step.config, "extra_instructions") + "\n\n" +
                                     competitor_rule_block(context.site_settings),
                                 state.owner_material);
}

} // namespace qv
