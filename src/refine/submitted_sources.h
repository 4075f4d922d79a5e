#pragma once
// The "submit_rewrite" tool through which the polish rewrite hands back its article and sources,
// and the anchoring that makes sure every submitted source is linked in the text.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace qv {

// The tool definition offered to the model, built afresh on every call.
Json submit_rewrite_tool();

struct AnchoredSources {
    std::string content;        // the text with the inserted links
    size_t inserted = 0;        // at most one link per source
    std::vector<Json> unlinked; // {"name", "url", "claim"} of sources that found no place
};

// Links each source ({"name", "url", "claim"}) whose URL is not in the text yet at the first
// whole-word occurrence of its name, the name's first part or its host's label, outside links,
// tags, scripts and styles. Sources without name or URL, or whose URL is not http(s), are left
// out without trace.
AnchoredSources anchor_submitted_sources(std::string_view content, std::span<const Json> sources);

} // namespace qv
