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

// The next occurrence of an ASCII needle at or after a place, 'A'-'Z' lowered in the text and
// the needle alike, remembered like a ForwardFinder's: the searches move forward, and a tag that
// is never closed is then sought once, not once for every tag before it.
class CaselessFinder {
public:
    CaselessFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    size_t next(size_t from) {
        if (!searched_ || from < searched_from_ || (found_ != npos && found_ < from)) {
            found_ = find(from);
            searched_from_ = from;
            searched_ = true;
        }
        return found_;
    }

private:
    // The needle's first byte is no letter, so it is sought as it is.
    size_t find(size_t from) const {
        for (size_t i = text_.find(needle_.front(), from); i != npos;
             i = text_.find(needle_.front(), i + 1))
            if (starts_with_ignoring_ascii_case(text_.substr(i), needle_)) return i;
        return npos;
    }

    std::string_view text_;
    std::string_view needle_;
    bool searched_ = false;
    size_t searched_from_ = 0;
    size_t found_ = npos;
};

struct Element {
    size_t inner_begin;
    size_t inner_end;
    size_t end; // just past the closing tag
};

// The leftmost element at or after `pos` whose opening tag (a name that `opens` accepts at a
// "<", returning its length, or 0) ends at the next ">" and that one of `closes` closes.
template <typename Opens>
std::optional<Element> next_element(std::string_view html, size_t pos, Opens opens,
                                    CaselessFinder& tag_end, std::span<CaselessFinder> closes,
                                    size_t close_length) {
    for (size_t i = html.find('<', pos); i != npos; i = html.find('<', i + 1)) {
        size_t name = opens(html, i);
        if (name == 0) continue;
        size_t gt = tag_end.next(i + name);
        if (gt == npos) return std::nullopt; // no later element can end its tag either
        size_t close = npos;
        for (CaselessFinder& finder : closes) close = std::min(close, finder.next(gt + 1));
        if (close == npos) return std::nullopt; // nor close
        return Element{gt + 1, close, close + close_length};
    }
    return std::nullopt;
}

bool opens_at(std::string_view html, size_t i, std::string_view tag) {
    return starts_with_ignoring_ascii_case(html.substr(i), tag);
}

size_t opens_paragraph(std::string_view html, size_t i) {
    return opens_at(html, i, "<p") ? 2 : 0;
}

size_t opens_heading(std::string_view html, size_t i) {
    return opens_at(html, i, "<h2") || opens_at(html, i, "<h3") ? 3 : 0;
}

} // namespace

// The tag names and closing tags sought here are ASCII, and no other character folds to their
// letters, so ASCII case folding is exactly the patterns' (?i).
std::vector<std::string_view> paragraph_elements(std::string_view html) {
    CaselessFinder tag_end(html, ">");
    CaselessFinder closes[] = {CaselessFinder(html, "</p>")};
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (auto e = next_element(html, pos, opens_paragraph, tag_end, closes, 4)) {
        out.push_back(html.substr(e->inner_begin, e->inner_end - e->inner_begin));
        pos = e->end;
    }
    return out;
}

std::vector<std::string_view> heading_elements(std::string_view html) {
    CaselessFinder tag_end(html, ">");
    CaselessFinder closes[] = {CaselessFinder(html, "</h2>"), CaselessFinder(html, "</h3>")};
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (auto e = next_element(html, pos, opens_heading, tag_end, closes, 5)) {
        out.push_back(html.substr(e->inner_begin, e->inner_end - e->inner_begin));
        pos = e->end;
    }
    return out;
}

std::vector<HeadingSection> heading_sections(std::string_view html) {
    CaselessFinder tag_end(html, ">");
    CaselessFinder closes[] = {CaselessFinder(html, "</h2>"), CaselessFinder(html, "</h3>")};
    CaselessFinder p_close(html, "</p>");
    std::vector<HeadingSection> sections;
    size_t pos = 0;
    while (auto e = next_element(html, pos, opens_heading, tag_end, closes, 5)) {
        HeadingSection section{html.substr(e->inner_begin, e->inner_end - e->inner_begin),
                               std::nullopt};
        // \s* and then, when it follows, the paragraph.
        size_t end = skip_white_space(html, e->end);
        if (opens_at(html, end, "<p")) {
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

size_t skip_white_space(std::string_view text, size_t i) {
    const auto length = static_cast<int32_t>(text.size());
    auto at = static_cast<int32_t>(i);
    while (at < length) {
        const auto byte = static_cast<unsigned char>(text[static_cast<size_t>(at)]);
        if (byte < 0x80) {
            if (byte != ' ' && (byte < '\t' || byte > '\r')) break;
            ++at;
            continue;
        }
        int32_t next = at;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        at = next;
    }
    return static_cast<size_t>(at);
}

} // namespace qv
