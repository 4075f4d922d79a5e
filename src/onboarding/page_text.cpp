#include "onboarding/page_text.h"

#include "platform/ascii.h"
#include "platform/html_tags.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <array>
#include <string_view>

namespace qv {
namespace {

// Elements whose content a visitor does not read as the page's text, removed in this order. A
// name also starts an element at an opening tag that merely begins with it (<navbar> runs to the
// next </nav>).
constexpr std::array<std::string_view, 8> k_hidden_names = {"script", "style", "nav",      "footer",
                                                            "header", "aside", "noscript", "svg"};

// The code point that starts at text[i] (valid UTF-8), and the index after it. The text is
// known to be valid, so no step checks it: ICU's checked U8_NEXT made the whole 3 MB page
// analysis a third slower.
char32_t next_code_point(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return text[i++];
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (byte(i + static_cast<size_t>(k)) & 0x3F);
    i += static_cast<size_t>(length);
    return c;
}

// Every run of white space as one space, which is what the expression \s+ replaced by " "
// gives (White_Space, as the expressions read \s), in one pass instead of one call per run; the
// text between two runs is copied whole.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    size_t kept = 0; // where the text not yet copied begins
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const auto byte = static_cast<unsigned char>(text[i]);
        bool space;
        if (byte < 0x80) {
            space = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
            ++i;
        } else {
            space = is_white_space(next_code_point(text, i));
        }
        if (!space) {
            in_space = false;
            continue;
        }
        out.append(text, kept, start - kept);
        if (!in_space) out += ' ';
        in_space = true;
        kept = i;
    }
    out.append(text, kept);
    return out;
}

} // namespace

std::string visible_page_text(std::string_view html) {
    std::string storage;
    if (!is_valid_utf8(html)) {
        storage = valid_utf8(html);
        html = storage;
    }
    return visible_page_text(ValidUtf8{html});
}

// Every step keeps the text valid, so no step checks it again.
std::string visible_page_text(ValidUtf8 page) {
    const std::string_view html = page.text;
    std::string body(html);
    for (std::string_view name : k_hidden_names) body = without_elements(std::move(body), name);
    body = tags_as_spaces(body, false);
    body = replace_all(std::move(body), "&nbsp;", " ");
    body = replace_all(std::move(body), "&amp;", "&");
    body = replace_all(std::move(body), "&quot;", "\"");
    body = replace_all(std::move(body), "&#39;", "'");
    body = trim(ValidUtf8{collapse_white_space(body)});

    std::string title, description;
    if (auto element = find_element(html, 0, "title"))
        title = trim(ValidUtf8{element->content.of(html)});
    if (auto value = find_meta_description(html)) description = trim(ValidUtf8{value->of(html)});
    return trim(ValidUtf8{title + "\n" + description + "\n" + body});
}

} // namespace qv
