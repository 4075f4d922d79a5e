#include "links/overlap.h"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>

#include "platform/text.h"
#include "platform/utf8.h"
#include "store/store.h"

namespace qv {

namespace {

// The two-letter entries can never match (two-letter words without a digit are dropped before
// the table is consulted); they stay so that the table reads as the owners know it.
constexpr std::array<std::string_view, 68> k_stopwords = {
    "de",       "het",       "een",   "voor",  "van",  "en",     "of",     "in",          "op",
    "met",      "te",        "je",    "jij",   "jouw", "uw",     "wat",    "hoe",         "waarom",
    "wanneer",  "welke",     "naar",  "bij",   "om",   "als",    "dan",    "aan",         "per",
    "zijn",     "dit",       "deze",  "die",   "ook",  "niet",   "zonder", "the",         "and",
    "for",      "how",       "what",  "why",   "when", "your",   "with",   "from",        "that",
    "this",     "are",       "you",   "los",   "las",  "una",    "del",    "para",        "con",
    "por",      "que",       "como",  "tips",  "tip",  "uitleg", "gids",   "handleiding", "guide",
    "complete", "volledige", "alles", "weten", "over"};

// The same words sorted, for a binary search.
const std::array<std::string_view, 68>& sorted_stopwords() {
    static const std::array<std::string_view, 68> sorted = [] {
        auto copy = k_stopwords;
        std::sort(copy.begin(), copy.end());
        return copy;
    }();
    return sorted;
}

bool is_stopword(std::string_view word) {
    const auto& sorted = sorted_stopwords();
    return std::binary_search(sorted.begin(), sorted.end(), word);
}

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Letters of every script and numbers of every kind (superscript digits, Roman numerals).
bool is_word_char(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

// The code point at `i` of valid UTF-8 `text`; `i` moves past it.
UChar32 next_code_point(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    UChar32 c = lead & (0x3F >> extra);
    ++i;
    for (size_t k = 0; k < extra; ++k, ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return c;
}

size_t count_code_points(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The stemming rule for a word of `chars` code points.
std::string_view stemmed(std::string_view word, size_t chars) {
    if (chars < 6) return word;
    if (word.ends_with("en")) return word.substr(0, word.size() - 2);
    if (word.ends_with('e') || word.ends_with('s')) return word.substr(0, word.size() - 1);
    return word;
}

// Adds the token of one piece of word characters (valid UTF-8), if it yields one. `ascii` says
// the piece has only ASCII bytes, so lower-casing and counting need no Unicode tables.
void add_piece(std::string_view piece, bool ascii, std::vector<std::string>& words) {
    std::string lower;
    size_t chars;
    if (ascii) {
        if (piece.size() < 2) return;
        lower.assign(piece);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        chars = lower.size();
    } else {
        lower = to_lower(piece); // the piece alone, so a cut never falls inside a character
        chars = count_code_points(lower);
    }
    if (chars < 2) return;
    if (chars == 2 &&
        std::none_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
    if (is_stopword(lower)) return;
    words.emplace_back(stemmed(lower, chars));
}

} // namespace

OverlapTokens::OverlapTokens(std::vector<std::string> words) : words_(std::move(words)) {
    std::sort(words_.begin(), words_.end());
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
}

bool OverlapTokens::contains(std::string_view word) const {
    return std::binary_search(words_.begin(), words_.end(), word,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

std::span<const std::string_view> overlap_stopwords() {
    return k_stopwords;
}

OverlapTokens overlap_tokens(std::string_view text) {
    std::string cleaned;
    if (!is_valid_utf8(text)) {
        cleaned = valid_utf8(text);
        text = cleaned;
    }
    std::vector<std::string> words;
    size_t start = std::string_view::npos;
    bool ascii = true;
    auto close_piece = [&](size_t end) {
        if (start != std::string_view::npos)
            add_piece(text.substr(start, end - start), ascii, words);
        start = std::string_view::npos;
    };
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        const auto byte = static_cast<unsigned char>(text[i]);
        bool word;
        if (byte < 0x80) {
            word = is_ascii_alnum(byte);
            ++i;
        } else {
            word = is_word_char(next_code_point(text, i));
        }
        if (!word) {
            close_piece(at);
            continue;
        }
        if (start == std::string_view::npos) {
            start = at;
            ascii = true;
        }
        if (byte >= 0x80) ascii = false;
    }
    close_piece(text.size());
    return OverlapTokens(std::move(words));
}

std::string stem_token(std::string_view word) {
    const size_t chars = is_valid_utf8(word) ? count_code_points(word) : code_point_count(word);
    return std::string(stemmed(word, chars));
}

double jaccard_similarity(const OverlapTokens& a, const OverlapTokens& b) {
    size_t shared = 0;
    auto x = a.words().begin(), y = b.words().begin();
    while (x != a.words().end() && y != b.words().end()) {
        const int order = x->compare(*y);
        if (order == 0) ++shared;
        if (order <= 0) ++x;
        if (order >= 0) ++y;
    }
    const size_t all = a.size() + b.size() - shared;
    if (all == 0) return 0;
    return static_cast<double>(shared) / static_cast<double>(all);
}

namespace {

OverlapVerdict verdict_of(double k, double t) {
    OverlapVerdict verdict;
    if (k >= 0.8)
        verdict.level = OverlapLevel::Duplicate;
    else if (t >= 0.7 || k > 0.5)
        verdict.level = OverlapLevel::Close;
    verdict.score = std::max(k, 0.9 * t);
    return verdict;
}

} // namespace

OverlapSubject overlap_subject(std::string_view keyword, std::string_view title) {
    return {overlap_tokens(keyword), overlap_tokens(title)};
}

OverlapVerdict compare_overlap(const OverlapSubject& subject, std::string_view other_keyword,
                               std::string_view other_title) {
    const double k = jaccard_similarity(subject.keyword, overlap_tokens(other_keyword));
    const double t = jaccard_similarity(subject.title, overlap_tokens(other_title));
    return verdict_of(k, t);
}

OverlapVerdict compare_overlap(std::string_view keyword, std::string_view title,
                               std::string_view other_keyword, std::string_view other_title) {
    return compare_overlap(overlap_subject(keyword, title), other_keyword, other_title);
}

OverlapVerdict compare_overlap(std::string_view keyword, std::string_view title,
                               const OverlapCandidate& other) {
    return compare_overlap(keyword, title, other.focus_keyword, other.title);
}

std::string read_overlap_mode(const Json& site_row) {
    const Json settings = parse_json_member(site_row, "settings");
    const Json& mode = json_member(settings, "overlap_mode");
    if (mode.is_string()) {
        const auto& text = mode.get_ref<const std::string&>();
        if (text == "off" || text == "normal") return text;
    }
    return "strict";
}

} // namespace qv
