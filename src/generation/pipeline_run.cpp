/*
 * Runs a brief through its pipeline and returns the article with the keywords and year it was made
 * for. The input is first turned into a context that stays constant for the run; the enabled steps
 * then run in order on one shared RunState, each building on what the earlier ones left there.
 * Progress goes to the brief's log around each step. A run ends in an error when a step that stops
 * on error fails, or when no content exists at the end.
 */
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
    // gmtime_r fills the local struct, so concurrent runs share no buffer. tm_year counts from
    // 1900: 126 gives 2026.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (!gmtime_r(&now, &parts)) return 2026;
    return parts.tm_year + 1900;
}

size_t count_link_markers(const Json& article) {
    const std::string content = json_str_member(article, "content");
    size_t count = 0;
    // Counts openings only, so a marker counts whatever follows its name; 14 is the length of the
    // searched text.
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
    // The lock lasts for this one write, so it is not held while a step runs.
    auto held = db.lock();
    write_log(held, brief_id, text);
}

} // namespace

RunContext make_run_context(BriefRunInput input) {
    RunContext context;
    context.input = std::move(input);
    // Bound after the move, so both refer to the context's own copy of the input.
    const Brief& brief = context.input.brief;
    const Site& site = context.input.site;
    context.site_settings = site.settings;
    context.content_intent = brief.content_intent;
    context.year = current_utc_year();
    context.product_brief = brief.article_type == "product";
    context.language = site.language;
    context.country = site.country;
    BriefFacts& facts = context.facts;
    // Needs content_intent and year, which must therefore be set above.
    facts.title = strip_keyword_years(brief.title, context.content_intent, context.year);
    facts.focus_keyword =
        strip_keyword_years(brief.focus_keyword, context.content_intent, context.year);
    const std::string& secondary_text = brief.secondary_keywords;
    // Depth is checked before parsing. Text that is too deep or malformed gives a value that is no
    // array, not an exception, and the list stays empty.
    const Json secondary = json_nesting_exceeds(secondary_text)
                               ? Json()
                               : Json::parse(secondary_text, nullptr, false);
    // All or nothing: ["a", 3] yields no secondary keywords at all.
    bool all_text = secondary.is_array();
    if (all_text)
        for (const Json& k : secondary) all_text = all_text && k.is_string();
    if (all_text)
        for (const Json& k : secondary)
            facts.secondary_keywords.push_back(
                strip_keyword_years(k.get<std::string>(), context.content_intent, context.year));
    return context;
}

Result<BriefRunResult> run_brief_pipeline(const BriefRunInput& input) {
    const RunContext context = make_run_context(input);
    Db& db = *context.input.db;
    const BriefId brief_id = context.input.brief_id;
    const bool product = context.product_brief;
    // A rewrite takes precedence: rewriting a product brief loads the "rewrite" pipeline, yet
    // `product` stays true for the marker pass at the end.
    const std::string kind = context.input.rewrite ? "rewrite" : product ? "product" : "article";
    const std::optional<SiteId> site_id = context.input.site.id;

    const LoadedPipeline pipeline = load_pipeline(db, kind, site_id);
    size_t enabled = 0;
    for (const Step& step : pipeline.steps) enabled += step.enabled ? 1 : 0;
    log_line(db, brief_id,
             "pipeline: " + kind + " (" + std::string(pipeline_source_name(pipeline.source)) +
                 ", " + std::to_string(enabled) + " steps)");

    RunState state;
    for (const Step& step : pipeline.steps) {
        if (!step.enabled) continue;
        const std::string& name = step.label.empty() ? step.type : step.label;
        const auto started = std::chrono::steady_clock::now();
        log_line(db, brief_id, "▶ " + name);
        const size_t before = count_link_markers(state.article);
        StepOutcome outcome = run_step(step, context, state);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const size_t after = count_link_markers(state.article);
        if (outcome.ok()) {
            std::string line = "✓ " + name + " (" + seconds_text(seconds) + "s)";
            if (!outcome.value().empty()) line += " — " + outcome.value();
            // Shows in the log which step added or lost link markers, for example 3 → 0.
            if (before != after)
                line += " [internal links " + std::to_string(before) + " → " +
                        std::to_string(after) + "]";
            log_line(db, brief_id, line);
            continue;
        }
        log_line(db, brief_id,
                 "✗ " + name + " (" + seconds_text(seconds) + "s): " + outcome.error());
        // Otherwise the next step continues with the state as the failed one left it.
        if (step_stops_on_error(step)) return Error(name + ": " + outcome.error());
    }

    // Runs after the last step, so it does not depend on the pipeline having a marker step. Empty
    // content is skipped, or markers alone could pass for an article in the check below.
    if (product && !json_str_member(state.article, "content").empty()) {
        state.article["content"] = append_product_block_markers(
            json_str_member(state.article, "content"), brief_product_names(context.input.brief));
    }
    if (json_str_member(state.article, "content").empty())
        return Error("The pipeline produced no article — it needs a 'Write the article' step");
    // Research working data stays out of the returned article; erasing an absent key does nothing.
    state.article.erase("research_fact_sheet");
    state.article.erase("research_data");

    BriefRunResult result;
    result.state = std::move(state);
    result.content_intent = context.content_intent;
    result.focus_keyword = context.facts.focus_keyword;
    result.secondary_keywords = context.facts.secondary_keywords;
    result.year = context.year;
    return result;
}

} // namespace qv
