#include "pipeline/step_catalog.h"

#include <initializer_list>
#include <string_view>

namespace qv {

namespace {

Json field(std::string_view key, std::string_view label, std::string_view type) {
    return Json{{"key", key}, {"label", label}, {"type", type}};
}

Json with_help(Json f, std::string_view help) {
    f["help"] = help;
    return f;
}

Json with_options(Json f, std::initializer_list<std::string_view> options) {
    Json list = Json::array();
    for (std::string_view option : options) list.push_back(option);
    f["options"] = std::move(list);
    return f;
}

Json with_default(Json f, Json value) {
    f["default"] = std::move(value);
    return f;
}

// The four settings that read the same wherever they appear.
Json extra_instructions() {
    return with_help(field("extra_instructions", "Extra instructions for this step", "textarea"),
                     "Added to the step's prompt. Leave empty for the default behaviour.");
}
Json provider() {
    return with_options(field("provider", "AI provider (empty = your default)", "select"),
                        {"", "anthropic", "openai"});
}
Json model() {
    return field("model", "Model (empty = default)", "text");
}
Json on_error() {
    return with_help(
        with_options(field("on_error", "If this step fails", "select"), {"continue", "stop"}),
        "continue = keep the previous version and go on");
}

Json step_type(std::string_view type, std::string_view label, std::string_view group,
               unsigned llm_calls, std::string_view help, Json fields) {
    return Json{{"type", type},           {"label", label}, {"group", group},
                {"llm_calls", llm_calls}, {"help", help},   {"fields", std::move(fields)}};
}

} // namespace

Json pipeline_catalog() {
    Json write_fields = Json::array({
        with_default(field("temperature", "Creativity (0-1)", "number"), 0.7),
        field("system_override", "Replace the system prompt (advanced)", "textarea"),
        extra_instructions(),
        with_default(field("use_style_library", "Use the style library", "bool"), true),
        with_default(field("use_learned_rules", "Apply learned rules (auto-optimizer)", "bool"),
                     true),
        with_default(field("use_knowledge_library", "Use the knowledge library", "bool"), true),
        with_default(field("use_internal_links", "Add internal link context", "bool"), true),
        provider(),
        model(),
    });
    Json custom_fields = Json::array({
        field("system", "System prompt", "textarea"),
        with_help(field("user", "Prompt", "textarea"),
                  "e.g. Improve the intro of this article: {{content}}"),
        with_help(with_options(field("output", "What to do with the answer", "select"),
                               {"content", "json", "variable"}),
                  "content = replaces the article HTML \u00b7 json = merges "
                  "title/content/excerpt/meta fields \u00b7 variable = stores it for later steps"),
        field("var_name", "Variable name (for 'variable')", "text"),
        with_default(field("temperature", "Creativity (0-1)", "number"), 0.5),
        provider(),
        model(),
        on_error(),
    });
    Json http_fields = Json::array({
        with_options(field("method", "Method", "select"), {"POST", "GET", "PUT"}),
        field("url", "URL", "text"),
        field("headers", "Headers (one 'Name: value' per line)", "textarea"),
        with_help(field("body", "Body (JSON template)", "textarea"),
                  "e.g. {\"title\": \"{{title}}\", \"html\": \"{{content}}\"}"),
        field("var_name", "Store the response in variable", "text"),
        field("merge_json", "Merge a JSON response into the article", "bool"),
        on_error(),
    });
    auto only_on_error = [] { return Json::array({on_error()}); };
    auto review_fields = [] { return Json::array({extra_instructions(), on_error()}); };

    return Json::array({
        step_type("research", "Research facts and sources", "Research", 1,
                  "Finds real facts and sources via Serper so the writer does not invent "
                  "statistics.",
                  only_on_error()),
        step_type("competitors", "Competitor analysis", "Research", 1,
                  "Reads the top-3 Google results and tells the writer what to beat. Needs a "
                  "Serper key.",
                  only_on_error()),
        step_type("product_research", "Research the products", "Research", 1,
                  "Specs, pros, cons per product from review sites (product articles).",
                  only_on_error()),
        step_type("write", "Write the article", "Writing", 1,
                  "Writes the first version with your tone of voice, style library and internal "
                  "links.",
                  std::move(write_fields)),
        step_type("rewrite", "Rewrite with feedback", "Writing", 1,
                  "Rewrites a rejected article using the feedback.",
                  Json::array({extra_instructions(), provider(), model()})),
        step_type("seo_review", "SEO review", "Review", 1,
                  "An SEO editor scores the draft and lists what to fix.", review_fields()),
        step_type("eeat_review", "E-E-A-T review", "Review", 1,
                  "Checks experience, expertise, authority and trust.", review_fields()),
        step_type("tailored_rewrite", "Rewrite based on the reviews", "Review", 1,
                  "Rewrites the draft addressing exactly the problems the reviewers found.",
                  review_fields()),
        step_type("resolve_sources", "Resolve source references", "Review", 0,
                  "Turns source placeholders into real, checked links.", review_fields()),
        step_type("final_polish", "Final polish", "Review", 1,
                  "A last pass for natural human style. Uses Claude when a Claude key is set.",
                  review_fields()),
        step_type("ensure_product_blocks", "Product blocks check", "Cleanup", 0,
                  "Appends any missing [PRODUCT_BLOCK] shortcode.", Json::array()),
        step_type("clean_html", "Clean the HTML", "Cleanup", 0,
                  "Removes html/body wrappers the model sometimes adds.", Json::array()),
        step_type("validate_links", "Check external links", "Cleanup", 0,
                  "Keeps working links (rel=\"nofollow noopener\") and removes broken ones.",
                  Json::array()),
        step_type("images", "Create images", "Media", 0,
                  "Featured and in-article images (Pixabay first, then OpenAI).", only_on_error()),
        step_type("custom_llm", "Your own AI step", "Custom", 1,
                  "Write your own prompt. Use {{content}}, {{title}}, {{focus_keyword}}, "
                  "{{research}}, {{language}} and results of earlier steps as {{your_variable}}.",
                  std::move(custom_fields)),
        step_type("http_request", "Call a web address (webhook / API)", "Custom", 0,
                  "Send or fetch data from any service, like an n8n HTTP node. Templates work in "
                  "every field.",
                  std::move(http_fields)),
    });
}

std::vector<std::string> known_step_types() {
    std::vector<std::string> types;
    for (const Json& entry : pipeline_catalog()) types.push_back(entry["type"].get<std::string>());
    return types;
}

} // namespace qv
