#pragma once
// The published articles of a brief's cluster as the writing prompt's INTERNAL LINKING block
// lists them: read from their rows, put in funnel order, and written one numbered line each.

#include <span>
#include <string>
#include <vector>

#include "platform/json.h"

namespace qv {

// A published article of the brief's cluster that the writing prompt or the links pass may link
// to.
struct LinkCandidate {
    std::string title;
    std::string focus_keyword;
    std::string content_intent; // never empty: "informational" when the row has none
    std::vector<std::string> secondary_keywords;
    std::string excerpt;
    std::string slug;
};

// Rows {title, focus_keyword, secondary_keywords, excerpt, slug, content_intent} as link
// candidates, one per row, in order; a missing or mistyped member takes its default.
std::vector<LinkCandidate> collect_link_candidates(std::span<const Json> rows);

// The cluster's published articles by funnel_intent_rank, lowest first; stable.
void sort_cluster_articles_by_intent(std::vector<LinkCandidate>& articles);

// `{n}. "{title}" → use keyword: "{keyword}" [{intent}]` with up to 4 related topics and the
// first 120 characters of the excerpt on indented lines; no intent marker for "informational".
std::vector<std::string> format_about_lines(std::span<const LinkCandidate> candidates);

} // namespace qv
