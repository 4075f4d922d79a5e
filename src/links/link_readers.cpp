/*
 * Narrows the articles that may still be linked to, and reads single link suggestions out of JSON,
 * giving none for an element that lacks a usable part.
 */
#include "links/link_readers.h"

#include <algorithm>

#include "platform/text.h"

namespace qv {

std::vector<LinkCandidate> filter_link_candidates(std::vector<LinkCandidate> targets,
                                                  std::span<const std::string> excluded,
                                                  size_t linked, std::string_view html) {
    std::vector<LinkCandidate> kept;
    kept.reserve(targets.size());
    for (LinkCandidate& target : targets) {
        const std::string keyword = to_lower(target.focus_keyword);
        // Only the candidate's keyword is lower-cased here, so the entries of `excluded` must
        // already be in lower case to match.
        if (std::find(excluded.begin(), excluded.end(), keyword) != excluded.end()) continue;
        // An empty slug would search for "/" alone, which nearly any HTML contains.
        if (linked != 0 && !target.slug.empty() &&
            html.find("/" + target.slug) != std::string_view::npos)
            continue;
        kept.push_back(std::move(target));
    }
    return kept;
}

std::optional<LinkSuggestion> read_link_suggestion(const Json& element) {
    const auto paragraph = json_uint64(json_member(element, "paragraph"));
    if (!paragraph) return std::nullopt;
    const Json& phrase = json_member(element, "phrase");
    if (!phrase.is_string()) return std::nullopt;
    const auto target = json_uint64(json_member(element, "target"));
    if (!target) return std::nullopt;
    // Neither number has been compared with a list length here, so check both before using them as
    // positions.
    return LinkSuggestion{phrase.get<std::string>(), *paragraph, *target};
}

} // namespace qv
