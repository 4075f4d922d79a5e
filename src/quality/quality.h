#pragma once
// The rule-based quality scorer: one article's texts in, seven scored categories out. It reads
// no database, settings, files or network and keeps nothing between calls; the E-E-A-T check
// alone asks the clock for the year. Storing a report is report.h's work.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/regex.h"
#include "platform/time.h"
#include "records/codecs.h"

namespace qv {

// The article as the checks see it. Texts are expected to be valid UTF-8; run_quality_checks
// cleans them first, so a stray byte never changes a score.
struct QualityInput {
    std::string title;
    std::string slug;
    std::string content; // the body as HTML
    std::string excerpt;
    std::string meta_title;
    std::string meta_description;
    std::string focus_keyword;
    std::vector<std::string> secondary_keywords;
    std::string language = "nl";
    uint64_t faq_count = 0;
    bool has_cluster = false;
};

// The site's tone of voice settings.
struct ToneSettings {
    std::string formality;
    std::string audience_type;
    std::string writing_style;
    std::vector<std::string> tone_descriptors;
    std::vector<std::string> forbidden_words;
    std::vector<std::string> preferred_vocabulary;
};

// The seven categories in report order, their mean and whether all of them passed.
struct QualityReport {
    std::vector<QualityCategory> checks;
    double score = 0;
    bool passed = false;
};

// `value` rounded to `decimals` decimals, halves away from zero.
double round_to(double value, int decimals);

// Compiles one built-in pattern of the checks. A pattern that does not compile is a programming
// error: the program stops with "bad regex <pattern>: <engine's error>".
Regex compile_check_pattern(std::string_view pattern);

// One built-in pattern that matches where any of `patterns` matches: each stands in a group of
// its own, inline flags included, so a list of "any of" tests reads the text once.
Regex compile_any_of(std::span<const std::string_view> patterns);

// The pass threshold of a category; `fallback` for a name outside the seven.
double category_threshold(std::string_view check_type, double fallback);

// The report of seven computed categories: each score rounded to two decimals and passed when it
// reaches its threshold (a score that is not a number never passes), their mean rounded again,
// and whether all passed.
QualityReport finish_report(std::vector<QualityCategory> categories, double fallback_threshold);

// Scores the article: ai_detection, seo_score, eeat_compliance, readability,
// content_completeness, tone_of_voice and information_density, in that order, each rounded to
// two decimals and passed against its own threshold. `clock` gives the E-E-A-T check its year.
QualityReport run_quality_checks(const QualityInput& input, const std::optional<ToneSettings>& tone,
                                 double fallback_threshold, const Clock& clock = system_clock());

} // namespace qv
