#include "links/overlap.h"

#include "platform/ascii.h"
#include "records/word_sets.h"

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

// The stopwords by first letter: every entry is lower-case ASCII, so a word that does not begin
// with a letter a to z is none of them.
const std::array<std::vector<std::string_view>, 26>& stopwords_by_letter() {
    static const auto table = [] {
        std::array<std::vector<std::string_view>, 26> out;
        for (std::string_view word : k_stopwords)
            out[static_cast<size_t>(word[0] - 'a')].push_back(word);
        return out;
    }();
    return table;
}

bool is_stopword(std::string_view word) {
    if (word.empty() || word[0] < 'a' || word[0] > 'z') return false;
    for (std::string_view entry : stopwords_by_letter()[static_cast<size_t>(word[0] - 'a')])
        if (entry == word) return true;
    return false;
}

// ASCII bytes by class: 0 separates words, 1 is a digit or a lower-case letter, 2 an upper-case
// letter.
constexpr std::array<unsigned char, 128> k_ascii_class = [] {
    std::array<unsigned char, 128> out{};
    for (int c = '0'; c <= '9'; ++c) out[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) out[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) out[c] = 2;
    return out;
}();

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

// The length of the word after the stemming rule, for a word of `chars` code points.
size_t stemmed_size(std::string_view word, size_t chars) {
    if (chars < 6) return word.size();
    if (word.ends_with("en")) return word.size() - 2;
    if (word.ends_with('e') || word.ends_with('s')) return word.size() - 1;
    return word.size();
}

// The tokens of one text as views into a buffer of their own, in text order and with repeats.
// Comparing one item with thousands of others tokenises every other text once; kept per thread
// and reused, the buffers stop allocating after the first few texts.
struct TokenScratch {
    std::string cleaned;                          // the text made valid UTF-8, when it was not
    std::string tokens;                           // the tokens back to back
    std::vector<std::pair<size_t, size_t>> spans; // offset and length of each in `tokens`
    std::vector<std::string_view> words;          // one view per span
};

// Appends the token of one piece of word characters (valid UTF-8), if it yields one. `ascii`
// says the piece has only ASCII bytes, so lower-casing and counting need no Unicode tables.
void add_piece(std::string_view piece, bool ascii, TokenScratch& scratch) {
    std::string& out = scratch.tokens;
    const size_t start = out.size();
    size_t chars;
    if (ascii) {
        if (piece.size() < 2) return;
        out.resize(start + piece.size());
        char* to = out.data() + start;
        for (char c : piece) *to++ = ascii_lower(c);
        chars = piece.size();
    } else {
        out += to_lower(piece); // the piece alone, so a cut never falls inside a character
        chars = code_point_starts(std::string_view(out).substr(start));
    }
    const std::string_view lower = std::string_view(out).substr(start);
    const bool passes =
        chars > 2 || (chars == 2 && std::any_of(lower.begin(), lower.end(),
                                                [](char c) { return c >= '0' && c <= '9'; }));
    if (!passes || is_stopword(lower)) {
        out.resize(start);
        return;
    }
    const size_t size = stemmed_size(lower, chars);
    out.resize(start + size);
    scratch.spans.emplace_back(start, size);
}

// Fills `scratch.words` with the tokens of `text`, in text order, repeats included.
void tokenise(std::string_view text, TokenScratch& scratch) {
    scratch.tokens.clear();
    scratch.spans.clear();
    scratch.words.clear();
    if (!is_ascii(text) && !is_valid_utf8(text)) {
        scratch.cleaned = valid_utf8(text);
        text = scratch.cleaned;
    }
    size_t start = std::string_view::npos;
    bool ascii = true;
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        const auto byte = static_cast<unsigned char>(text[i]);
        bool word;
        if (byte < 0x80) {
            word = k_ascii_class[byte] != 0;
            ++i;
        } else {
            word = is_word_code_point(next_code_point(text, i));
        }
        if (!word) {
            if (start != std::string_view::npos)
                add_piece(text.substr(start, at - start), ascii, scratch);
            start = std::string_view::npos;
            continue;
        }
        if (start == std::string_view::npos) {
            start = at;
            ascii = true;
        }
        if (byte >= 0x80) ascii = false;
    }
    if (start != std::string_view::npos) add_piece(text.substr(start), ascii, scratch);
    for (const auto& [offset, length] : scratch.spans)
        scratch.words.push_back(std::string_view(scratch.tokens).substr(offset, length));
}

// The scratch's tokens sorted, without repeats.
void make_set(TokenScratch& scratch) {
    std::sort(scratch.words.begin(), scratch.words.end());
    scratch.words.erase(std::unique(scratch.words.begin(), scratch.words.end()),
                        scratch.words.end());
}

double ratio(size_t shared, size_t all) {
    if (all == 0) return 0;
    return static_cast<double>(shared) / static_cast<double>(all);
}

// The Jaccard index of a token set and the tokens of one text (any order, repeats allowed).
// The few tokens of a title are made distinct by comparing each with those before it, which is
// cheaper than sorting them; a long text is sorted.
double jaccard_with_tokens(const OverlapTokens& set, TokenScratch& scratch) {
    auto& words = scratch.words;
    if (words.size() > 24) make_set(scratch);
    size_t distinct = 0, shared = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (std::find(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i), words[i]) !=
            words.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        ++distinct;
        if (set.contains(words[i])) ++shared;
    }
    return ratio(shared, set.size() + distinct - shared);
}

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
    TokenScratch scratch;
    tokenise(text, scratch);
    make_set(scratch);
    return OverlapTokens(std::vector<std::string>(scratch.words.begin(), scratch.words.end()));
}

std::string stem_token(std::string_view word) {
    const size_t chars = is_valid_utf8(word) ? code_point_starts(word) : code_point_count(word);
    return std::string(word.substr(0, stemmed_size(word, chars)));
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
    return ratio(shared, a.size() + b.size() - shared);
}

OverlapSubject overlap_subject(std::string_view keyword, std::string_view title) {
    return {overlap_tokens(keyword), overlap_tokens(title)};
}

OverlapVerdict compare_overlap(const OverlapSubject& subject, std::string_view other_keyword,
                               std::string_view other_title) {
    thread_local TokenScratch scratch;
    tokenise(other_keyword, scratch);
    const double k = jaccard_with_tokens(subject.keyword, scratch);
    tokenise(other_title, scratch);
    const double t = jaccard_with_tokens(subject.title, scratch);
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

OverlapVerdict compare_overlap(const OverlapSubject& subject, const OverlapTokens& other_keyword,
                               const OverlapTokens& other_title) {
    return verdict_of(jaccard_similarity(subject.keyword, other_keyword),
                      jaccard_similarity(subject.title, other_title));
}

OverlapVerdict overlap_verdict(size_t keyword_shared, size_t keyword_all, size_t title_shared,
                               size_t title_all) {
    return verdict_of(ratio(keyword_shared, keyword_all), ratio(title_shared, title_all));
}

struct OverlapTokenViews::Scratch {
    TokenScratch tokens;
};

OverlapTokenViews::OverlapTokenViews() : scratch_(std::make_unique<Scratch>()) {}

OverlapTokenViews::~OverlapTokenViews() = default;

std::span<const std::string_view> OverlapTokenViews::distinct(std::string_view text) {
    tokenise(text, scratch_->tokens);
    make_set(scratch_->tokens);
    return scratch_->tokens.words;
}

const OverlapTokens& OverlapTokenMemo::tokens(std::string_view text) {
    if (auto found = sets_.find(text); found != sets_.end()) return found->second;
    if (sets_.size() >= k_limit) sets_.clear();
    return sets_.emplace(std::string(text), overlap_tokens(text)).first->second;
}

} // namespace qv
