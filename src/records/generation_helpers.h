#pragma once
// Small routines that the article pipeline and its neighbours share: the article title from the
// written HTML, section headings, whether a publish time lies ahead, and one-line texts for
// prompts.

#include "platform/json.h"
#include "platform/regex.h"
#include "platform/time.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Group 1 of the match with its tags stripped; none without a match.
std::optional<std::string> strip_with_pattern(const std::optional<Match>& match);

// Group 1 of every match, tags stripped, the empty results left out; document order.
std::vector<std::string> collect_heading_texts(const Regex& pattern, std::string_view text);

// None without a time; else true only when `at` lies strictly after the clock's now.
std::optional<bool> is_after_now(const std::optional<TimePoint>& at,
                                 const Clock& clock = system_clock());

// True for an article row whose "status" is "published", or "scheduled" with an RFC 3339
// "publish_at" that is not later than now; false otherwise, also for a missing or unreadable time.
bool is_published_or_due(const Json& article, const Clock& clock = system_clock());

// "- {label}: {value}" for a field whose value in `data` is a text that is not blank.
std::optional<std::string> template_data_line(const Json& field, const Json& data);

// "- {check_type} (score {score as JSON}): {first 600 characters of details}".
std::string quality_check_line(const Json& row);

} // namespace qv
