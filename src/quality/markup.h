#pragma once
// Scanners for the element patterns of the checks. Run as regular expressions they cost time
// quadratic in the length of an article with unclosed tags (each search for a closing tag that
// never comes reads to the end of the text again) and a match object per element; these give
// the same matches in one pass. Private to the quality checks.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "records/html_text.h"

namespace qv {

// The inner HTML of every match of "(?si)<p[^>]*>(.*?)</p>", left to right without overlap, as
// views into `html` (valid UTF-8). As with the pattern, <pre> and <picture> open one too.
std::vector<std::string_view> paragraph_elements(std::string_view html);

// The inner HTML of every match of "(?si)<h[23][^>]*>(.*?)</h[23]>", likewise.
std::vector<std::string_view> heading_elements(std::string_view html);

// One match of "(?si)<h[23][^>]*>(.*?)</h[23]>\s*(?:<p[^>]*>(.*?)</p>)?": a level-2 or level-3
// heading and the paragraph right after it, when only white space stands between them.
struct HeadingSection {
    std::string_view heading;                  // the heading's inner HTML
    std::optional<std::string_view> paragraph; // the paragraph's inner HTML
};

// Every such match, left to right without overlap, as views into `html` (valid UTF-8).
std::vector<HeadingSection> heading_sections(std::string_view html);

// Where the run of white space (as \s reads it) that begins at byte `at` of valid UTF-8 `text`
// ends.
size_t skip_white_space(std::string_view text, size_t at);

} // namespace qv
