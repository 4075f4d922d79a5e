// One audit run from start to result: the phases in their order, the stage texts and percents on
// the scan's row, and the result JSON.
#include "audit/scans.h"

#include <chrono>
#include <cmath>
#include <numeric>

#include "audit/ai_review.h"
#include "audit/audit_lists.h"
#include "audit/cannibalisation.h"
#include "audit/checks.h"
#include "audit/crawler.h"
#include "audit/link_graph.h"
#include "audit/pagespeed.h"
#include "audit/scores.h"
#include "audit/url_rules.h"
#include "platform/time.h"

namespace qv {

namespace {

// Records the settings inside the result. The extra prompt appears only as whether there was one,
// and the PageSpeed key is not copied.
Json options_echo(const RoastOptions& o) {
    return Json{{"checks", Json(o.checks)},
                {"include", Json(o.include)},
                {"exclude", Json(o.exclude)},
                {"max_pages", o.max_pages},
                {"budget_usd", o.budget_usd},
                {"tone", o.tone},
                {"extra_prompt", !o.extra_prompt.empty()}};
}

// A member of the summary answer: "" or [] stand for no summary, null for a missing member.
Json summary_member(const Json& answer, const char* name) {
    if (!answer.is_object()) return nullptr;
    // Uses find because operator[] on a const nlohmann object requires the key to exist.
    auto it = answer.find(name);
    return it == answer.end() ? Json(nullptr) : *it;
}

// With 3 decimals, 0.01234 is scaled to 12.34, rounded to 12 and returned as 0.012.
double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

Result<Json> audit_site(Db& db, int64_t scan_id, const RoastOptions& options) {
    // The steady clock is not moved by changes of the system time, so the duration cannot turn
    // negative.
    const auto started = std::chrono::steady_clock::now();
    const std::string host = url_host(options.url);
    // A failed crawl is the one error returned from here. Later phases without a result leave
    // empty values or a note, and the audit goes on.
    QV_ASSIGN_OR_RETURN(CrawlOutcome crawl, crawl_site(db, scan_id, options));
    // A reference, so the link measurements are made on the same vector that the checks, the AI
    // phases and the result read afterwards.
    std::vector<RoastPage>& pages = crawl.pages;

    // The percents rise with the phases: 46, 50, 52, 54, then 55 to 70 for the quick review, 70 to
    // 80 for the deep one and 90 for the report. A new phase needs a value between its neighbours,
    // or the progress would jump back.
    set_scan_progress(db, scan_id, "Analysing links", 46);
    measure_link_graph(pages, options.url, crawl.facts.sitemap_found);

    set_scan_progress(db, scan_id, "Running the SEO checks", 50);
    const std::vector<AuditCheck> checks =
        build_audit_checks(pages, crawl.facts, options.url, crawl.home_compression, options.checks);

    std::vector<std::string> notes;
    Json speed = Json::array();
    if (options.enabled("speed")) {
        set_scan_progress(db, scan_id, "Measuring speed with PageSpeed Insights", 52);
        PageSpeedOutcome measured = measure_pagespeed(options, pages);
        speed = std::move(measured.entries);
        if (measured.note) notes.push_back(*measured.note);
    }

    std::vector<CannibalisationGroup> groups;
    if (options.enabled("cannibalization")) {
        set_scan_progress(db, scan_id, "Looking for pages that compete with each other", 54);
        groups = find_competing_pages(pages, options, db);
    }

    AuditAi ai = run_ai_setup(db, options, notes);
    TriageMap triage;
    std::vector<Json> judgements;
    ReviewMap reviews;
    // Without a main model the triage, judgements and reviews stay empty. The scores, findings and
    // page order below are still worked out from these empty values.
    if (ai.main) {
        if (options.enabled("content") || options.enabled("onpage"))
            triage = run_ai_triage(ai, pages, options, [&](size_t groups_done, size_t batches) {
                // A finished group counts as four batches, capped because the last group may be
                // smaller. With 10 batches, one group shows 4/10 and 55 + 6 = 61 percent; three
                // groups show 10/10 and 55 + 15 = 70, as 18 is cut to 15.
                const size_t done = std::min(batches, 4 * groups_done);
                const size_t pct =
                    55 + std::min<size_t>(60 * groups_done / std::max<size_t>(batches, 1), 15);
                set_scan_progress(db, scan_id,
                                  "Quick review of the pages " + std::to_string(done) + "/" +
                                      std::to_string(batches),
                                  static_cast<int64_t>(pct));
            });
        if (!groups.empty()) judgements = judge_competing_groups(groups, pages, options, ai);
        // The percent is 70 plus a tenth of the share done, so batch 2 of 4 gives 75. The maximum
        // with 1 prevents a division by zero when there are no batches.
        reviews = run_deep_review(ai, pages, triage, options, [&](size_t batch, size_t batches) {
            set_scan_progress(db, scan_id,
                              "Reading the weakest pages " + std::to_string(batch) + "/" +
                                  std::to_string(batches),
                              static_cast<int64_t>(70 + 10 * batch / std::max<size_t>(batches, 1)));
        });
    }

    const uint64_t pages_ok = count_pages_ok(pages);
    const AuditScores scored = score_categories({options.checks, pages, checks, speed,
                                                 count_cannibalising(groups, judgements),
                                                 count_groups_with_searches(groups)});
    const Json issues = build_roast_findings(checks, pages_ok);
    const Json cannibalization = build_cannibalisation_groups(groups, pages, judgements);
    // Fills in 0, 1, 2 and so on, so the ordering starts from all pages. `order` holds positions
    // in `pages`, which therefore must not be rearranged before build_page_entries.
    std::vector<size_t> positions(pages.size());
    std::iota(positions.begin(), positions.end(), size_t{0});
    const std::vector<size_t> order = order_pages_by_weakness(pages, triage, positions);

    set_scan_progress(db, scan_id, "Writing the report", 90);
    // Used as it stands when there is no main model or the summary call fails, so the result has
    // the same members either way.
    Json summary = Json{{"headline", ""}, {"roast", ""}, {"top_fixes", Json::array()}};
    if (ai.main) {
        Result<Json> written = write_audit_summary(
            ai, options,
            {pages, triage, issues, scored.scores, scored.overall, speed, cannibalization, pages_ok,
             &reviews, crawl.facts.pages_in_sitemap});
        if (written.ok())
            summary = std::move(written).value();
        else
            notes.push_back("The AI could not write the summary: " + written.error());
    }

    // Whole seconds, cut off rather than rounded: 59.9 seconds count as 59. Measured after the
    // summary, so the AI phases are included.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    // report_text.cpp reads many of these members by name; one renamed only here would be treated
    // there as missing.
    Json result = Json::object();
    result["url"] = options.url;
    result["host"] = host;
    // The time at which the result is put together, near the end of the run, not when the scan
    // began.
    result["created"] = rfc3339_utc(db.clock().utc_now());
    result["duration_s"] = seconds.count();
    result["pages_crawled"] = pages.size();
    result["pages_ok"] = pages_ok;
    result["pages_in_sitemap"] = crawl.facts.pages_in_sitemap;
    result["options"] = options_echo(options);
    result["scores"] = scored.scores;
    result["overall"] = scored.overall;
    result["headline"] = summary_member(summary, "headline");
    result["roast"] = summary_member(summary, "roast");
    result["top_fixes"] = summary_member(summary, "top_fixes");
    result["issues"] = issues;
    result["cannibalization"] = cannibalization;
    result["speed"] = speed;
    result["pages"] = build_page_entries(order, pages, triage, reviews);
    result["ai_notes"] = notes;
    // Read after the summary was written, the last AI step here, so its spending is part of the
    // estimate.
    result["cost"] =
        Json{{"estimated_usd", round_to(ai.budget.spent, 3)},
             {"limit_usd", options.budget_usd},
             {"note", "Estimate, calculated before each AI call with a safety margin."}};
    // True as soon as one competing group has searches attached.
    result["gsc_used"] = count_groups_with_searches(groups) > 0;
    return result;
}

} // namespace

Result<Json> run_site_audit(Db& db, int64_t scan_id, const RoastOptions& options) {
    return audit_site(db, scan_id, options);
}

} // namespace qv
