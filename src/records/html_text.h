#pragma once
// Text taken out of HTML, and the narrow trim that the quality checks measure with. Several
// subsystems use these, so they sit here rather than with any one of them.

#include <string>
#include <string_view>

namespace qv {

// Every tag replaced by a blank, then runs of white space collapsed to one blank and none left
// at either end.
std::string strip_tags(std::string_view html);

// HTML comments and tags removed with nothing in their place; entities and all other characters
// stay as they are.
std::string strip_html_for_checks(std::string_view html);

// The text without space, tab, line feed, vertical tab, carriage return and NUL at either end;
// form feed and other Unicode white space stay.
std::string trim_text(std::string_view text);

// The text split at Unicode white space, the pieces joined by single blanks.
std::string collapse_white_space(std::string_view text);

} // namespace qv
