#pragma once
// The keyword texts of topic planning: titles and keywords without stale years (the rewrites
// themselves live with the other keyword-upkeep patterns in records), and the prompt paragraph
// that tells the model which keywords a site already uses.

#include <cstdint>
#include <span>
#include <string>

#include "platform/time.h"
#include "records/keyword_patterns.h"

namespace qv {

// The calendar year of `at` in UTC, the year that stale years are measured against; a moment
// before 1970 counts as 1970.
int32_t utc_year(TimePoint at);

// "" when both lists are empty; otherwise the "BELANGRIJK" paragraph listing the first 100
// focus keywords and the first 100 secondary keywords, as they stand, ending with the request
// to choose unique focus keywords (no line break after it).
std::string keywords_in_use_block(std::span<const std::string> focus,
                                  std::span<const std::string> secondary);

} // namespace qv
