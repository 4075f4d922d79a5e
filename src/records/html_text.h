#pragma once
// Text taken out of HTML, and the narrow trim that the quality checks measure with. Several
// subsystems use these, so they sit here rather than with any one of them.

#include <string>
#include <string_view>

namespace qv {

// Every tag replaced by a blank, then runs of white space collapsed to one blank and none left
// at either end.
std::string strip_tags(std::string_view html);

// HTML comments and tags removed with nothing in their place (so words on both sides of a tag
// join); entities, script and style contents, white space and a "<" that starts no tag stay.
// Invalid UTF-8 is cleaned first. Linear in the text, also when comments or tags never close.
std::string strip_html_for_checks(std::string_view html);
// The same written into `out` (which must not hold `html`), keeping the room it has.
void strip_html_for_checks(std::string_view html, std::string& out);

// The text without space, tab, line feed, vertical tab, carriage return and NUL at either end;
// form feed and other Unicode white space stay. A view into `text`.
std::string_view trim_text(std::string_view text);

// The first occurrence of `needle` at or after a position. The last answer is remembered, so
// searches that move forward read the text once in all.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    // The offset of the first occurrence at or after `from`; npos when there is none.
    size_t next(size_t from);

private:
    std::string_view text_;
    std::string_view needle_;
    bool searched_ = false;
    size_t searched_from_ = 0;
    size_t found_ = std::string_view::npos;
};

// The text split at Unicode white space, the pieces joined by single blanks.
std::string collapse_white_space(std::string_view text);

// A fetched page as one line of prompt text: scripts, styles and page furniture dropped, tags
// blanked, the five common entities decoded ("&amp;" first), white space collapsed.
std::string html_to_prompt_text(std::string_view html);

} // namespace qv
