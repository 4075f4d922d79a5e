#pragma once
// A document sorted by the model into proposed building blocks: pieces of 14,000 characters read
// four at a time, near-duplicates dropped, then each kind merged into a clean set. Nothing is
// stored; the owner reviews the proposal. Also the gap check of a topic.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// At most 40 blocks {text, title, type} read from the answer's "blocks"; never fails.
std::vector<Json> parse_blocks_answer(const Json& answer);

// The system prompt of the sorting calls for an optional topic and the owner's instructions.
std::string sorting_system_prompt(const std::optional<std::string>& topic,
                                  std::string_view instructions);

Result<std::vector<Json>> sort_document_into_blocks(const ProviderConfig& config,
                                                    std::string_view text,
                                                    const std::optional<std::string>& topic,
                                                    std::string_view instructions,
                                                    size_t max_pieces, bool merge);

// The command: the proposal for one pasted document (at most 8 pieces).
Result<Json> suggest_blocks(Db& db, std::string_view text);

// The command: {blocks, missing} for a topic of the site.
Result<Json> experience_gaps(Db& db, SiteId site_id, std::string_view topic);

} // namespace qv
