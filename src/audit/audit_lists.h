#pragma once
// List helpers of the site audit: the check names accepted from a scan's options, the address
// filters, the page priority and page entries of the report, the page summaries of a group of
// competing pages, the page entries of a shared search and the addresses of a group's members.
//
// The page helpers are templates over the audit's page record (it lives with the audit, above
// this folder); they read its fields url, status, title, meta_description, h1, internal_links,
// ttfb_ms, word_count, inlinks and depth, and a triage record's issues, quality and severity.

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace qv {

// Adds each text that is one of the six category names (exact); other texts are ignored.
void collect_roast_options(const std::vector<std::string>& checks, std::set<std::string>& into);

// Addresses whose lower-cased form holds an include text (any, when there are none) and no
// exclude text, all compared lower-cased; kept as given.
std::vector<std::string> filter_audit_addresses(const std::vector<std::string>& addresses,
                                                const std::vector<std::string>& include,
                                                const std::vector<std::string>& exclude);

// The "url" member of each member object of a group (null where missing).
Json pluck_url_values(const Json& members);

// One row of a search query that several pages share.
struct SharedSearchRow {
    size_t page = 0; // position in the page list
    int64_t impressions = 0;
    int64_t clicks = 0;
    double position = 0;
};
// {"clicks", "impressions", "position" (one decimal; null when not finite), "url"} per row.
Json cannibal_page_entries(const std::vector<SharedSearchRow>& rows,
                           const std::vector<std::string>& addresses);

// Higher means more in need of attention.
template <typename Page, typename Triage>
int64_t page_review_priority(const Page& page, const Triage* triage) {
    int64_t points = 0;
    if (page.title.empty()) points += 3;
    if (page.meta_description.empty()) points += 2;
    if (page.h1.empty()) points += 3;
    if (page.word_count < 300) points += 2;
    if (page.ttfb_ms > 800) points += 1;
    if (page.internal_links.size() < 3) points += 1;
    if (page.inlinks == 0) points += 2;
    if (triage) {
        points += 4 * triage->severity;
        if (triage->quality < 60) points += (60 - triage->quality) / 10;
    }
    return points;
}

// The report's page rows for the first 150 positions; depth 99 is written as null.
template <typename Page, typename Triage>
Json build_page_entries(const std::vector<size_t>& positions, const std::vector<Page>& pages,
                        const std::map<size_t, Triage>& triage,
                        const std::map<size_t, Json>& reviews) {
    constexpr size_t k_rows = 150;
    constexpr uint64_t k_unknown_depth = 99;
    Json rows = Json::array();
    for (size_t position : positions) {
        if (rows.size() == k_rows) break;
        const Page& p = pages[position];
        auto t = triage.find(position);
        auto r = reviews.find(position);
        Json issues = Json::array();
        if (t != triage.end())
            for (const auto& issue : t->second.issues) issues.push_back(issue);
        rows.push_back(Json{
            {"url", p.url},
            {"status", p.status},
            {"title", p.title},
            {"words", p.word_count},
            {"ttfb_ms", p.ttfb_ms},
            {"inbound", p.inlinks},
            {"depth", p.depth == k_unknown_depth ? Json(nullptr) : Json(p.depth)},
            {"quality", t == triage.end() ? Json(nullptr) : Json(t->second.quality)},
            {"ai_issues", std::move(issues)},
            {"review", r == reviews.end() ? Json(nullptr) : r->second},
        });
    }
    return rows;
}

// {"inbound", "title", "url", "words"} per position.
template <typename Page>
Json page_summary_object(const std::vector<size_t>& positions, const std::vector<Page>& pages) {
    Json out = Json::array();
    for (size_t position : positions) {
        const Page& p = pages[position];
        out.push_back(Json{
            {"inbound", p.inlinks}, {"title", p.title}, {"url", p.url}, {"words", p.word_count}});
    }
    return out;
}

} // namespace qv
