/*
 * Turns HTML into plain text at several strengths and tidies white space. strip_tags and
 * html_to_prompt_text use regular expressions compiled once in function-local statics and put a
 * blank where a tag stood, while strip_html_for_checks scans by hand with two ForwardFinder
 * objects and leaves nothing there. That scan and collapse_white_space copy the text only when its
 * UTF-8 is invalid, so their views point into either the caller's text or a local string that must
 * outlive the loop.
 */
#include "records/html_text.h"

#include <vector>

#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <unicode/utf8.h>

namespace qv {

namespace {

constexpr size_t npos = std::string_view::npos;

} // namespace

std::string strip_tags(std::string_view html) {
    static const Regex tag = Regex::built_in("<[^>]+>");
    return collapse_white_space(tag.replace_all(html, " "));
}

size_t ForwardFinder::next(size_t from) {
    // The remembered hit still holds while `from` lies between the start of the last search and
    // the hit: after a search from 0 that found 10, each position from 0 to 10 gets 10 without
    // reading. A remembered npos also answers all later positions, so unclosed tags do not cause
    // rereading.
    if (!searched_ || from < searched_from_ || (found_ != npos && found_ < from)) {
        found_ = text_.find(needle_, from);
        searched_from_ = from;
        searched_ = true;
    }
    return found_;
}

std::string strip_html_for_checks(std::string_view html) {
    std::string out;
    strip_html_for_checks(html, out);
    return out;
}

void strip_html_for_checks(std::string_view html, std::string& out) {
    // The rule is the pattern "(?s)<!--.*?-->|</?[A-Za-z!?][^>]*>" replaced by nothing, scanned
    // by hand: a regex search for a comment that never closes reads to the end of the text
    // once per tag after it.
    std::string storage;
    std::string_view s = html;
    if (!is_valid_utf8(html)) {
        storage = valid_utf8(html);
        s = storage;
    }
    ForwardFinder comment_end(s, "-->");
    ForwardFinder tag_end(s, ">");
    out.clear();
    out.reserve(s.size());
    size_t copied = 0;
    size_t i = 0;
    while ((i = s.find('<', i)) != npos) {
        size_t end = npos;
        if (s.substr(i, 4) == "<!--") {
            size_t close = comment_end.next(i + 4);
            if (close != npos) end = close + 3;
        }
        // A comment that never closes also arrives here; its "!" passes the test below, so it ends
        // at the next ">" like a tag.
        if (end == npos) {
            size_t j = i + 1;
            if (j < s.size() && s[j] == '/') ++j;
            if (j < s.size() &&
                (is_ascii_letter(static_cast<unsigned char>(s[j])) || s[j] == '!' || s[j] == '?')) {
                size_t close = tag_end.next(j + 1);
                if (close != npos) end = close + 1;
            }
        }
        if (end == npos) {
            ++i;
            continue;
        }
        // In "a<b>c" the tag at i = 1 ends at 4: "a" is appended, both offsets move to 4, and the
        // final append adds "c".
        out.append(s, copied, i - copied);
        i = copied = end;
    }
    out.append(s, copied);
}

std::string_view trim_text(std::string_view text) {
    // The explicit length is needed because the list holds a NUL, at which a plain C string would
    // end.
    constexpr std::string_view trimmed{" \t\n\v\r\0", 6};
    size_t begin = text.find_first_not_of(trimmed);
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(trimmed);
    return text.substr(begin, end - begin + 1);
}

std::string collapse_white_space(std::string_view text) {
    std::string storage;
    if (!is_valid_utf8(text)) {
        storage = valid_utf8(text);
        text = storage;
    }
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (is_white_space(static_cast<char32_t>(c))) {
            // The blank is only noted here and written before the next visible character, so none
            // appears at either end.
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out.append(text.data() + start, static_cast<size_t>(i - start));
    }
    return out;
}

std::string html_to_prompt_text(std::string_view html) {
    static const std::vector<Regex> elements = [] {
        std::vector<Regex> patterns;
        for (std::string_view tag : {"script", "style", "nav", "footer", "header", "aside"})
            patterns.push_back(Regex::built_in("(?is)<" + std::string(tag) + R"([\s\S]*?</)" +
                                               std::string(tag) + ">"));
        return patterns;
    }();
    static const Regex tag = Regex::built_in("<[^>]+>");
    static const Regex blanks = Regex::built_in(R"(\s+)");

    std::string text(html);
    // Whole elements go first, since removing just their tags would leave script and style bodies
    // behind as text.
    for (const Regex& element : elements) text = element.replace_all(text, "");
    // Tags go before entities are decoded; otherwise a written "&lt;b&gt;" would become "<b>" and
    // vanish as a tag.
    text = tag.replace_all(text, " ");
    // "&amp;" goes before "&lt;", so an escaped entity ends as its character.
    text = replace_all(std::move(text), "&nbsp;", " ");
    text = replace_all(std::move(text), "&amp;", "&");
    text = replace_all(std::move(text), "&lt;", "<");
    text = replace_all(std::move(text), "&gt;", ">");
    text = replace_all(std::move(text), "&quot;", "\"");
    return trim(blanks.replace_all(text, " "));
}

} // namespace qv
