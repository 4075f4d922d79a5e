#include "platform/html_tags.h"

#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <algorithm>

namespace qv {

namespace {

constexpr size_t npos = std::string_view::npos;

// The bytes of the one code point that starts at text[at] (valid UTF-8).
std::string_view code_point_at(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return text.substr(at, length);
}

// Whether the code point at text[at] is in the class that `pattern` (one class) names. Only a
// character outside ASCII asks the engine; it seldom stands where these functions look.
bool in_class(std::string_view text, size_t at, const Regex& pattern) {
    return pattern.is_match(ValidUtf8{code_point_at(text, at)});
}

bool is_word_at(std::string_view text, size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x80) return is_ascii_word_byte(text[at]);
    static const Regex word = Regex::built_in("\\w");
    return in_class(text, at, word);
}

constexpr bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether the code point at text[at] is white space, as \s reads it: White_Space.
bool is_space_at(std::string_view text, size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x80) return is_ascii_space(text[at]);
    const std::string_view bytes = code_point_at(text, at);
    char32_t c = static_cast<unsigned char>(bytes[0]) & (0x7F >> bytes.size());
    for (size_t k = 1; k < bytes.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
    return is_white_space(c);
}

// The index after the white space that starts at text[at].
size_t after_spaces(std::string_view text, size_t at) {
    while (at < text.size() && is_space_at(text, at)) at += code_point_at(text, at).size();
    return at;
}

// The first `closing` ("<" and lower-case ASCII) in any letter case at or after `from`.
std::optional<TextSpan> find_folded(std::string_view text, size_t from, std::string_view closing) {
    for (size_t at = text.find('<', from); at != npos; at = text.find('<', at + 1)) {
        const size_t end = folded_literal_end(text, at + 1, closing.substr(1));
        if (end != npos) return TextSpan{at, end};
    }
    return std::nullopt;
}

// "</h1>" to "</h6>", in either case.
std::optional<TextSpan> find_heading_closing(std::string_view text, size_t from) {
    for (size_t at = text.find("</", from); at != npos; at = text.find("</", at + 1)) {
        if (at + 4 < text.size() && ascii_lower(text[at + 2]) == 'h' && text[at + 3] >= '1' &&
            text[at + 3] <= '6' && text[at + 4] == '>')
            return TextSpan{at, at + 5};
    }
    return std::nullopt;
}

// An element from the "<" at `open`: the opening tag runs from `name_end` to the next ">", the
// content to the first closing tag after it; none when either is missing, and then no later
// opening can end either.
template <typename FindClosing>
std::optional<ElementSpan> element_from(std::string_view text, size_t open, size_t name_end,
                                        FindClosing&& find_closing) {
    const size_t tag_end = text.find('>', name_end);
    if (tag_end == npos) return std::nullopt;
    const std::optional<TextSpan> closing = find_closing(tag_end + 1);
    if (!closing) return std::nullopt;
    return ElementSpan{{open, closing->end}, {tag_end + 1, closing->begin}};
}

// Whether type\s*=\s*["']?application/ld\+json starts at text[at].
bool json_ld_type_at(std::string_view text, size_t at) {
    size_t i = folded_literal_end(text, at, "type");
    if (i == npos) return false;
    i = after_spaces(text, i);
    if (i >= text.size() || text[i] != '=') return false;
    i = after_spaces(text, i + 1);
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
    return folded_literal_end(text, i, "application/ld+json") != npos;
}

} // namespace

size_t folded_literal_end(std::string_view text, size_t at, std::string_view lower) {
    for (char c : lower) {
        if (at < text.size() && ascii_lower(text[at]) == c) {
            ++at;
        } else if (c == 'k' && text.substr(at, 3) == "\xE2\x84\xAA") {
            at += 3;
        } else if (c == 's' && text.substr(at, 2) == "\xC5\xBF") {
            at += 2;
        } else {
            return npos;
        }
    }
    return at;
}

std::optional<TextSpan> find_tag(std::string_view text, size_t from,
                                 std::initializer_list<std::string_view> names) {
    for (size_t open = text.find('<', from); open != npos; open = text.find('<', open + 1)) {
        for (std::string_view name : names) {
            const size_t name_end = folded_literal_end(text, open + 1, name);
            if (name_end == npos || name_end >= text.size()) continue;
            if (text[name_end] != '>' && is_word_at(text, name_end)) continue;
            const size_t tag_end = text.find('>', name_end);
            if (tag_end == npos) return std::nullopt; // no later tag can end either
            return TextSpan{open, tag_end + 1};
        }
    }
    return std::nullopt;
}

std::optional<ElementSpan> find_element(std::string_view text, size_t from, std::string_view name) {
    const std::string closing = "</" + std::string(name) + ">";
    for (size_t open = text.find('<', from); open != npos; open = text.find('<', open + 1)) {
        const size_t name_end = folded_literal_end(text, open + 1, name);
        if (name_end == npos) continue;
        return element_from(text, open, name_end,
                            [&](size_t body) { return find_folded(text, body, closing); });
    }
    return std::nullopt;
}

std::optional<ElementSpan> find_heading(std::string_view text, size_t from) {
    for (size_t open = text.find('<', from); open != npos; open = text.find('<', open + 1)) {
        if (open + 2 >= text.size() || ascii_lower(text[open + 1]) != 'h' || text[open + 2] < '1' ||
            text[open + 2] > '6')
            continue;
        return element_from(text, open, open + 3,
                            [&](size_t body) { return find_heading_closing(text, body); });
    }
    return std::nullopt;
}

std::optional<ElementSpan> find_json_ld(std::string_view text, size_t from) {
    for (size_t open = text.find('<', from); open != npos; open = text.find('<', open + 1)) {
        const size_t name_end = folded_literal_end(text, open + 1, "script");
        if (name_end == npos) continue;
        const size_t tag_end = text.find('>', name_end);
        if (tag_end == npos) return std::nullopt;
        bool typed = false;
        for (size_t at = name_end; at < tag_end && !typed; ++at) typed = json_ld_type_at(text, at);
        if (!typed) {
            // An opening further on before the same ">" holds a part of this tag, so no type
            // either; each tag is read once, however many openings it holds.
            open = tag_end;
            continue;
        }
        return element_from(text, open, name_end,
                            [&](size_t body) { return find_folded(text, body, "</script>"); });
    }
    return std::nullopt;
}

std::optional<TextSpan> find_meta_description(std::string_view text) {
    const size_t last_quote = text.find_last_of("\"'");
    if (last_quote == npos) return std::nullopt;
    auto quote_at = [&](size_t at) {
        return at < text.size() && (text[at] == '"' || text[at] == '\'');
    };
    // The index after name="description" (either quote, any case) at text[at], or npos.
    auto names_description = [&](size_t at) {
        size_t i = folded_literal_end(text, at, "name=");
        if (i == npos || !quote_at(i)) return npos;
        i = folded_literal_end(text, i + 1, "description");
        if (i == npos || !quote_at(i)) return npos;
        return i + 1;
    };
    // The index after content=" (either quote, any case) at text[at], or npos.
    auto opens_content = [&](size_t at) {
        const size_t i = folded_literal_end(text, at, "content=");
        return i != npos && quote_at(i) ? i + 1 : npos;
    };
    for (size_t open = text.find('<'); open != npos; open = text.find('<', open + 1)) {
        const size_t name_end = folded_literal_end(text, open + 1, "meta");
        if (name_end == npos) continue;
        // [^>]+ keeps both parts before the tag's ">" (or the end of the text), each after at
        // least one character; as the expression is greedy, the last content=" whose value
        // ends at a quote wins, and then the last name="description" before it.
        const size_t tag_end = std::min(text.find('>', name_end), text.size());
        size_t value = npos, content = npos;
        for (size_t at = tag_end; at-- > name_end + 1;) {
            const size_t after = opens_content(at);
            if (after != npos && after <= tag_end && after <= last_quote) {
                content = at;
                value = after;
                break;
            }
        }
        bool named = false;
        if (value != npos) {
            for (size_t at = name_end + 1; at < content && !named; ++at) {
                const size_t after = names_description(at);
                named = after != npos && after < content;
            }
        }
        if (!named) {
            // A later opening before the same ">" holds a part of this tag, so no more.
            if (tag_end == text.size()) return std::nullopt;
            open = tag_end;
            continue;
        }
        return TextSpan{value, text.find_first_of("\"'", value)};
    }
    return std::nullopt;
}

std::string without_elements(std::string text, std::string_view name) {
    const std::string closing = "</" + std::string(name) + ">";
    std::string out;
    size_t copied = 0;
    for (size_t open = text.find('<'); open != npos; open = text.find('<', open + 1)) {
        const size_t name_end = folded_literal_end(text, open + 1, name);
        if (name_end == npos) continue;
        const std::optional<TextSpan> end = find_folded(text, name_end, closing);
        if (!end) break; // no later element closes either
        if (out.empty()) out.reserve(text.size());
        out.append(text, copied, open - copied);
        out += ' ';
        copied = end->end;
        open = end->end - 1;
    }
    if (copied == 0) return text;
    out.append(text, copied);
    return out;
}

std::string tags_as_spaces(std::string_view text, bool empty_tags) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t open = text.find('<'); open != npos; open = text.find('<', open + 1)) {
        const size_t close = text.find('>', open + 1);
        if (close == npos) break; // no later "<" can close either
        if (close == open + 1 && !empty_tags) continue;
        out.append(text, copied, open - copied);
        out += ' ';
        copied = close + 1;
        open = close;
    }
    out.append(text, copied);
    return out;
}

std::optional<std::string_view> tag_attribute_value(std::string_view tag, std::string_view name) {
    auto starts_name = [&](size_t at) {
        if (at == 0) return true;
        size_t before = at - 1;
        while (before > 0 && (static_cast<unsigned char>(tag[before]) & 0xC0) == 0x80) --before;
        return tag[before] == '"' || tag[before] == '\'' || tag[before] == '/' ||
               is_space_at(tag, before);
    };
    // Matches that start further on name the attribute further on, so the first name that is
    // followed by a value is the expression's match.
    for (size_t at = 0; at < tag.size(); ++at) {
        size_t i = folded_literal_end(tag, at, name);
        if (i == npos || !starts_name(at)) continue;
        i = after_spaces(tag, i);
        if (i >= tag.size() || tag[i] != '=') continue;
        i = after_spaces(tag, i + 1);
        if (i >= tag.size()) continue;
        if (tag[i] == '"' || tag[i] == '\'') {
            const size_t close = tag.find(tag[i], i + 1);
            if (close == npos) continue;
            return tag.substr(i + 1, close - i - 1);
        }
        size_t end = i;
        while (end < tag.size() && tag[end] != '>' && tag[end] != '"' && tag[end] != '\'' &&
               !is_space_at(tag, end))
            end += code_point_at(tag, end).size();
        if (end > i) return tag.substr(i, end - i);
    }
    return std::nullopt;
}

} // namespace qv
