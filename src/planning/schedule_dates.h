#pragma once
// Spreading a number of articles over the coming calendar days of one site: days on which the
// site does not publish are skipped, every other day is filled up to the site's posts per day
// (counting what is already planned there), and nothing is planned more than 365 days ahead.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv {

using Date = std::chrono::sys_days;

// The day key "YYYY-MM-DD" of a date.
std::string day_key(Date date);

// One date per wanted article, never decreasing; a date appears once per article planned on it.
// `excluded_weekdays` holds weekday numbers (0 = Sunday ... 6 = Saturday; other values exclude
// nothing); `posts_per_day` 0 counts as 1; `existing` maps day keys to the articles already
// planned there (absent days count 0). The start date and the 365 days after it may be used;
// when that horizon is passed the result is shorter than `wanted`.
std::vector<Date> plan_schedule_dates(const std::vector<int64_t>& excluded_weekdays,
                                      uint64_t posts_per_day,
                                      const std::map<std::string, uint64_t>& existing, Date start,
                                      size_t wanted);

} // namespace qv
