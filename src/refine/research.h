#pragma once
// Web-search results for the research and resolve-sources steps: the facts block of the writing
// prompts, and the source placeholders (<source name=".." query=".." />) turned into links.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace qv {

// The research items ({query, results: [{title, url, snippet}]}) as a prompt block; a fixed
// sentence when there are none.
std::string research_facts_block(std::span<const Json> items);

using SourceTag = std::pair<std::string, std::string>; // (name, query) as written

// The (name, query) of every source tag of the text, in order, duplicates included.
std::vector<SourceTag> source_tag_names(std::string_view text);

// The text with every source tag replaced by its name (escaped for HTML).
std::string strip_source_tags(std::string_view text);

struct SourceTagHash {
    size_t operator()(const SourceTag& tag) const {
        return std::hash<std::string>()(tag.first) * 31 + std::hash<std::string>()(tag.second);
    }
};
// The URL chosen for each distinct tag; none when its search failed or found nothing.
using SourceResolutions = std::unordered_map<SourceTag, std::optional<std::string>, SourceTagHash>;

// The text with every source tag replaced by a link to its resolved URL, or by its name when it
// has none (or the URL is not an http(s) URL). Names and URLs are escaped for HTML.
std::string resolve_source_tags(std::string_view text, const SourceResolutions& resolutions);

// The candidate URL (in the search service's order) that best fits the source name: one on the
// source's own host, else the deepest page, else any http(s) candidate; none without candidates.
std::optional<std::string> pick_source_url(std::string_view name,
                                           std::span<const std::string> candidates);

// One search: POST {base}/search with "X-API-KEY" and the body; the "organic" array of the
// answer (empty when it has none). Fails on transport errors, statuses 400 to 599 and bodies
// that are not JSON. The base address is QUORVANE_SERPER_BASE or the public service.
Result<Json> serper_organic_search(std::string_view key, Json body);

// The research step's searches: up to three results per query, queries without results left out.
// No request is made when the trimmed key is empty. Failed searches are dropped.
std::vector<Json> research_items(std::string_view key, std::span<const std::string> queries,
                                 std::string_view country, std::string_view language);

// What the resolve-sources step did to a text, and its report line.
struct ResolvedSources {
    std::string content;
    std::string report;
};

// Resolves the text's source tags through one search per distinct tag, or strips them to their
// names without a key; the text stays as it is when it has no tags.
ResolvedSources resolve_sources(std::string_view content, std::string_view key,
                                std::string_view country, std::string_view language);

} // namespace qv
