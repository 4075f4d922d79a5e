/*
 * Finds, writes and removes internal-link markers in article HTML, and counts the links already
 * there. Placing a link runs from the paragraphs before the FAQ heading, through the phrases to
 * try, to one cut in the original text. Searches run on lower-cased copies, while the returned
 * HTML is always cut from the original, so the byte offsets of both must agree. The FAQ heading
 * position divides body from FAQ for placing, stripping and scanning alike, and the functions
 * share no state beyond constant patterns.
 */
#include "links/link_markers.h"

#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "records/word_sets.h"

namespace qv {

namespace {

const Regex& marker_pattern() {
    // The anchor needs at least one character and stops at "|" or "]"; the topic may be empty. The
    // lazy groups leave trailing spaces to the \s* after them, so both come out trimmed.
    static const Regex pattern =
        Regex::built_in(R"(\[INTERNAL_LINK:\s*([^|\]]+?)\s*\|\s*([^\]]*?)\s*\])");
    return pattern;
}

// The code point that starts at byte `at` of valid UTF-8 text, and its length in bytes.
char32_t code_point_at(std::string_view text, size_t at, size_t* length = nullptr) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte gives the length: 0xC3 means two bytes, 0xE2 three. A sequence that would run
    // past the end is read as a single byte, so no read leaves the text.
    size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + n > text.size()) n = 1;
    // The lead byte's length bits are masked off, then each further byte adds six bits: C3 A9
    // gives 0x03, then 0x03 << 6 | 0x29 = 0xE9, "é".
    char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t i = 1; i < n; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
    if (length) *length = n;
    return c;
}

// The code point that ends just before byte `end`.
char32_t code_point_before(std::string_view text, size_t end) {
    // Needs `end` to be at least 1, since 0 would wrap around. Continuation bytes (10xxxxxx) are
    // stepped over backwards until the lead byte.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return code_point_at(text, start);
}

bool letter_or_digit(char32_t c) {
    return is_word_code_point(static_cast<int32_t>(c));
}

size_t letters_and_digits(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        if (letter_or_digit(code_point_at(text, i, &length))) ++count;
        i += length;
    }
    return count;
}

bool has_any_of(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

// The stored domain as links name it: no scheme, no "www.", no trailing "/", lower case.
std::string bare_domain(std::string_view stored) {
    std::string domain = without_leading_repeats(stored, "https://");
    domain = without_leading_repeats(domain, "http://");
    domain = without_leading_repeats(domain, "www.");
    return to_lower(without_trailing_slashes(domain));
}

} // namespace

std::string link_marker(std::string_view anchor, std::string_view topic) {
    return "[INTERNAL_LINK: " + std::string(anchor) + " | " + std::string(topic) + "]";
}

size_t find_faq_heading(std::string_view html) {
    // The word must stand in the heading's own text, before any further tag, so a mention of it in
    // a paragraph does not start the FAQ. The result is the offset of the heading's "<", which
    // keeps the whole heading on the FAQ side.
    static const Regex heading =
        Regex::built_in("(?is)<h[1-6][^>]*>[^<]*(faq|veelgestelde|frequently asked|häufig|"
                        "preguntas frecuentes|perguntas frecuentes|questions fréquentes)");
    auto match = heading.find(html);
    return match ? match->begin() : html.size();
}

std::vector<ByteSpan> linkable_paragraphs(std::string_view html) {
    static const Regex paragraph = Regex::built_in(R"((?is)<p\b[^>]*>(.*?)</p>)");
    const size_t faq = find_faq_heading(html);
    std::vector<ByteSpan> spans;
    for (const Match& match : paragraph.find_all(html)) {
        const Capture& inner = *match.group(1);
        // Without an FAQ heading `faq` is html.size(), which no paragraph reaches, so none is
        // dropped here.
        if (inner.begin >= faq) continue;
        if (inner.text.find("[INTERNAL_LINK") != std::string::npos) continue;
        if (to_lower(inner.text).find("<a ") != std::string::npos) continue;
        spans.push_back({inner.begin, inner.end});
    }
    return spans;
}

std::optional<std::string> insert_link_marker(std::string_view paragraph, std::string_view phrase,
                                              std::string_view topic) {
    static const Regex tag = Regex::built_in("(?s)<[^>]*>");
    const std::string trimmed = trim(phrase);
    if (trimmed.empty() || word_count(trimmed) > 6) return std::nullopt;
    // These characters would break the marker or the HTML around it; a "|" in the anchor, for
    // example, would end it early when marker_pattern reads it back.
    if (has_any_of(trimmed, "<>[]|")) return std::nullopt;
    const std::string p = to_lower(trimmed);
    const size_t length = p.size();

    // The text segments between tags, each with where the tag that ends it ends.
    struct Segment {
        size_t begin, end, next;
    };
    // "Use <b>backup</b> now" gives {0, 4, 7}, {7, 13, 17} and {17, 21, 21}. Each segment is
    // searched alone, so a marker never encloses a tag and a phrase broken by one is not found.
    std::vector<Segment> segments;
    size_t from = 0;
    for (const Match& match : tag.find_all(paragraph)) {
        segments.push_back({from, match.begin(), match.end()});
        from = match.end();
    }
    segments.push_back({from, paragraph.size(), paragraph.size()});

    for (const Segment& segment : segments) {
        const std::string_view text = paragraph.substr(segment.begin, segment.end - segment.begin);
        const std::string lower = to_lower(text);
        // Offsets found in `lower` are used to cut the original, so a segment whose byte length
        // changes with its case is passed over.
        if (lower.size() != text.size()) continue;
        // Text behind the closing tag still counts as following text, so a phrase at the end of a
        // <b> element can be linked when the sentence goes on after it.
        const std::string after_segment = tag.replace_all(paragraph.substr(segment.next), "");
        for (size_t k = lower.find(p); k != std::string::npos; k = lower.find(p, k + length)) {
            // Rejects a hit inside a longer word, such as "plugin" in "plugins", here for the
            // character before and below for the one after; the search then goes on behind that
            // hit.
            if (k > 0 && letter_or_digit(code_point_before(lower, k))) continue;
            const size_t end = k + length;
            if (end < lower.size() && letter_or_digit(code_point_at(lower, end))) continue;
            const std::string following = trim(std::string(text.substr(end)) + after_segment);
            // Keeps the marker from ending the paragraph: after "backup" a lone "." has no letters
            // and is refused, while " te gebruiken" has eleven.
            if (letters_and_digits(following) < 4) continue;
            const size_t a = segment.begin + k;
            // The anchor is cut from the paragraph and not taken from `phrase`, so the article
            // keeps its own capitals.
            return std::string(paragraph.substr(0, a)) +
                   link_marker(paragraph.substr(a, length), topic) +
                   std::string(paragraph.substr(a + length));
        }
    }
    return std::nullopt;
}

std::optional<std::string> place_link_by_phrase(std::string_view html,
                                                std::string_view focus_keyword,
                                                std::span<const std::string> secondary_keywords) {
    std::vector<std::string_view> phrases{focus_keyword};
    phrases.insert(phrases.end(), secondary_keywords.begin(), secondary_keywords.end());
    // Paragraphs are the outer loop, so a secondary keyword in an early paragraph wins over the
    // focus keyword in a later one. Within a paragraph the focus keyword is tried first.
    for (const ByteSpan& span : linkable_paragraphs(html)) {
        const std::string_view inner = html.substr(span.begin, span.end - span.begin);
        for (std::string_view phrase : phrases) {
            // The topic stays the focus keyword even when a secondary keyword became the anchor,
            // because the topic names the target article.
            if (auto linked = insert_link_marker(inner, phrase, focus_keyword))
                return std::string(html.substr(0, span.begin)) + *linked +
                       std::string(html.substr(span.end));
        }
    }
    return std::nullopt;
}

std::string remove_link_markers(std::string_view text) {
    return marker_pattern().replace_all(text, "$1");
}

std::string strip_faq_link_markers(std::string_view html) {
    const size_t faq = find_faq_heading(html);
    if (faq >= html.size()) return std::string(html);
    return std::string(html.substr(0, faq)) + remove_link_markers(html.substr(faq));
}

ExistingLinks scan_existing_links(std::string_view html, std::string_view site_domain) {
    static const Regex link = Regex::built_in(R"re((?i)<a\s[^>]*?href\s*=\s*['"]([^'"]+)['"])re");
    ExistingLinks out;
    for (const Match& marker : marker_pattern().find_all(html.substr(0, find_faq_heading(html)))) {
        std::string topic = to_lower(marker.group(2)->text);
        if (!out.marker_topics.empty() && out.marker_topics.back() == topic) continue;
        out.marker_topics.push_back(std::move(topic));
    }
    const std::string domain = bare_domain(site_domain);
    for (const Match& match : link.find_all(html)) {
        const std::string target = to_lower(match.group(1)->text);
        // A single leading "/" is a path on the same site, whereas "//host/page" names a host and
        // has to pass the domain test.
        const bool path = target.starts_with('/') && !target.starts_with("//");
        // Searching for an empty domain would succeed in every target, so without a stored domain
        // only paths count.
        if (path || (!domain.empty() && target.find(domain) != std::string::npos))
            ++out.internal_links;
    }
    return out;
}

size_t count_link_markers(std::string_view text) {
    return marker_pattern().find_all(text).size();
}

std::optional<std::string> site_domain_field(const Json* row) {
    if (row == nullptr) return std::nullopt;
    return json_optional_str(*row, "domain");
}

} // namespace qv
