#pragma once
// Readers of the internal-links pass: which cluster articles may still be offered as link
// targets, and one link suggestion out of the model's answer.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "links/link_candidates.h"
#include "platform/json.h"
#include "records/context_readers.h"
#include "records/record_types.h"

namespace qv {

// The targets in order, minus those whose lower-cased focus keyword is one of `excluded`, and,
// when the article already has `linked` links, minus those whose "/" + slug occurs in `html`.
std::vector<LinkCandidate> filter_link_candidates(std::vector<LinkCandidate> targets,
                                                  std::span<const std::string> excluded,
                                                  size_t linked, std::string_view html);

// One element of the model's "links" list: paragraph and target non-negative JSON integers
// (1.0 and "1" are not), phrase a JSON text taken as it is; none otherwise.
std::optional<LinkSuggestion> read_link_suggestion(const Json& element);

} // namespace qv
