/*
 * Defines which step types exist and which settings each one offers in the editor. Small builders
 * assemble the setting descriptions as JSON, and a constant table ties each type to its texts,
 * model call count, settings function and phase. Lookups and the editor's catalogue both read that
 * table, so a new row takes effect in all of them. normalize_steps drops stored steps whose type
 * is not found here, so removing or renaming a row also removes those steps from saved pipelines
 * when they are next loaded.
 */
#include "pipeline/step_catalog.h"

#include <initializer_list>
#include <string_view>

namespace qv {

namespace {

// The base of each setting. The with_ helpers take it by value, add one member and return it, so
// they can be nested in any order. The braces form an object because each inner pair starts with a
// string.
Json field(std::string_view key, std::string_view label, std::string_view type) {
    return Json{{"key", key}, {"label", label}, {"type", type}};
}

Json with_help(Json f, std::string_view help) {
    f["help"] = help;
    return f;
}

// The choices go into an array, which keeps them in the order written.
Json with_options(Json f, std::initializer_list<std::string_view> options) {
    Json list = Json::array();
    for (std::string_view option : options) list.push_back(option);
    f["options"] = std::move(list);
    return f;
}

// The value is a Json so that numbers and booleans keep their own type, as with 0.7 and true
// below.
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
    // The empty choice lets a step fall back to the owner's default provider, as the label says.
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

// The settings of the step dialogs; some types share a set.
Json write_fields() {
    // Settings appear in the order listed. They are built by a function because the constexpr
    // table can store a function pointer but not a Json value, which allocates memory.
    return Json::array({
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
}
Json rewrite_fields() {
    return Json::array({extra_instructions(), provider(), model()});
}
// The output choice decides whether var_name matters: it belongs to "variable". The {{content}} in
// the help is literal text for the owner to copy, and nothing here fills it.
Json custom_fields() {
    return Json::array({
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
}
// The backslashes only escape quotes for C++; the owner sees an ordinary JSON template in the
// help.
Json http_fields() {
    return Json::array({
        with_options(field("method", "Method", "select"), {"POST", "GET", "PUT"}),
        field("url", "URL", "text"),
        field("headers", "Headers (one 'Name: value' per line)", "textarea"),
        with_help(field("body", "Body (JSON template)", "textarea"),
                  "e.g. {\"title\": \"{{title}}\", \"html\": \"{{content}}\"}"),
        field("var_name", "Store the response in variable", "text"),
        field("merge_json", "Merge a JSON response into the article", "bool"),
        on_error(),
    });
}
Json review_fields() {
    return Json::array({extra_instructions(), on_error()});
}
Json only_on_error() {
    // Json::array states that a list is meant; plain braces around a single Json can be read as
    // that value itself rather than as a list of one.
    return Json::array({on_error()});
}
Json no_fields() {
    // An empty array rather than null, so "fields" is a list for each type, including those
    // without settings.
    return Json::array();
}

// Short names that keep the table rows below readable.
constexpr StepPhase k_any = StepPhase::Any;
constexpr StepPhase k_post_write = StepPhase::PostWrite;

// Each row gives type, label, group, model calls, help, settings function and phase. The type is
// what stored pipelines refer to, so it has to stay stable and unique: the lookup returns the
// first match. Labels are display text and may differ from those in the built-in pipelines. Row
// order is the order in which the catalogue and the type list are returned.
constexpr StepType k_step_types[] = {
    {"research", "Research facts and sources", "Research", 1,
     "Finds real facts and sources via Serper so the writer does not invent statistics.",
     only_on_error, k_any},
    {"competitors", "Competitor analysis", "Research", 1,
     "Reads the top-3 Google results and tells the writer what to beat. Needs a Serper key.",
     only_on_error, k_any},
    {"product_research", "Research the products", "Research", 1,
     "Specs, pros, cons per product from review sites (product articles).", only_on_error, k_any},
    {"write", "Write the article", "Writing", 1,
     "Writes the first version with your tone of voice, style library and internal links.",
     write_fields, k_any},
    {"rewrite", "Rewrite with feedback", "Writing", 1,
     "Rewrites a rejected article using the feedback.", rewrite_fields, k_any},
    {"seo_review", "SEO review", "Review", 1,
     "An SEO editor scores the draft and lists what to fix.", review_fields, k_post_write},
    {"eeat_review", "E-E-A-T review", "Review", 1,
     "Checks experience, expertise, authority and trust.", review_fields, k_post_write},
    {"tailored_rewrite", "Rewrite based on the reviews", "Review", 1,
     "Rewrites the draft addressing exactly the problems the reviewers found.", review_fields,
     k_post_write},
    {"resolve_sources", "Resolve source references", "Review", 0,
     "Turns source placeholders into real, checked links.", review_fields, k_post_write},
    {"final_polish", "Final polish", "Review", 1,
     "A last pass for natural human style. Uses Claude when a Claude key is set.", review_fields,
     k_post_write},
    {"ensure_product_blocks", "Product blocks check", "Cleanup", 0,
     "Appends any missing [PRODUCT_BLOCK] shortcode.", no_fields, k_post_write},
    {"clean_html", "Clean the HTML", "Cleanup", 0,
     "Removes html/body wrappers the model sometimes adds.", no_fields, k_post_write},
    {"validate_links", "Check external links", "Cleanup", 0,
     "Keeps working links (rel=\"nofollow noopener\") and removes broken ones.", no_fields,
     k_post_write},
    {"images", "Create images", "Media", 0,
     "Featured and in-article images (Pixabay first, then OpenAI).", only_on_error, k_post_write},
    {"custom_llm", "Your own AI step", "Custom", 1,
     "Write your own prompt. Use {{content}}, {{title}}, {{focus_keyword}}, {{research}}, "
     "{{language}} and results of earlier steps as {{your_variable}}.",
     custom_fields, k_any},
    {"http_request", "Call a web address (webhook / API)", "Custom", 0,
     "Send or fetch data from any service, like an n8n HTTP node. Templates work in every field.",
     http_fields, k_any},
};

} // namespace

// The span refers to the constant table, which lives as long as the program, so callers can keep
// it without copying.
std::span<const StepType> step_types() {
    return k_step_types;
}

// Compares exactly, including case, and returns a pointer into the constant table that the caller
// must not delete. For an unknown type it gives nullptr, which has to be checked before use.
const StepType* find_step_type(std::string_view type) {
    for (const StepType& entry : k_step_types)
        if (entry.type == type) return &entry;
    return nullptr;
}

// Calls each row's settings function anew, so the caller gets a tree of its own to change. The
// phase is left out of the result: it describes where a step belongs in the order and is not among
// the members sent.
Json pipeline_catalog() {
    Json catalog = Json::array();
    for (const StepType& entry : k_step_types) {
        catalog.push_back(Json{{"type", entry.type},
                               {"label", entry.label},
                               {"group", entry.group},
                               {"llm_calls", entry.llm_calls},
                               {"help", entry.help},
                               {"fields", entry.fields()}});
    }
    return catalog;
}

// Returns owned strings in table order, independent of the table's own texts.
std::vector<std::string> known_step_types() {
    std::vector<std::string> types;
    for (const StepType& entry : k_step_types) types.emplace_back(entry.type);
    return types;
}

} // namespace qv
