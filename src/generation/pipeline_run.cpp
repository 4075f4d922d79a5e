#include "generation/pipeline_run.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "generation/prompt_blocks.h"
#include "generation/step_runner.h"
#include "pipeline/pipelines.h"
#include "pipeline/step_options.h"
#include "records/keyword_patterns.h"
#include "store/store.h"

namespace qv {

namespace {

int32_t current_utc_year() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (!gmtime_r(&now, &parts)) return 2026;
    return parts.tm_year + 1900;
}

size_t count_link_markers(const Json& article) {
    const std::string content = json_str_member(article, "content");
    size_t count = 0;
    for (size_t pos = content.find("[INTERNAL_LINK"); pos != std::string::npos;
         pos = content.find("[INTERNAL_LINK", pos + 14))
        ++count;
    return count;
}

std::string seconds_text(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
    return buffer;
}

void log_line(Db& db, BriefId brief_id, const std::string& text) {
    auto held = db.lock();
    write_log(held, brief_id, text);
}

} // namespace

RunContext make_run_context(const BriefRunInput& input) {
    RunContext context;
    context.site_settings = parse_json_member(input.site, "settings");
    const auto intent = input.brief.find("content_intent");
    context.content_intent = intent != input.brief.end() && intent->is_string()
                                 ? intent->get<std::string>()
                                 : std::string("informational");
    context.year = current_utc_year();
    context.product_brief = json_str_member(input.brief, "article_type") == "product";
    context.provider = input.provider;
    context.anthropic_model = input.anthropic_model;
    context.anthropic_key = input.anthropic_key;
    context.openai_key = input.openai_key;
    context.serper_key = input.serper_key;
    context.pixabay_key = input.pixabay_key;
    context.topic = input.topic;
    context.brief = input.brief;
    context.site = input.site;
    context.rewrite = input.rewrite;
    context.db = input.db;
    context.brief_id = input.brief_id;
    context.max_external_references = input.max_external_references;
    if (auto it = input.site.find("language"); it != input.site.end() && it->is_string())
        context.language = it->get<std::string>();
    if (auto it = input.site.find("country"); it != input.site.end() && it->is_string())
        context.country = it->get<std::string>();
    context.title = strip_keyword_years(json_str_member(input.brief, "title"),
                                        context.content_intent, context.year);
    context.focus_keyword = strip_keyword_years(json_str_member(input.brief, "focus_keyword"),
                                                context.content_intent, context.year);
    std::string secondary_text = "[]";
    if (auto it = input.brief.find("secondary_keywords");
        it != input.brief.end() && it->is_string())
        secondary_text = it->get<std::string>();
    const Json secondary = Json::parse(secondary_text, nullptr, false);
    bool all_text = secondary.is_array();
    if (all_text)
        for (const Json& k : secondary) all_text = all_text && k.is_string();
    if (all_text)
        for (const Json& k : secondary)
            context.secondary_keywords.push_back(
                strip_keyword_years(k.get<std::string>(), context.content_intent, context.year));
    return context;
}

Result<BriefRunResult> run_brief_pipeline(const BriefRunInput& input) {
    Db& db = *input.db;
    const RunContext context = make_run_context(input);
    const bool product = context.product_brief;
    const std::string kind = input.rewrite ? "rewrite" : product ? "product" : "article";
    std::optional<SiteId> site_id;
    if (auto it = input.site.find("id"); it != input.site.end() && it->is_number_integer())
        site_id = SiteId(it->get<int64_t>());

    const LoadedPipeline pipeline = load_pipeline(db, kind, site_id);
    size_t enabled = 0;
    for (const Step& step : pipeline.steps) enabled += step.enabled ? 1 : 0;
    log_line(db, input.brief_id,
             "pipeline: " + kind + " (" + std::string(pipeline_source_name(pipeline.source)) +
                 ", " + std::to_string(enabled) + " steps)");

    RunState state;
    for (const Step& step : pipeline.steps) {
        if (!step.enabled) continue;
        const std::string& name = step.label.empty() ? step.type : step.label;
        const auto started = std::chrono::steady_clock::now();
        log_line(db, input.brief_id, "▶ " + name);
        const size_t before = count_link_markers(state.article);
        StepOutcome outcome = run_step(step, context, state);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const size_t after = count_link_markers(state.article);
        if (outcome.ok()) {
            std::string line = "✓ " + name + " (" + seconds_text(seconds) + "s)";
            if (!outcome.value().empty()) line += " — " + outcome.value();
            if (before != after)
                line += " [internal links " + std::to_string(before) + " → " +
                        std::to_string(after) + "]";
            log_line(db, input.brief_id, line);
            continue;
        }
        log_line(db, input.brief_id,
                 "✗ " + name + " (" + seconds_text(seconds) + "s): " + outcome.error());
        if (step_stops_on_error(step)) return Error(name + ": " + outcome.error());
    }

    if (product && !json_str_member(state.article, "content").empty()) {
        state.article["content"] = append_product_block_markers(
            json_str_member(state.article, "content"), brief_product_names(input.brief));
    }
    if (json_str_member(state.article, "content").empty())
        return Error("The pipeline produced no article — it needs a 'Write the article' step");
    state.article.erase("research_fact_sheet");
    state.article.erase("research_data");

    BriefRunResult result;
    result.state = std::move(state);
    result.content_intent = context.content_intent;
    result.focus_keyword = context.focus_keyword;
    result.secondary_keywords = context.secondary_keywords;
    result.year = context.year;
    return result;
}

} // namespace qv
