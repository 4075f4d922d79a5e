/*
 * Turns article rows into link candidates, orders them by funnel rank and writes each as a
 * numbered entry for a prompt. The steps are independent: the numbers follow the order of the
 * vector, so a caller that wants ranked entries sorts before formatting.
 */
#include "links/link_candidates.h"

#include <algorithm>

#include "platform/text.h"
#include "records/context_readers.h"
#include "records/orderings.h"

namespace qv {

std::vector<LinkCandidate> collect_link_candidates(std::span<const Json> rows) {
    std::vector<LinkCandidate> candidates;
    candidates.reserve(rows.size());
    for (const Json& row : rows) {
        std::string intent = json_str_member(row, "content_intent");
        // Filled in here because the formatter drops the marker only for this exact word; an empty
        // intent would print as " []".
        if (intent.empty()) intent = "informational";
        candidates.push_back({json_str_member(row, "title"), json_str_member(row, "focus_keyword"),
                              std::move(intent), read_keyword_list(row, "secondary_keywords"),
                              json_str_member(row, "excerpt"), json_str_member(row, "slug")});
    }
    return candidates;
}

void sort_cluster_articles_by_intent(std::vector<LinkCandidate>& articles) {
    stable_order(articles, [](const LinkCandidate& a, const LinkCandidate& b) {
        return funnel_intent_rank(a.content_intent) < funnel_intent_rank(b.content_intent);
    });
}

std::vector<std::string> format_about_lines(std::span<const LinkCandidate> candidates) {
    std::vector<std::string> lines;
    lines.reserve(candidates.size());
    size_t n = 0;
    for (const LinkCandidate& candidate : candidates) {
        // The text "commercial" gives " [commercial]", the bracketed form that the funnel
        // paragraph in link_prompt.cpp refers to.
        std::string marker = candidate.content_intent == "informational"
                                 ? ""
                                 : " [" + candidate.content_intent + "]";
        std::string line = std::to_string(++n) + ". \"" + candidate.title +
                           "\" \u2192 use keyword: \"" + candidate.focus_keyword + "\"" + marker;
        if (!candidate.secondary_keywords.empty()) {
            line += "\n   Related topics: ";
            // Six secondary keywords show the first four, two show both; the minimum keeps the
            // loop inside the vector.
            size_t shown = std::min<size_t>(candidate.secondary_keywords.size(), 4);
            for (size_t i = 0; i < shown; ++i) {
                if (i > 0) line += ", ";
                line += candidate.secondary_keywords[i];
            }
        }
        if (!candidate.excerpt.empty())
            line += "\n   About: " + cut_code_points(candidate.excerpt, 120);
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace qv
