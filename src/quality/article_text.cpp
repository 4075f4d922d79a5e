#include "quality/article_text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/filler_phrases.h"
#include "quality/phrases.h"
#include "quality/quality.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

bool is_sentence_mark(char c) {
    return c == '.' || c == '!' || c == '?';
}

// Every body list in one automaton, and where each list starts in it.
struct BodyPhraseSet {
    std::vector<std::string_view> phrases;
    std::array<size_t, k_body_phrase_lists + 1> starts{};
    std::optional<PhraseSet> set;

    BodyPhraseSet() {
        for (size_t k = 0; k < k_body_phrase_lists; ++k) {
            starts[k] = phrases.size();
            for (std::string_view p : body_phrase_list(static_cast<BodyPhrases>(k)))
                phrases.push_back(p);
        }
        starts[k_body_phrase_lists] = phrases.size();
        set.emplace(phrases);
    }
};

const BodyPhraseSet& body_phrases() {
    static const BodyPhraseSet set;
    return set;
}

// What count_words makes of a code point: 0 ends a word, 1 is a letter, 2 neither starts nor
// ends one.
int word_kind(UChar32 c) {
    if (c == '\'' || c == '-') return 2;
    if (c < 0x80) return is_ascii_letter(static_cast<char>(c)) ? 1 : 0;
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0 ? 1 : 0;
}

// Whether every code point of `lowered` (valid UTF-8) is of the kind of `c`, so that count_words
// counts the same words with either.
bool keeps_word_kind(UChar32 c, std::string_view lowered) {
    const int kind = word_kind(c);
    const auto length = static_cast<int32_t>(lowered.size());
    for (int32_t i = 0; i < length;) {
        UChar32 l;
        U8_NEXT(lowered.data(), i, length, l);
        if (word_kind(l) != kind) return false;
    }
    return true;
}

// Root lower-casing of each code point from U+0080 to U+07FF on its own, the two-byte letters
// of the Latin, Greek and Cyrillic alphabets that most articles hold, asked of ICU once.
class TwoByteLower {
public:
    TwoByteLower() {
        for (UChar32 c = 0x80; c < 0x800; ++c) {
            char bytes[U8_MAX_LENGTH];
            int32_t length = 0;
            U8_APPEND_UNSAFE(bytes, length, c);
            const std::string_view original(bytes, static_cast<size_t>(length));
            Entry& e = entries_[static_cast<size_t>(c - 0x80)];
            const std::string lower = u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)
                                          ? to_lower(original)
                                          : std::string(original);
            // Root lower-casing maps no character of this range to more than two characters.
            e.length = static_cast<uint8_t>(std::min(lower.size(), e.bytes.size()));
            std::copy_n(lower.begin(), e.length, e.bytes.begin());
            e.exact = lower.size() <= e.bytes.size();
            e.keeps_word_kind = keeps_word_kind(c, lower);
        }
    }
    // Appends the lower case of the two-byte sequence at `s`, and clears `kinds_kept` when it
    // changes what count_words reads; false when the table cannot.
    bool append(const char* s, std::string& out, bool& kinds_kept) const {
        const auto c = static_cast<size_t>(((static_cast<unsigned char>(s[0]) & 0x1F) << 6) |
                                           (static_cast<unsigned char>(s[1]) & 0x3F));
        const Entry& e = entries_[c - 0x80];
        if (!e.exact) return false;
        out.append(e.bytes.data(), e.length);
        kinds_kept = kinds_kept && e.keeps_word_kind;
        return true;
    }

private:
    struct Entry {
        std::array<char, 6> bytes{};
        uint8_t length = 0;
        bool exact = false;
        bool keeps_word_kind = true;
    };
    std::array<Entry, 0x800 - 0x80> entries_;
};

const TwoByteLower& two_byte_lower() {
    static const TwoByteLower table;
    return table;
}

// to_lower(t) for valid UTF-8 `t` without a capital sigma, appended to `out`. Without one, root
// lower-casing maps each character on its own, and a character changes exactly when it has the
// Changes_When_Lowercased property (ICU defines the property by that mapping). ASCII capitals
// are mapped here, two-byte characters from the table, other changing characters by ICU one at
// a time, and everything else is copied: the same text as to_lower. When `offsets` is given,
// it receives the offset in `out` of each byte of `t` (and of its end) from the first change of
// length on, and stays empty while every offset is its own. True when count_words counts as
// many words in what was appended as in `t`: every character is lower-cased to characters of
// its own kind.
bool append_lower(std::string_view t, std::string& out, std::vector<uint32_t>* offsets) {
    bool kinds_kept = true;
    const TwoByteLower& two_bytes = two_byte_lower();
    const size_t base = out.size();
    const auto length = static_cast<int32_t>(t.size());
    int32_t i = 0;
    while (i < length) {
        if (static_cast<unsigned char>(t[static_cast<size_t>(i)]) < 0x80) {
            // A run of ASCII bytes at once.
            const auto from = static_cast<size_t>(i);
            size_t to = from;
            while (to < t.size() && static_cast<unsigned char>(t[to]) < 0x80) ++to;
            const size_t at = out.size();
            out.append(t, from, to - from);
            for (char* c = out.data() + at; c != out.data() + out.size(); ++c) *c = ascii_lower(*c);
            if (offsets && !offsets->empty())
                for (size_t k = from; k < to; ++k)
                    (*offsets)[k] = static_cast<uint32_t>(at + (k - from));
            i = static_cast<int32_t>(to);
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(t.data(), i, length, c);
        const std::string_view original(t.data() + start, static_cast<size_t>(i - start));
        const size_t at = out.size();
        if (original.size() != 2 || !two_bytes.append(original.data(), out, kinds_kept)) {
            if (u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
                out += to_lower(original);
                kinds_kept = kinds_kept && keeps_word_kind(c, std::string_view(out).substr(at));
            } else {
                out += original;
            }
        }
        if (!offsets) continue;
        if (offsets->empty() && out.size() - at != original.size()) {
            // The first change of length: every earlier offset was its own.
            offsets->resize(t.size() + 1);
            for (size_t k = 0; k < static_cast<size_t>(start); ++k)
                (*offsets)[k] = static_cast<uint32_t>(base + k);
        }
        if (!offsets->empty())
            for (int32_t k = start; k < i; ++k)
                (*offsets)[static_cast<size_t>(k)] = static_cast<uint32_t>(at);
    }
    if (offsets && !offsets->empty()) (*offsets)[t.size()] = static_cast<uint32_t>(out.size());
    return kinds_kept;
}

// The text buffers of readings that ended on this thread, for the next reading to fill: the
// pages of a fresh buffer of a long article cost more to map than to fill, and an allocator
// hands the memory back after each article. Two are kept, the text and its lower case, and none
// over 4 MB (an article of about half a million words), so a thread holds at most 8 MB.
class TextBuffers {
public:
    static std::string take() {
        std::vector<std::string>& free = kept();
        if (free.empty()) return {};
        std::string buffer = std::move(free.back());
        free.pop_back();
        buffer.clear();
        return buffer;
    }
    static void give(std::optional<std::string>& buffer) {
        std::vector<std::string>& free = kept();
        if (buffer && free.size() < 2 && buffer->capacity() <= (4u << 20))
            free.push_back(std::move(*buffer));
        buffer.reset();
    }

private:
    static std::vector<std::string>& kept() {
        thread_local std::vector<std::string> free;
        return free;
    }
};

bool has_capital_sigma(std::string_view t) {
    return t.find("\xCE\xA3") != std::string_view::npos;
}

} // namespace

std::span<const std::string_view> body_phrase_list(BodyPhrases list) {
    switch (list) {
    case BodyPhrases::AiPhrases:
        return ai_phrase_list();
    case BodyPhrases::FillerWords:
        return filler_word_list();
    case BodyPhrases::ExperienceMarkers:
        return experience_marker_list();
    case BodyPhrases::ExamplePhrases:
        return example_phrase_list();
    case BodyPhrases::PracticalAdvice:
        return practical_advice_list();
    case BodyPhrases::ExpertiseTerms:
        return expertise_term_list();
    case BodyPhrases::AuthorityTerms:
        return authority_term_list();
    case BodyPhrases::Overclaims:
        return overclaim_list();
    case BodyPhrases::ConclusionPhrases:
        return conclusion_phrase_list();
    case BodyPhrases::InformalMarkers:
        return informal_marker_list();
    case BodyPhrases::FormalMarkers:
        return formal_marker_list();
    case BodyPhrases::FillerPhrases:
        return k_filler_phrases;
    case BodyPhrases::CompletenessConclusions:
        return completeness_conclusion_list();
    case BodyPhrases::PatternHints:
        return pattern_hint_list();
    case BodyPhrases::MarketingMentions:
        return marketing_mention_list();
    }
    return {};
}

std::span<const std::string_view> pattern_hint_list() {
    // In the order of PatternHint.
    static constexpr std::array<std::string_view, 2> hints = {"\xC5\xBF", "kennel"};
    return hints;
}

std::vector<std::string_view> sentence_mark_pieces(std::string_view text) {
    // The pieces between the matches of "[.!?]+": the marks are ASCII, so a byte scan finds the
    // same maximal runs as the pattern.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (!is_sentence_mark(text[i])) {
            ++i;
            continue;
        }
        pieces.push_back(text.substr(start, i - start));
        while (i < text.size() && is_sentence_mark(text[i])) ++i;
        start = i;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

size_t non_empty_sentence_mark_pieces(std::string_view text) {
    // A piece is empty only where two runs of marks meet it or the text's ends do: each piece
    // ends at a mark or at the end, and it is not empty when a byte other than a mark precedes
    // that end.
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!is_sentence_mark(text[i]) && (i + 1 == text.size() || is_sentence_mark(text[i + 1])))
            ++n;
    return n;
}

std::string_view first_non_empty_sentence_mark_piece(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && is_sentence_mark(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !is_sentence_mark(text[end])) ++end;
    return text.substr(start, end - start);
}

size_t count_sentences(std::string_view text) {
    size_t n = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        if (i < text.size() && !is_sentence_mark(text[i])) {
            ++i;
            continue;
        }
        if (trim_text(text.substr(start, i - start)).size() > 5) ++n;
        while (i < text.size() && is_sentence_mark(text[i])) ++i;
        start = i;
        if (i == text.size()) break;
    }
    return n;
}

std::string lower_case(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    // A capital sigma becomes a final or a medial small sigma by its neighbours; such a text,
    // and one that is not valid UTF-8, is lower-cased whole.
    if (has_capital_sigma(text) || !is_valid_utf8(text)) return to_lower(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    append_lower(text, out, nullptr);
    return out;
}

BoundaryPattern::BoundaryPattern(std::string_view pattern)
    : unicode_(compile_check_pattern(pattern)),
      linear_(Regex::built_in(pattern, Regex::Engine::Linear)) {}

ArticleText::ArticleText(std::string_view html) : html_(html) {}

ArticleText::~ArticleText() {
    TextBuffers::give(text_);
    TextBuffers::give(lower_);
}

bool ArticleText::ascii() const {
    if (!ascii_) ascii_ = is_ascii(text());
    return *ascii_;
}

const std::string& ArticleText::text() const {
    if (!text_) {
        text_ = TextBuffers::take();
        strip_html_for_checks(html_, *text_);
    }
    return *text_;
}

void ArticleText::lower_case() const {
    const std::string& t = text();
    if (ascii()) {
        std::string out = TextBuffers::take();
        out.assign(t);
        for (char& c : out) c = ascii_lower(c);
        lower_ = std::move(out);
        in_place_ = true;
        same_words_ = true;
        return;
    }
    // A piece lower-cased alone can differ from the same piece of the whole text only by a
    // capital sigma; such a text is lower-cased whole, as to_lower does.
    in_place_ = !has_capital_sigma(t);
    if (!in_place_) {
        lower_ = to_lower(t);
        return;
    }
    std::string out = TextBuffers::take();
    out.reserve(t.size());
    same_words_ = append_lower(t, out, &lower_offsets_);
    lower_ = std::move(out);
}

const std::string& ArticleText::lower() const {
    if (!lower_) lower_case();
    return *lower_;
}

bool ArticleText::lowers_in_place() const {
    lower();
    return in_place_;
}

size_t ArticleText::lower_offset(size_t at) const {
    lower();
    return lower_offsets_.empty() ? at : lower_offsets_[at];
}

std::string_view ArticleText::lower_piece(std::string_view piece, std::string& storage) const {
    if (!lowers_in_place()) {
        storage = to_lower(piece);
        return storage;
    }
    const size_t begin = static_cast<size_t>(piece.data() - text().data());
    const size_t from = lower_offset(begin);
    const size_t to = lower_offset(begin + piece.size());
    return std::string_view(*lower_).substr(from, to - from);
}

std::string ArticleText::first_words_lower(std::string_view piece, size_t n) const {
    // first_words joins the first n pieces between single spaces with single spaces again, which
    // gives back the text up to the n-th space; lower-casing maps no character to a space.
    const std::string_view trimmed = trim_text(piece);
    size_t end = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t space = trimmed.find(' ', end);
        if (space == std::string_view::npos) {
            end = trimmed.size();
            break;
        }
        end = k + 1 < n ? space + 1 : space;
    }
    if (n == 0) end = 0;
    std::string storage;
    return std::string(lower_piece(trimmed.substr(0, end), storage));
}

size_t ArticleText::words() const {
    if (!words_) {
        // The words' starts also give each sentence's count, without reading the text again.
        word_starts_ = word_starts(text());
        words_ = word_starts_->size();
    }
    return *words_;
}

const std::vector<size_t>& ArticleText::sentence_words() const {
    if (!sentence_words_) {
        // A sentence is trimmed and ends before a sentence mark or the end, and before it stand
        // blanks, a mark or the start: no word runs into it or out of it, so its words are the
        // words of the text that start within it.
        words();
        const std::vector<uint32_t>& starts = *word_starts_;
        const char* base = text().data();
        sentence_words_.emplace();
        sentence_words_->reserve(sentences().size());
        auto from = starts.begin();
        for (std::string_view s : sentences()) {
            const auto begin = static_cast<size_t>(s.data() - base);
            from = std::lower_bound(from, starts.end(), begin);
            const auto to = std::lower_bound(from, starts.end(), begin + s.size());
            sentence_words_->push_back(static_cast<size_t>(to - from));
            from = to;
        }
        word_starts_.reset();
    }
    return *sentence_words_;
}

const std::array<size_t, 3>& ArticleText::heading_tags() const {
    if (!heading_tags_) {
        // Only "H" and "h" fold to "h", and no other character to "<" or a digit.
        heading_tags_.emplace();
        const std::string_view h = html_;
        for (size_t i = h.find('<'); i != std::string_view::npos; i = h.find('<', i + 1)) {
            if (i + 2 >= h.size() || (h[i + 1] != 'h' && h[i + 1] != 'H')) continue;
            if (h[i + 2] >= '2' && h[i + 2] <= '4') ++(*heading_tags_)[h[i + 2] - '2'];
        }
    }
    return *heading_tags_;
}

size_t ArticleText::lower_words() const {
    if (!lower_words_) {
        lower();
        lower_words_ = same_words_ ? words() : count_words(lower());
    }
    return *lower_words_;
}

const std::vector<std::string_view>& ArticleText::sentences() const {
    if (!sentences_) {
        sentences_.emplace();
        const std::string_view t = text();
        size_t marks_from = 0; // where the run of marks before the piece begins
        for (std::string_view piece : sentence_mark_pieces(t)) {
            // Between two pieces stand only marks.
            const auto begin = static_cast<size_t>(piece.data() - t.data());
            const std::string_view marks = t.substr(marks_from, begin - marks_from);
            question_marks_ += static_cast<size_t>(std::count(marks.begin(), marks.end(), '?'));
            marks_from = begin + piece.size();
            if (!piece.empty()) ++non_empty_mark_pieces_;
            std::string_view trimmed = trim_text(piece);
            if (trimmed.size() > 5) sentences_->push_back(trimmed);
        }
    }
    return *sentences_;
}

size_t ArticleText::non_empty_mark_pieces() const {
    sentences();
    return non_empty_mark_pieces_;
}

size_t ArticleText::question_marks() const {
    sentences();
    return question_marks_;
}

const std::vector<std::string_view>& ArticleText::paragraphs() const {
    if (!paragraphs_) {
        paragraphs_.emplace();
        const std::string_view t = text();
        size_t start = 0;
        auto keep = [&](size_t end) {
            std::string_view trimmed = trim_text(t.substr(start, end - start));
            if (trimmed.size() > 20) paragraphs_->push_back(trimmed);
        };
        // The matches of "\n\s*\n|\r\n\s*\r\n", found by hand: the white space after a
        // "\n" reaches up to its last "\n", and after a "\r\n" up to its last "\r\n"; a
        // "\r\n" without a second one leaves its "\n" to the first form.
        size_t i = 0;
        while (i < t.size()) {
            // A match begins at a "\n", or at the "\r" of a "\r\n", which is tried first.
            const size_t line = t.find('\n', i);
            if (line == std::string_view::npos) break;
            const size_t at = line > i && t[line - 1] == '\r' ? line - 1 : line;
            size_t end = std::string_view::npos;
            if (t[at] == '\n') {
                const size_t blank_end = skip_white_space(t, at + 1);
                const size_t last = t.substr(0, blank_end).rfind('\n');
                if (last > at) end = last + 1;
            } else {
                const size_t blank_end = skip_white_space(t, at + 2);
                const size_t last = t.substr(0, blank_end).rfind("\r\n");
                if (last != std::string_view::npos && last >= at + 2) end = last + 2;
            }
            if (end == std::string_view::npos) {
                i = at + 1;
                continue;
            }
            keep(at);
            start = end;
            i = end;
        }
        keep(t.size());
    }
    return *paragraphs_;
}

std::span<const size_t> ArticleText::phrase_counts(BodyPhrases list) const {
    const BodyPhraseSet& all = body_phrases();
    if (!phrase_counts_) phrase_counts_ = all.set->counts(lower());
    const auto k = static_cast<size_t>(list);
    return std::span<const size_t>(*phrase_counts_)
        .subspan(all.starts[k], all.starts[k + 1] - all.starts[k]);
}

bool ArticleText::has(PatternHint hint) const {
    return phrase_counts(BodyPhrases::PatternHints)[static_cast<size_t>(hint)] > 0;
}

const std::vector<std::string_view>& ArticleText::paragraph_elements() const {
    if (!paragraph_elements_) paragraph_elements_ = qv::paragraph_elements(html_);
    return *paragraph_elements_;
}

const std::vector<std::string_view>& ArticleText::heading_elements() const {
    if (!heading_elements_) heading_elements_ = qv::heading_elements(html_);
    return *heading_elements_;
}

const std::vector<HeadingSection>& ArticleText::heading_sections() const {
    if (!heading_sections_) heading_sections_ = qv::heading_sections(html_);
    return *heading_sections_;
}

} // namespace qv
