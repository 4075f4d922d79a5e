#pragma once
// The fixed orders that features put their lists in before cutting, showing or handing them to
// a model. Every ordering is stable: callers rely on equal elements keeping their input order
// (the first suggestion per paragraph, the earlier of two equal queries). Each reorders the
// caller's list in place and accepts any list, the empty one included.

#include "platform/json.h"
#include "records/context_readers.h"
#include "records/record_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Stable in-place sort; `before(a, b)` is true when `a` must come before `b`.
template <class T, class Before> void stable_order(std::vector<T>& list, Before before) {
    if (list.size() < 2) return;
    std::stable_sort(list.begin(), list.end(), before);
}

// Stable in-place sort by a key computed once per element, largest key first.
template <class T, class Key> void stable_order_by_key_desc(std::vector<T>& list, Key key) {
    if (list.size() < 2) return;
    using K = decltype(key(list.front()));
    std::vector<std::pair<K, size_t>> keyed;
    keyed.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) keyed.emplace_back(key(list[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<T> ordered;
    ordered.reserve(list.size());
    for (const auto& entry : keyed) ordered.push_back(std::move(list[entry.second]));
    list = std::move(ordered);
}

// Position-change rows by number of "change", highest first; rows without one last.
void sort_by_change(std::vector<Json>& rows);
// Cluster ROI rows by number of "revenue", then integer of "pageviews", highest first; a
// missing value after every present one.
void sort_by_revenue(std::vector<Json>& rows);
// Quality-check rows by number of "score", lowest first; rows without one first.
void sort_by_score(std::vector<Json>& rows);

// Keyword candidates by length in characters, longest first.
void compare_keyword_length(std::vector<std::string>& keywords);
// Texts in ascending byte order.
void sort_strings(std::vector<std::string>& texts);

// 0 for "comparison", 1 for "commercial", 2 for anything else (exact, case-sensitive).
int funnel_intent_rank(std::string_view content_intent);

// 3 for a published article, 2 for any other article, 1 for every other kind.
int overlap_group(const OverlapCandidate& candidate);
// Overlap candidates by overlap group, highest first; within a group `id` ascending.
void sort_overlap_candidates(std::vector<OverlapCandidate>& candidates);

// Link suggestions by `paragraph`, highest first.
void sort_link_suggestions_by_paragraph(std::vector<LinkSuggestion>& suggestions);

// similarity − 0.03 × min(uses, 5), plus 1 when topic-tied, all in 32-bit floats.
float block_weight(const ScoredChunk& chunk);
// Experience-block chunks by block weight, highest first (when there is a query vector).
void sort_blocks_by_weight(std::vector<ScoredChunk>& chunks);
// Experience-block chunks: topic-tied first, then fewest uses first (no query vector).
void sort_prompt_items(std::vector<ScoredChunk>& chunks);
// Style chunks by similarity, highest first.
void sort_chunks_by_score(std::vector<ScoredChunk>& chunks);
// Lesson entries by similarity, highest first.
void sort_by_float_desc(std::vector<RuleText>& lessons);

// (score, item) pairs by score, highest first: the overlap report's pairs.
template <class T> void sort_by_score_desc(std::vector<std::pair<double, T>>& pairs) {
    stable_order(pairs, [](const auto& a, const auto& b) {
        // NaN cannot arise; were it to, it sorts last instead of breaking the order.
        return (std::isnan(b.first) && !std::isnan(a.first)) || a.first > b.first;
    });
}
// (score, candidate) pairs by score, highest first: the overlap prompt block's pairs.
template <class T> void sort_by_score_desc_b(std::vector<std::pair<double, T>>& pairs) {
    sort_by_score_desc(pairs);
}
// (part index, answer) pairs by index, ascending.
template <class T> void sort_by_number(std::vector<std::pair<uint64_t, T>>& parts) {
    stable_order(parts, [](const auto& a, const auto& b) { return a.first < b.first; });
}
// (clicks, query) pairs by clicks, highest first.
template <class T> void sort_by_count_desc(std::vector<std::pair<int64_t, T>>& tallies) {
    stable_order(tallies, [](const auto& a, const auto& b) { return a.first > b.first; });
}

// Owner page candidates by `priority(page)` (the owner-page score), highest first.
template <class Page, class Priority>
void sort_pages_by_priority(std::vector<Page>& pages, Priority priority) {
    stable_order_by_key_desc(pages, priority);
}
// Crawl positions chosen for the AI review by `priority(position)`, highest first.
template <class Priority>
void sort_pages_by_review_priority(std::vector<size_t>& positions, Priority priority) {
    stable_order_by_key_desc(positions, priority);
}
// Crawl positions of all pages for the report, by `priority(position)`, highest first.
template <class Priority>
void sort_pages_by_review_priority_b(std::vector<size_t>& positions, Priority priority) {
    stable_order_by_key_desc(positions, priority);
}

// Competing-page groups: most searches first, then most member pages.
template <class Group> void sort_audit_rows(std::vector<Group>& groups) {
    stable_order(groups, [](const Group& a, const Group& b) {
        if (a.searches.size() != b.searches.size()) return a.searches.size() > b.searches.size();
        return a.members.size() > b.members.size();
    });
}
// Audit findings: highest severity first, then most affected pages (`samples`).
template <class Finding> void sort_audit_rows_b(std::vector<Finding>& findings) {
    stable_order(findings, [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity) return a.severity > b.severity;
        return a.samples.size() > b.samples.size();
    });
}

} // namespace qv
