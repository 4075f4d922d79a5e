#pragma once
// The site's profile drafted by a language model from the set-up questionnaire: the answers
// proposed from the scanned site, and the profile made from the owner's answers.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// The eight questions are `setup_questions()` (records/prompt_lines.h); every answer list
// follows their order.

// The profile as it can be saved: every member present, within fixed limits, with defaults for
// what the model left out or gave in the wrong shape. Never fails.
Json parse_site_profile(const Json& answer);

// Eight proposed answers from the scanned text, in question order ("" where the model had none).
Result<std::vector<std::string>> site_setup_prefill(Db& db, std::string_view name,
                                                    std::string_view domain,
                                                    std::string_view language,
                                                    std::string_view scan);

// The profile made from the owner's answers; fails with "Answer at least one question" when
// every answer is blank.
Result<Json> site_setup_generate(Db& db, std::string_view name, std::string_view domain,
                                 std::string_view language,
                                 const std::vector<std::string>& answers);

} // namespace qv
