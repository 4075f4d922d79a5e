/*
 * Walks a day cursor forward from the start, leaving a day only when it is excluded or full, until
 * enough dates are found or the horizon is passed.
 */
#include "planning/schedule_dates.h"

#include <array>
#include <cstdio>

namespace qv {

std::string day_key(Date date) {
    const std::chrono::year_month_day ymd(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

std::vector<Date> plan_schedule_dates(const std::vector<int64_t>& excluded_weekdays,
                                      uint64_t posts_per_day,
                                      const std::map<std::string, uint64_t>& existing, Date start,
                                      size_t wanted) {
    std::array<bool, 7> excluded{};
    for (int64_t day : excluded_weekdays)
        if (day >= 0 && day <= 6) excluded[static_cast<size_t>(day)] = true;
    const uint64_t per_day = posts_per_day == 0 ? 1 : posts_per_day;
    const Date horizon = start + std::chrono::days(365);

    std::map<std::string, uint64_t> counts = existing;
    std::vector<Date> dates;
    Date day = start;
    // With all seven weekdays excluded only the horizon ends the loop, and the list stays empty.
    while (dates.size() < wanted && day <= horizon) {
        if (excluded[std::chrono::weekday(day).c_encoding()]) {
            day += std::chrono::days(1);
            continue;
        }
        // An absent day starts at 0 here. With a limit of 2, no day excluded, one article already
        // on the start day and 3 wanted, the result is start, start+1, start+1.
        uint64_t& planned = counts[day_key(day)];
        if (planned >= per_day) {
            day += std::chrono::days(1);
            continue;
        }
        // The same day is tried first for the next article.
        ++planned;
        dates.push_back(day);
    }
    return dates;
}

} // namespace qv
