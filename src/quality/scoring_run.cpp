// The scoring run and the ai_detection category, which only the run computes.

#include "quality/categories.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/article_text.h"
#include "quality/quality.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

// Dutch only, and applied whatever the article's language.
constexpr std::array<std::string_view, 18> k_ai_phrases = {
    "in de wereld van",
    "het is belangrijk om op te merken",
    "laten we eerlijk zijn",
    "kortom",
    "het is essentieel",
    "het is cruciaal",
    "in dit artikel",
    "laten we eens kijken",
    "het is vermeldenswaard",
    "het valt niet te ontkennen",
    "het spreekt voor zich",
    "alles wat je moet weten",
    "in het huidige landschap",
    "het is geen geheim",
    "conclusie: ",
    "samenvattend",
    "tot slot",
    "al met al",
};

// The index of a word here is not used, since ai_detection_check only adds up the counts. For
// k_ai_phrases the order does matter, because each count is matched to its phrase by position.
constexpr std::array<std::string_view, 14> k_filler_words = {
    "daarnaast", "bovendien",       "desalniettemin", "evenwel",          "niettemin",
    "derhalve",  "aldus",           "immers",         "overigens",        "wellicht",
    "uiteraard", "vanzelfsprekend", "ongetwijfeld",   "ontegenzeggelijk",
};

struct Threshold {
    std::string_view check_type;
    double threshold;
};

// The scores needed to pass, read through category_threshold. A check type that is not listed gets
// the caller's fallback, which for stored articles is the quality_threshold setting.
constexpr std::array<Threshold, 7> k_thresholds = {{
    {"ai_detection", 65},
    {"seo_score", 60},
    {"eeat_compliance", 50},
    {"readability", 55},
    {"content_completeness", 60},
    {"tone_of_voice", 50},
    {"information_density", 50},
}};

std::string valid(const std::string& text) {
    return clean_utf8(text);
}

std::vector<std::string> valid(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(valid(t));
    return out;
}

bool all_valid(const std::vector<std::string>& texts) {
    return std::all_of(texts.begin(), texts.end(),
                       [](const std::string& t) { return is_valid_utf8(t); });
}

// Has to test each text field that valid_input cleans. A text field added to QualityInput but left
// out here would reach the checks uncleaned whenever the other fields are valid.
bool is_valid(const QualityInput& in) {
    return is_valid_utf8(in.title) && is_valid_utf8(in.slug) && is_valid_utf8(in.content) &&
           is_valid_utf8(in.excerpt) && is_valid_utf8(in.meta_title) &&
           is_valid_utf8(in.meta_description) && is_valid_utf8(in.focus_keyword) &&
           all_valid(in.secondary_keywords) && is_valid_utf8(in.language);
}

// Builds the copy field by field, so a field forgotten here would fall back to its default, and
// only for articles with invalid bytes. The count and the flag hold no text and are copied as they
// are.
QualityInput valid_input(const QualityInput& in) {
    QualityInput out;
    out.title = valid(in.title);
    out.slug = valid(in.slug);
    out.content = valid(in.content);
    out.excerpt = valid(in.excerpt);
    out.meta_title = valid(in.meta_title);
    out.meta_description = valid(in.meta_description);
    out.focus_keyword = valid(in.focus_keyword);
    out.secondary_keywords = valid(in.secondary_keywords);
    out.language = valid(in.language);
    out.faq_count = in.faq_count;
    out.has_cluster = in.has_cluster;
    return out;
}

// Always copies, unlike the article input.
std::optional<ToneSettings> valid_tone(const std::optional<ToneSettings>& tone) {
    if (!tone) return std::nullopt;
    ToneSettings out;
    out.formality = valid(tone->formality);
    out.audience_type = valid(tone->audience_type);
    out.writing_style = valid(tone->writing_style);
    out.tone_descriptors = valid(tone->tone_descriptors);
    out.forbidden_words = valid(tone->forbidden_words);
    out.preferred_vocabulary = valid(tone->preferred_vocabulary);
    return out;
}

} // namespace

std::span<const std::string_view> ai_phrase_list() {
    return k_ai_phrases;
}

std::span<const std::string_view> filler_word_list() {
    return k_filler_words;
}

// An exact, linear lookup. The listed value wins over the fallback even when the fallback is
// stricter.
double category_threshold(std::string_view check_type, double fallback) {
    for (const Threshold& t : k_thresholds)
        if (t.check_type == check_type) return t.threshold;
    return fallback;
}

QualityCategory ai_detection_check(std::string_view content) {
    return ai_detection_check(ArticleText(content));
}

// Starts at 100 and takes off up to 30 for stock phrases, 25 for even sentence lengths, 20 for
// repeated paragraph openers, 15 for filler words and 10 for repeated sentence starts. A part that
// has too little text to judge takes off nothing. The cut-offs are applied to the unrounded
// figures; only the values put into the details are rounded.
QualityCategory ai_detection_check(const ArticleText& article) {
    Json details = Json::object();

    int phrase_total = 0;
    Json found = Json::array();
    const std::span<const size_t> phrase_counts = article.phrase_counts(BodyPhrases::AiPhrases);
    for (size_t i = 0; i < k_ai_phrases.size(); ++i) {
        // The counts stand in the order of k_ai_phrases, so the same index names the phrase. Two
        // hits of "kortom" are listed as "kortom (2x)" and add 2 to the total.
        const size_t n = phrase_counts[i];
        if (n == 0) continue;
        found.push_back(std::string(k_ai_phrases[i]) + " (" + std::to_string(n) + "x)");
        phrase_total += static_cast<int>(n);
    }
    // The cap is reached at six hits; a seventh still shows in the found list but costs nothing
    // more.
    const int d1 = std::min(5 * phrase_total, 30);
    details["ai_phrases"] = {{"found", found}, {"deduction", d1}};

    const std::vector<std::string_view>& sentences = article.sentences();
    int d2 = 0;
    if (sentences.size() >= 3) {
        std::vector<double> lengths;
        lengths.reserve(sentences.size());
        for (size_t words : article.sentence_words()) lengths.push_back(static_cast<double>(words));
        const double n = static_cast<double>(lengths.size());
        double sum = 0;
        for (double l : lengths) sum += l;
        const double mean = sum / n;
        double squares = 0;
        for (double l : lengths) squares += (l - mean) * (l - mean);
        // This is the population deviation, divided by n. Sentences of 8, 10 and 12 words have
        // mean 10 and squares 4 + 0 + 4 = 8, so sd is about 1.63 and the deduction is 25.
        const double sd = std::sqrt(squares / n);
        d2 = sd < 3 ? 25 : sd < 5 ? 15 : sd < 6 ? 5 : 0;
        details["sentence_variety"] = {
            {"std_dev", round_to(sd, 2)}, {"mean_length", round_to(mean, 1)}, {"deduction", d2}};
    }

    const std::vector<std::string_view>& paragraphs = article.paragraphs();
    int d3 = 0;
    if (paragraphs.size() >= 4) {
        // The set merges paragraphs that start with the same two lower-cased words. Five
        // paragraphs with three different openers give a ratio of 0.6 and cost 10 points.
        std::set<std::string> openers;
        for (std::string_view p : paragraphs) openers.insert(article.first_words_lower(p, 2));
        const double unique_ratio =
            static_cast<double>(openers.size()) / static_cast<double>(paragraphs.size());
        d3 = unique_ratio < 0.5 ? 20 : unique_ratio < 0.7 ? 10 : 0;
        details["paragraph_openers"] = {{"unique_ratio", round_to(unique_ratio, 2)},
                                        {"deduction", d3}};
    }

    int d4 = 0;
    const size_t words = article.words();
    // Guards the division below; a body without words gets no filler_words entry at all. Otherwise
    // 5 fillers in 200 words are a ratio of 0.025 and cost 8 points.
    if (words > 0) {
        size_t fillers = 0;
        for (size_t n : article.phrase_counts(BodyPhrases::FillerWords)) fillers += n;
        const double ratio = static_cast<double>(fillers) / static_cast<double>(words);
        d4 = ratio > 0.03 ? 15 : ratio > 0.02 ? 8 : 0;
        details["filler_words"] = {
            {"count", fillers}, {"ratio", round_to(ratio, 4)}, {"deduction", d4}};
    }

    int d5 = 0;
    if (sentences.size() >= 5) {
        // Counts sentences by their first four lower-cased words and keeps the size of the largest
        // group. Three sentences that share a start cost 5 points, five or more cost 10.
        std::map<std::string, size_t> keys;
        size_t most = 0;
        for (std::string_view s : sentences)
            most = std::max(most, ++keys[article.first_words_lower(s, 4)]);
        d5 = most >= 5 ? 10 : most >= 3 ? 5 : 0;
    }
    // Written even when there are fewer than five sentences, with a deduction of 0, unlike the
    // details of the three parts before it.
    details["repetition"] = {{"deduction", d5}};

    // The floor is 70: phrase hits worth 20 and a sentence deduction of 25 would leave 55, but the
    // score becomes 70. As the threshold for this category is 65, it passes whatever is deducted.
    const int score = std::clamp(100 - d1 - d2 - d3 - d4 - d5, 70, 100);
    return {"ai_detection", static_cast<double>(score), true, std::move(details)};
}

QualityReport run_quality_checks(const QualityInput& raw_input,
                                 const std::optional<ToneSettings>& raw_tone,
                                 double fallback_threshold, const Clock& clock) {
    // Every check matches and measures cleaned text, so a stray byte can neither break a
    // pattern nor move a boundary.
    // A valid article, the usual case, is read where it is: a copy of a long body is megabytes
    // of fresh memory.
    std::optional<QualityInput> cleaned;
    if (!is_valid(raw_input)) cleaned = valid_input(raw_input);
    // Refers either to the cleaned copy or to the caller's object, so the copy has to live as long
    // as the checks run. That is why it is a local of this function and not of the branch.
    const QualityInput& input = cleaned ? *cleaned : raw_input;
    const std::optional<ToneSettings> tone = valid_tone(raw_tone);

    // The body is read once; every category takes what it needs from that one reading.
    const ArticleText article(input.content);
    std::vector<QualityCategory> categories;
    // The order of these calls is the order of the checks in the report, in the stored writes and
    // in the returned outcome.
    categories.push_back(ai_detection_check(article));
    categories.push_back(seo_score_check(input, article));
    // The year comes from the clock passed in, so a test or a replay can fix it.
    categories.push_back(eeat_compliance_check(input, article, utc_year(clock)));
    categories.push_back(readability_check(article));
    categories.push_back(content_completeness_check(input, article));
    categories.push_back(tone_of_voice_check(article, tone));
    categories.push_back(information_density_check(article));
    return finish_report(std::move(categories), fallback_threshold);
}

// Decides passed for each category anew, whatever the check itself set, and takes the plain mean
// as the overall score. It expects at least one category, because the mean divides by their
// number.
QualityReport finish_report(std::vector<QualityCategory> categories, double fallback_threshold) {
    QualityReport report;
    report.checks = std::move(categories);
    double sum = 0;
    bool all_passed = true;
    for (QualityCategory& category : report.checks) {
        // Rounding comes before the comparison, so a readability score of 54.996 becomes 55 and
        // passes its threshold of 55. The mean is also taken over these rounded values.
        category.score = round_to(category.score, 2);
        // NaN compares false, so it never passes.
        category.passed =
            category.score >= category_threshold(category.check_type, fallback_threshold);
        // One failed category fails the whole report, however high the mean is.
        all_passed = all_passed && category.passed;
        sum += category.score;
    }
    report.score = round_to(sum / static_cast<double>(report.checks.size()), 2);
    report.passed = all_passed;
    return report;
}

} // namespace qv
