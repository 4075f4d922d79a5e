// The tone_of_voice category: the article's wording held against the site's tone settings.

#include "quality/categories.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/ascii.h"
#include "platform/text.h"
#include "quality/article_text.h"
#include "quality/phrases.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

// Matched as plain substrings, so "hey" also counts inside "they" and "ff" inside "effect".
constexpr std::array<std::string_view, 27> k_informal_markers = {
    "hey",  "hoi",     "hartstikke", "gaaf",  "ff",    "joh",   "zeg maar", "tuurlijk", "best wel",
    "hoor", "awesome", "gonna",      "wanna", "gotta", "kinda", "sorta",    "totally",  "literally",
    "btw",  "fyi",     "tbh",        "lol",   "guay",  "mola",  "tío",      "krass",    "geil"};

// The length is written out: a 30th entry does not compile, but removing one without lowering the
// number leaves an empty string at the end of the list.
constexpr std::array<std::string_view, 29> k_formal_markers = {
    "derhalve",     "desalniettemin", "voorts",          "mitsdien",       "dientengevolge",
    "bovenvermeld", "ondergetekende", "gaarne",          "teneinde",       "aldus",
    "betreffende",  "inzake",         "conform",         "mede",           "alsook",
    "henceforth",   "heretofore",     "notwithstanding", "aforementioned", "whereby",
    "wherein",      "thereof",        "herein",          "inasmuch",       "pursuant",
    "undersigned",  "diesbezüglich",  "infolgedessen",   "demzufolge"};

enum class ToneGroup { None, Expert, Friendly, Professional, Authoritative, Conversational };

struct GroupName {
    std::string_view descriptor;
    ToneGroup group;
};

// Entries must be lower case, since group_of lowers the descriptor before comparing. Words of
// several languages share a group and so the same two tests.
constexpr std::array<GroupName, 21> k_groups = {{
    {"expert", ToneGroup::Expert},
    {"experto", ToneGroup::Expert},
    {"experte", ToneGroup::Expert},
    {"deskundig", ToneGroup::Expert},
    {"friendly", ToneGroup::Friendly},
    {"amigable", ToneGroup::Friendly},
    {"freundlich", ToneGroup::Friendly},
    {"vriendelijk", ToneGroup::Friendly},
    {"amical", ToneGroup::Friendly},
    {"professional", ToneGroup::Professional},
    {"professioneel", ToneGroup::Professional},
    {"professionnel", ToneGroup::Professional},
    {"profesional", ToneGroup::Professional},
    {"authoritative", ToneGroup::Authoritative},
    {"gezaghebbend", ToneGroup::Authoritative},
    {"autoritario", ToneGroup::Authoritative},
    {"autoritaire", ToneGroup::Authoritative},
    {"conversational", ToneGroup::Conversational},
    {"conversacional", ToneGroup::Conversational},
    {"conversationeel", ToneGroup::Conversational},
    {"gesprächig", ToneGroup::Conversational},
}};

ToneGroup group_of(std::string_view descriptor) {
    const std::string lower = to_lower(descriptor);
    // Compares whole descriptors: "Expert" is found, while "very expert" is not and becomes None.
    for (const GroupName& g : k_groups)
        if (g.descriptor == lower) return g.group;
    return ToneGroup::None;
}

// std::round takes halves away from zero, so a deduction of 12.5 becomes 13.
int rounded_int(double x) {
    return static_cast<int>(std::round(x));
}

// True when the pattern has at least `wanted` non-overlapping matches. The search stops at the
// last match it needs: these counts are thresholds, and a pattern with word boundaries is slow
// to run over a whole article that is not ASCII.
bool matches_at_least(const Regex& pattern, ValidUtf8 text, size_t wanted) {
    size_t start = 0;
    for (size_t found = 0; found < wanted; ++found) {
        std::optional<Match> m = pattern.find(text, start);
        if (!m) return false;
        // An empty match would leave `start` where it is and be found again in the next round, so
        // all matches are counted from the beginning instead.
        if (m->end() == m->begin()) return pattern.find_all(text.text).size() >= wanted;
        start = m->end();
    }
    return true;
}

// At least the number of matches of "\b[A-Z]{2,}\b|[a-zA-Z]+-[a-zA-Z]+": a match of the first
// kind is a run of two or more ASCII capitals, and each match of the second kind holds its own
// hyphen between two ASCII letters. Texts far below the threshold skip the pattern.
size_t capital_runs_and_compounds(std::string_view text) {
    size_t n = 0;
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool capital = text[i] >= 'A' && text[i] <= 'Z';
        run = capital ? run + 1 : 0;
        // Counted when the run reaches 2 and not again as it grows, so "HTML" adds one.
        if (run == 2) ++n;
        // The result may exceed the pattern's count but must not fall below it: "SEO-tool" gives 2
        // here, one for the capitals and one for the hyphen, while the pattern matches only "SEO".
        if (text[i] == '-' && i > 0 && i + 1 < text.size() && is_ascii_letter(text[i - 1]) &&
            is_ascii_letter(text[i + 1]))
            ++n;
    }
    return n;
}

constexpr std::array<std::string_view, 17> k_pronouns = {"je",  "jij",  "jouw",  "u",  "uw",  "we",
                                                         "wij", "you",  "your",  "we", "our", "tú",
                                                         "tu",  "vous", "votre", "du", "dein"};
constexpr std::array<std::string_view, 7> k_second_person = {"je", "jij",  "you", "tú",
                                                             "du", "vous", "tu"};

// The tone descriptors' signals. Each group has two tests worth 0.5 each.
double descriptor_value(ToneGroup group, const ArticleText& article, size_t sentence_count,
                        size_t questions) {
    // The result is 0, 0.5 or 1. `sentence_count` must not be 0, since the Authoritative test
    // divides by it; tone_of_voice_check handles that case before calling.
    const std::string_view text = article.text();
    const ValidUtf8 valid_text = article.valid_text();
    // The matches of "(?i)<h[2-4]".
    const std::array<size_t, 3>& tags = article.heading_tags();
    const size_t headings = tags[0] + tags[1] + tags[2];
    // "(?i)\bje\b|\bjij\b|...": whole-word pronouns of any case.
    static const WholeWords pronouns(k_pronouns);
    static const WholeWords second_person(k_second_person);
    static const BoundaryPattern capitals_or_compounds("\\b[A-Z]{2,}\\b|[a-zA-Z]+-[a-zA-Z]+");
    // There are no word boundaries, so "volgens" is also found inside "vervolgens".
    static const Regex attribution =
        compile_check_pattern("(?i)volgens|according to|según|laut|selon");
    static const Regex evidence = compile_check_pattern(
        "(?i)[0-9]+%|[0-9]+\\.[0-9]+|onderzoek|studie|data|statistiek|research|study|"
        "statistics|survey");

    bool first = false;
    bool second = false;
    switch (group) {
    case ToneGroup::None:
        // A single unknown descriptor thus gives an alignment of 0.5, which costs (1 - 0.5) * 25 =
        // 12.5, rounded to 13 points.
        return 0.5;
    case ToneGroup::Expert:
        // The cheap count never falls below the pattern's, so a result under 4 settles the test
        // without the regex. Both 4s are one threshold and must change together.
        first = capital_runs_and_compounds(text) >= 4 &&
                matches_at_least(capitals_or_compounds.over(article.ascii()), valid_text, 4);
        second = headings >= 3;
        break;
    case ToneGroup::Friendly:
        first = questions >= 1;
        second = pronouns.count(text, 4) >= 4;
        break;
    case ToneGroup::Professional:
        first = headings >= 4;
        second = attribution.is_match(valid_text);
        break;
    case ToneGroup::Authoritative:
        // An average below 25 words per sentence passes: 240 words in 10 sentences give 24, while
        // 250 give exactly 25 and fail.
        first = static_cast<double>(article.words()) / static_cast<double>(sentence_count) < 25;
        // One match is enough, be it a figure such as "20%" or "3.5" or a listed word; "data" also
        // matches inside "database".
        second = evidence.is_match(valid_text);
        break;
    case ToneGroup::Conversational:
        first = second_person.count(text, 6) >= 6;
        second = questions >= 3;
        break;
    }
    return (first ? 0.5 : 0) + (second ? 0.5 : 0);
}

} // namespace

std::span<const std::string_view> informal_marker_list() {
    return k_informal_markers;
}

std::span<const std::string_view> formal_marker_list() {
    return k_formal_markers;
}

QualityCategory tone_of_voice_check(std::string_view content,
                                    const std::optional<ToneSettings>& tone) {
    return tone_of_voice_check(ArticleText(content), tone);
}

QualityCategory tone_of_voice_check(const ArticleText& article,
                                    const std::optional<ToneSettings>& tone) {
    // Missing settings skip the check with a full score. Settings that are present but empty run
    // through the code below, lose nothing and return empty details instead of this message.
    if (!tone)
        return {"tone_of_voice", 100, true,
                Json{{"message", "No tone of voice settings configured, skipping check."}}};

    const std::string& lower = article.lower();
    Json details = Json::object();

    // Forbidden words: 5 per list entry found, however often, at most 30.
    int d1 = 0;
    Json forbidden = Json::array();
    for (const std::string& word : tone->forbidden_words) {
        const std::string key = to_lower(word);
        if (key.empty()) continue;
        // A substring count, so a forbidden "cat" is also found in "category". The number goes
        // into the details and does not change the deduction.
        size_t n = count_occurrences(lower, key);
        if (n > 0) forbidden.push_back(Json{{"word", word}, {"count", n}});
    }
    if (!forbidden.empty()) {
        // Three entries cost 15; seven would cost 35 and are held at 30. The size has to be read
        // before the array is moved into the details.
        d1 = std::min(5 * static_cast<int>(forbidden.size()), 30);
        details["forbidden_words_found"] = std::move(forbidden);
        details["forbidden_words_deduction"] = static_cast<double>(d1);
    }

    int d2 = 0;
    if (!tone->preferred_vocabulary.empty()) {
        size_t found = 0;
        Json missing = Json::array();
        // At most ten missing words are listed, while the ratio covers the whole list. An empty
        // entry counts as found, because contains accepts an empty needle.
        for (const std::string& word : tone->preferred_vocabulary) {
            if (contains(lower, to_lower(word)))
                ++found;
            else if (missing.size() < 10)
                missing.push_back(word);
        }
        const size_t total = tone->preferred_vocabulary.size();
        // Rounded before it is used, so the ratio in the details yields the stated deduction: 1 of
        // 3 found gives 0.33, and 0.67 * 20 = 13.4 costs 13 points.
        const double ratio = round_to(static_cast<double>(found) / static_cast<double>(total), 2);
        d2 = rounded_int((1 - ratio) * 20);
        details["preferred_vocabulary_usage"] = {
            {"total", total}, {"found", found}, {"missing", missing}, {"usage_ratio", ratio}};
        details["preferred_vocabulary_deduction"] = static_cast<double>(d2);
    }

    int d3 = 0;
    if (!tone->formality.empty()) {
        size_t informal = 0;
        size_t formal = 0;
        for (size_t n : article.phrase_counts(BodyPhrases::InformalMarkers)) informal += n;
        for (size_t n : article.phrase_counts(BodyPhrases::FormalMarkers)) formal += n;
        const size_t words = article.lower_words();
        // A text without words gets ratios of 0, which pass neither threshold below.
        const double informal_ratio =
            words > 0 ? static_cast<double>(informal) / static_cast<double>(words) : 0;
        const double formal_ratio =
            words > 0 ? static_cast<double>(formal) / static_cast<double>(words) : 0;
        std::string message;
        const std::string& expected = tone->formality;
        if (expected == "casual" && formal_ratio > 0.005) {
            // A ratio past 0.005 takes the product past 25, so the cap sets the deduction: 6
            // markers in 1000 words give 30, held at 25.
            d3 = std::min(rounded_int(formal_ratio * 5000), 25);
            message =
                "Too formal for casual tone. Found " + std::to_string(formal) + " formal markers.";
        } else if ((expected == "academic" || expected == "professional") &&
                   informal_ratio > 0.02) {
            // Only the share above 0.02 counts: 25 markers in 1000 words leave 0.005, which costs
            // 10 points. The cap of 20 is reached at a ratio of 0.03.
            d3 = std::min(rounded_int((informal_ratio - 0.02) * 2000), 20);
            message = "Too much informal language for " + expected + " tone. Found " +
                      std::to_string(informal) + " informal markers.";
        }
        // Written for every non-empty formality, so a value that neither branch names shows its
        // counts with a deduction of 0 and an empty message.
        details["formality"] = {{"expected", expected},
                                {"informal_markers", informal},
                                {"formal_markers", formal},
                                {"deduction", static_cast<double>(d3)},
                                {"message", message}};
    }

    int d4 = 0;
    if (!tone->tone_descriptors.empty()) {
        // Pieces between sentence marks, untrimmed: a piece of blanks is a sentence here.
        const size_t sentences = article.non_empty_mark_pieces();
        // Takes the full deduction, and keeps descriptor_value from dividing by zero.
        if (sentences == 0) {
            d4 = 25;
            details["tone_alignment"] = {{"deduction", 25},
                                         {"message", "No sentences found to analyze."}};
        } else {
            const size_t questions = article.question_marks();
            double sum = 0;
            for (const std::string& d : tone->tone_descriptors)
                sum += descriptor_value(group_of(d), article, sentences, questions);
            // Each descriptor weighs the same: values of 1 and 0.5 give 0.75, and 0.25 * 25 = 6.25
            // costs 6 points. The deduction uses this unrounded mean; only the ratio in the
            // details is rounded.
            const double alignment = sum / static_cast<double>(tone->tone_descriptors.size());
            d4 = rounded_int((1 - alignment) * 25);
            details["tone_alignment"] = {
                {"descriptors", tone->tone_descriptors},
                {"alignment_ratio", round_to(alignment, 2)},
                {"deduction", static_cast<double>(d4)},
                {"message",
                 alignment >= 0.5
                     ? "Good tone alignment."
                     : "Content does not strongly match the specified tone descriptors."}};
        }
    }

    // The deductions can reach 30 + 20 + 25 + 25 = 100, but the floor of 70 lets the category lose
    // at most 30 points. The details keep the uncut deductions, so their sum may exceed what the
    // score shows: 20 + 10 + 10 = 40 still gives 70.
    const int score = std::clamp(100 - d1 - d2 - d3 - d4, 70, 100);
    return {"tone_of_voice", static_cast<double>(score), true, std::move(details)};
}

} // namespace qv
