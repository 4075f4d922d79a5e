#pragma once
// The writing prompt's INTERNAL LINKING block: the published articles of the brief's cluster
// that the writer should link to with "[INTERNAL_LINK: anchor | topic]" markers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/link_candidates.h"
#include "platform/json.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The INTERNAL LINKING block listing the cluster articles to link to; empty without any.
// Informational articles list comparison and commercial articles first.
std::string internal_linking_block(std::vector<LinkCandidate> candidates,
                                   std::string_view content_intent);

// The writing prompt's block of the brief's cluster articles to link to; empty for a brief
// outside a cluster or without published siblings. The caller holds the lock.
std::string internal_link_block_for_brief(Db::Locked& db, std::optional<int64_t> cluster_id,
                                          BriefId brief_id, const std::string& content_intent);

} // namespace qv
