#pragma once
// Field values of the research, review, rewrite and polish prompts, read from the article
// object of a generation run, and the resolution of its fact markers ("[F3]") into links.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json.h"

namespace qv {

// The article's "content" when a non-empty text, else its "article_content", else "".
std::string article_text(const Json& article);

// The article's "title" when a non-empty text, else `fallback` when not empty, else its
// "meta_title" text, else "".
std::string article_title(const Json& article, std::string_view fallback);

// The English name of a two-letter language code ("nl" gives "Dutch"); other codes unchanged.
std::string language_label(std::string_view code);

// The keywords joined by ", ", or "none" when that gives the empty text.
std::string join_or_none(std::span<const std::string> keywords);

// How many markers a resolution linked and how many it removed.
struct FactMarkerCounts {
    size_t resolved = 0;
    size_t stripped = 0;
};

// A copy of the article whose text has every fact marker that names a research result of
// "research_data" turned into a link to it, and every other marker removed.
Json resolve_fact_markers(const Json& article, FactMarkerCounts* counts = nullptr);

// resolve_fact_markers with the resolve-sources step's report line
// "verify citations: {} resolved, {} unknown stripped".
std::pair<Json, std::string> verify_citations(const Json& article);

} // namespace qv
