#pragma once
// The seven category checks that run_quality_checks calls. Each returns its check type, its
// unrounded score, a provisional `passed` (the run replaces it) and its details object. Texts
// are expected to be valid UTF-8, as the run hands them over.

#include <optional>
#include <string_view>

#include "quality/quality.h"

namespace qv {

// Each check also reads an ArticleText of the content instead (article_text.h), which the run
// makes once for all of them; the forms that take the content make their own.
class ArticleText;

// Stock phrases, sentence variety, paragraph openers, filler words and repetition: 70 to 100.
QualityCategory ai_detection_check(std::string_view content);
QualityCategory ai_detection_check(const ArticleText& article);

// Nine sub-checks around the focus keyword: 0 to 100.
QualityCategory seo_score_check(const QualityInput& input);
QualityCategory seo_score_check(const QualityInput& input, const ArticleText& article);

// Experience, expertise, authoritativeness and trustworthiness: 70 to 100. `current_year` is the
// calendar year in UTC.
QualityCategory eeat_compliance_check(const QualityInput& input, int current_year);
QualityCategory eeat_compliance_check(const QualityInput& input, const ArticleText& article,
                                      int current_year);

// True when the focus keyword or the title names an online-marketing subject.
bool is_marketing_topic(const QualityInput& input);
// Where a search for the authoritativeness check's pattern of authority names (Google, WHO, MIT,
// Kennel Club...) in `lower_text`, the article's lower-cased text, may start without missing a
// match: no match begins earlier. Nothing where the pattern cannot match; the check then skips
// the pattern, which over text that is not ASCII runs in the backtracking engine. `hinted` tells,
// when the caller knows it, whether the text holds "kennel" or a long s.
std::optional<size_t> authority_search_start(std::string_view lower_text,
                                             std::optional<bool> hinted = std::nullopt);

// The calendar year in UTC; 1970 for a clock that reads earlier.
int utc_year(const Clock& clock);

// The Flesch-Douma reading ease of a plain text and the counts it is made of.
struct ReadingEase {
    size_t words = 0;     // non-empty pieces between white space
    size_t sentences = 0; // split_sentences
    size_t syllables = 0; // vowel groups of each word's Latin letters, at least 1 per word
    double score = 0;     // 206.835 - 0.93 * words / max(sentences, 1) - 77 * syllables / words
};
ReadingEase reading_ease(std::string_view text);

// "\b(?:" + the transition words, escaped and joined by "|", + ")\b", without a case flag.
const Regex& transition_word_pattern();
// Whether a lower-cased sentence holds a transition word: the pattern's answer, found faster.
bool has_transition_word(std::string_view lower_sentence);

// Reading ease, sentence length, paragraph length and transition words: 70 to 100.
QualityCategory readability_check(std::string_view content);
QualityCategory readability_check(const ArticleText& article);

// The parts a complete article carries: 70 to 100.
QualityCategory content_completeness_check(const QualityInput& input);
QualityCategory content_completeness_check(const QualityInput& input, const ArticleText& article);

// Forbidden and preferred words, formality and tone descriptors against the site's settings:
// 70 to 100, or 100 without settings.
QualityCategory tone_of_voice_check(std::string_view content,
                                    const std::optional<ToneSettings>& tone);
QualityCategory tone_of_voice_check(const ArticleText& article,
                                    const std::optional<ToneSettings>& tone);

// Filler phrases, vague paragraphs, sections that echo their heading and repeated paragraphs:
// 70 to 100.
QualityCategory information_density_check(std::string_view content);
QualityCategory information_density_check(const ArticleText& article);

} // namespace qv
