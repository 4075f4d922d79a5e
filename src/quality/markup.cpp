#include "quality/markup.h"

#include <algorithm>
#include <span>
#include <string>
#include <unicode/utf8.h>

#include "platform/ascii.h"
#include "platform/text.h"

namespace qv {

namespace {

constexpr size_t npos = std::string_view::npos;

size_t skip_white_space(std::string_view text, size_t i) {
    const auto length = static_cast<int32_t>(text.size());
    auto at = static_cast<int32_t>(i);
    while (at < length) {
        int32_t next = at;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        at = next;
    }
    return static_cast<size_t>(at);
}

} // namespace

namespace {

struct Element {
    size_t inner_begin;
    size_t inner_end;
    size_t end; // just past the closing tag
};

// The leftmost element at or after `pos` whose opening tag (a name that `opens` accepts at a
// "<", returning its length, or 0) ends at the next ">" and that one of `closes` closes.
template <typename Opens>
std::optional<Element> next_element(std::string_view lower, size_t pos, Opens opens,
                                    ForwardFinder& tag_end, std::span<ForwardFinder> closes,
                                    size_t close_length) {
    for (size_t i = lower.find('<', pos); i != npos; i = lower.find('<', i + 1)) {
        size_t name = opens(lower, i);
        if (name == 0) continue;
        size_t gt = tag_end.next(i + name);
        if (gt == npos) return std::nullopt; // no later element can end its tag either
        size_t close = npos;
        for (ForwardFinder& finder : closes) close = std::min(close, finder.next(gt + 1));
        if (close == npos) return std::nullopt; // nor close
        return Element{gt + 1, close, close + close_length};
    }
    return std::nullopt;
}

size_t opens_paragraph(std::string_view lower, size_t i) {
    return lower.compare(i, 2, "<p") == 0 ? 2 : 0;
}

size_t opens_heading(std::string_view lower, size_t i) {
    return lower.compare(i, 3, "<h2") == 0 || lower.compare(i, 3, "<h3") == 0 ? 3 : 0;
}

} // namespace

// The tag names and closing tags sought here are ASCII, and no other character folds to their
// letters, so ASCII case folding is exactly the patterns' (?i). Offsets stay those of `html`.
std::vector<std::string_view> paragraph_elements(std::string_view html) {
    return paragraph_elements(html, ascii_lower(html));
}

std::vector<std::string_view> paragraph_elements(std::string_view html, std::string_view lower) {
    ForwardFinder tag_end(lower, ">");
    ForwardFinder closes[] = {ForwardFinder(lower, "</p>")};
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (auto e = next_element(lower, pos, opens_paragraph, tag_end, closes, 4)) {
        out.push_back(html.substr(e->inner_begin, e->inner_end - e->inner_begin));
        pos = e->end;
    }
    return out;
}

std::vector<std::string_view> heading_elements(std::string_view html) {
    return heading_elements(html, ascii_lower(html));
}

std::vector<std::string_view> heading_elements(std::string_view html, std::string_view lower) {
    ForwardFinder tag_end(lower, ">");
    ForwardFinder closes[] = {ForwardFinder(lower, "</h2>"), ForwardFinder(lower, "</h3>")};
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (auto e = next_element(lower, pos, opens_heading, tag_end, closes, 5)) {
        out.push_back(html.substr(e->inner_begin, e->inner_end - e->inner_begin));
        pos = e->end;
    }
    return out;
}

std::vector<HeadingSection> heading_sections(std::string_view html) {
    return heading_sections(html, ascii_lower(html));
}

std::vector<HeadingSection> heading_sections(std::string_view html, std::string_view lower) {
    ForwardFinder tag_end(lower, ">");
    ForwardFinder closes[] = {ForwardFinder(lower, "</h2>"), ForwardFinder(lower, "</h3>")};
    ForwardFinder p_close(lower, "</p>");
    std::vector<HeadingSection> sections;
    size_t pos = 0;
    while (auto e = next_element(lower, pos, opens_heading, tag_end, closes, 5)) {
        HeadingSection section{html.substr(e->inner_begin, e->inner_end - e->inner_begin),
                               std::nullopt};
        // \s* and then, when it follows, the paragraph.
        size_t end = skip_white_space(html, e->end);
        if (lower.compare(end, 2, "<p") == 0) {
            size_t gt = tag_end.next(end + 2);
            size_t close = gt == npos ? npos : p_close.next(gt + 1);
            if (close != npos) {
                section.paragraph = html.substr(gt + 1, close - gt - 1);
                end = close + 4;
            }
        }
        sections.push_back(section);
        pos = end;
    }
    return sections;
}

} // namespace qv
