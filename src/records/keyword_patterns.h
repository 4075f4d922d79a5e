#pragma once
// The built-in patterns of keyword upkeep, each compiled once on first use and then shared
// read-only by every thread, and the two rewrites of titles and keywords that use them.

#include "platform/regex.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A process-wide slot for one compiled pattern; filled once, never emptied.
class PatternCell {
public:
    PatternCell() = default;
    PatternCell(const PatternCell&) = delete;
    PatternCell& operator=(const PatternCell&) = delete;

private:
    friend const Regex& compiled_pattern(PatternCell& cell, std::string_view pattern);
    std::once_flag once_;
    std::optional<Regex> regex_;
};

// The cell's pattern, compiled from `pattern` by the first caller while concurrent first callers
// wait; later calls take no lock. A built-in pattern that does not compile stops the program.
const Regex& compiled_pattern(PatternCell& cell, std::string_view pattern);

// The first letter after any leading white space upper-cased ("ß" becomes "SS"); a text whose
// first such character is no lower-case letter comes back unchanged.
std::string capitalize_first_letter(std::string_view text);

// The text without its mentions of years 2000-2099 (in parentheses, after "in/for/of/voor/van/
// from", before a colon, or alone), white space tidied. For the intent "comparison" the years
// stay, except that each of the five years before `year` is brought up to `year`.
std::string strip_keyword_years(std::string_view text, std::string_view content_intent,
                                int32_t year);

} // namespace qv
