#pragma once
// One article body read once for all the checks: its plain text, the lower-cased text, word
// counts, sentences, paragraphs, elements and the counts of every phrase list the checks look up
// in the lower-cased text. Each part is made the first time a check asks for it and is exactly
// what the text functions of text_analysis.h and markup.h give for the same text. Private to the
// quality checks; not safe to share between threads.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regex.h"
#include "quality/markup.h"

namespace qv {

// The phrase lists counted in the lower-cased plain text of the body. Each list is defined beside
// the check that reads it; all of them are counted in one pass.
enum class BodyPhrases {
    AiPhrases,
    FillerWords,
    ExperienceMarkers,
    ExamplePhrases,
    PracticalAdvice,
    ExpertiseTerms,
    AuthorityTerms,
    Overclaims,
    ConclusionPhrases,
    InformalMarkers,
    FormalMarkers,
    FillerPhrases,
    CompletenessConclusions,
    PatternHints,
    MarketingMentions,
};
constexpr size_t k_body_phrase_lists = 15;

// Texts that send a check from its shortcut to its pattern: a long s, which is a case of "s"
// when case is ignored, and "kennel", which "kennel\s*club" begins with.
enum class PatternHint { LongS, Kennel };

// The entries of one list, in list order (defined in the file of the check that owns the list;
// the filler phrases in quality/filler_phrases.h).
std::span<const std::string_view> body_phrase_list(BodyPhrases list);
std::span<const std::string_view> ai_phrase_list();
std::span<const std::string_view> filler_word_list();
std::span<const std::string_view> experience_marker_list();
std::span<const std::string_view> example_phrase_list();
std::span<const std::string_view> practical_advice_list();
std::span<const std::string_view> expertise_term_list();
std::span<const std::string_view> authority_term_list();
std::span<const std::string_view> overclaim_list();
std::span<const std::string_view> conclusion_phrase_list();
std::span<const std::string_view> informal_marker_list();
std::span<const std::string_view> formal_marker_list();
std::span<const std::string_view> completeness_conclusion_list();
std::span<const std::string_view> pattern_hint_list();
std::span<const std::string_view> marketing_mention_list();

// A built-in pattern with word boundaries in two forms: the Unicode boundaries that PCRE2 finds by
// backtracking, and RE2's ASCII ones, found in linear time. In ASCII text the two are the same
// boundaries, and RE2's leftmost-first matches are PCRE2's, so ASCII text takes the second.
class BoundaryPattern {
public:
    explicit BoundaryPattern(std::string_view pattern);
    const Regex& over(bool ascii_text) const { return ascii_text ? linear_ : unicode_; }

private:
    Regex unicode_;
    Regex linear_;
};

class ArticleText {
public:
    // `html` must be valid UTF-8 and outlive the object.
    explicit ArticleText(std::string_view html);
    ~ArticleText();
    ArticleText(const ArticleText&) = delete;
    ArticleText& operator=(const ArticleText&) = delete;

    std::string_view html() const { return html_; }
    ValidUtf8 valid_html() const { return ValidUtf8{html_}; }

    // strip_html_for_checks(html)
    const std::string& text() const;
    ValidUtf8 valid_text() const { return ValidUtf8{text()}; }
    // to_lower(text())
    const std::string& lower() const;
    ValidUtf8 valid_lower() const { return ValidUtf8{lower()}; }

    // True when text() (and so lower()) is ASCII.
    bool ascii() const;

    // count_words(text()) and count_words(lower())
    size_t words() const;
    size_t lower_words() const;

    // split_sentences(text()) and split_paragraphs(text()), as views into text().
    const std::vector<std::string_view>& sentences() const;
    const std::vector<std::string_view>& paragraphs() const;
    // non_empty_sentence_mark_pieces(text()), and the number of "?" in text().
    size_t non_empty_mark_pieces() const;
    size_t question_marks() const;
    // count_words of each of sentences(), in order.
    const std::vector<size_t>& sentence_words() const;
    // The number of matches of "(?i)<h2", "(?i)<h3" and "(?i)<h4" in html().
    const std::array<size_t, 3>& heading_tags() const;

    // to_lower(piece) for a view into text() that starts and ends at character boundaries: a view
    // into lower() where that is the same text, else the lower-cased copy kept in `storage`.
    std::string_view lower_piece(std::string_view piece, std::string& storage) const;
    // first_words(piece, n) for a view into text().
    std::string first_words_lower(std::string_view piece, size_t n) const;
    // True when lower_piece answers with views into lower(): lower-casing then maps each
    // character on its own. A capital sigma lower-cases by what stands around it.
    bool lowers_in_place() const;
    // The offset in lower() that corresponds to offset `at` of text() (a character boundary).
    // Only while lowers_in_place().
    size_t lower_offset(size_t at) const;

    // For each entry of `list`, in list order, count_occurrences(lower(), entry).
    std::span<const size_t> phrase_counts(BodyPhrases list) const;
    // True when lower() holds the hint.
    bool has(PatternHint hint) const;

    // paragraph_elements(html()), heading_elements(html()), heading_sections(html()).
    const std::vector<std::string_view>& paragraph_elements() const;
    const std::vector<std::string_view>& heading_elements() const;
    const std::vector<HeadingSection>& heading_sections() const;

private:
    void lower_case() const;

    std::string_view html_;
    mutable std::optional<std::string> text_;
    mutable std::optional<std::string> lower_;
    mutable bool in_place_ = false;
    // Whether count_words(lower()) is count_words(text()): lower-casing kept what each character
    // is to it.
    mutable bool same_words_ = false;
    // Offsets of lower() by offset of text(), when lower-casing changed some lengths; empty when
    // every offset stays the same.
    mutable std::vector<uint32_t> lower_offsets_;
    mutable std::optional<bool> ascii_;
    mutable std::optional<size_t> words_;
    // word_starts(text()), kept while the sentences' counts are still to be made.
    mutable std::optional<std::vector<uint32_t>> word_starts_;
    mutable std::optional<std::vector<size_t>> sentence_words_;
    mutable std::optional<std::array<size_t, 3>> heading_tags_;
    mutable std::optional<size_t> lower_words_;
    mutable std::optional<std::vector<std::string_view>> sentences_;
    mutable size_t non_empty_mark_pieces_ = 0;
    mutable size_t question_marks_ = 0;
    mutable std::optional<std::vector<std::string_view>> paragraphs_;
    mutable std::optional<std::vector<size_t>> phrase_counts_;
    mutable std::optional<std::vector<std::string_view>> paragraph_elements_;
    mutable std::optional<std::vector<std::string_view>> heading_elements_;
    mutable std::optional<std::vector<HeadingSection>> heading_sections_;
};

// The pieces between runs of ".", "!" and "?" (n runs give n + 1 pieces), as views into `text`.
std::vector<std::string_view> sentence_mark_pieces(std::string_view text);

// The number of non-empty pieces that sentence_mark_pieces(text) gives, and the first of them
// (empty when there is none), without making the pieces.
size_t non_empty_sentence_mark_pieces(std::string_view text);
std::string_view first_non_empty_sentence_mark_piece(std::string_view text);

// split_sentences(text).size(), without copying a sentence.
size_t count_sentences(std::string_view text);

// to_lower(text), without asking ICU when the text is ASCII.
std::string lower_case(std::string_view text);

} // namespace qv
