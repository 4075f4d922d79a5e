// The seo_score category: nine sub-checks around the focus keyword, whose maxima add up to 100.

#include "quality/categories.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/text.h"
#include "quality/article_text.h"
#include "quality/markup.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

// "in", "die", "la", "un" and "des" stand twice, and the short entries never match because
// words under 3 characters are dropped first; the list is kept as it is all the same.
constexpr std::array<std::string_view, 78> k_seo_stop_words = {
    "de",   "het",  "een",  "van",  "in",   "op",  "aan", "met",  "bij",  "voor", "uit", "tot",
    "naar", "over", "door", "om",   "als",  "dan", "nog", "wel",  "niet", "maar", "die", "dat",
    "wat",  "wie",  "hoe",  "the",  "a",    "an",  "of",  "in",   "on",   "at",   "to",  "for",
    "with", "by",   "from", "and",  "or",   "is",  "are", "was",  "were", "el",   "la",  "los",
    "las",  "un",   "una",  "del",  "al",   "con", "por", "para", "der",  "die",  "das", "den",
    "dem",  "des",  "ein",  "eine", "und",  "mit", "für", "le",   "la",   "les",  "un",  "une",
    "des",  "du",   "au",   "aux",  "avec", "pour"};

// Compares the words as they are, so they must already be lower case; seo_score_check lowers the
// keyword before it splits it.
bool is_stop_word(std::string_view word) {
    return std::find(k_seo_stop_words.begin(), k_seo_stop_words.end(), word) !=
           k_seo_stop_words.end();
}

// The words of at least 3 characters that are no stop word, in order, duplicates kept.
std::vector<std::string> content_words(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& w : words)
        if (code_point_count(w) >= 3 && !is_stop_word(w)) out.push_back(w);
    return out;
}

// Unlike content_words, this keeps stop words. From "de beste hond voor kinderen" it keeps beste,
// hond, voor and kinderen, while content_words also drops voor.
std::vector<std::string> long_words(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& w : words)
        if (code_point_count(w) >= 3) out.push_back(w);
    return out;
}

int round_int(double x) {
    return static_cast<int>(std::round(x));
}

// A ratio as a note writes it: round(r x 100) as a plain integer.
std::string percent(double ratio) {
    return std::to_string(round_int(ratio * 100));
}

// The text must contain "{}", since replace throws when find returns npos. A ratio of 0.667 is
// written as 67.
std::string filled(std::string_view text, double ratio) {
    std::string out(text);
    out.replace(out.find("{}"), 2, percent(ratio));
    return out;
}

// The common base of a sub-check's result. Callers add their notes and figures afterwards, because
// assigning a new sub_check would discard them.
Json sub_check(bool passed, int points) {
    return Json{{"passed", passed}, {"points", points}};
}

std::string lower_stripped(std::string_view html) {
    return lower_case(strip_html_for_checks(html));
}

// The focus keyword in the forms the sub-checks need, built once in seo_score_check. All of them
// are lower case, so the text they are compared with has to be lowered too.
struct Keyword {
    std::string phrase;              // the lower-cased focus keyword
    std::vector<std::string> words;  // split at white space, empty pieces included
    std::vector<std::string> core;   // content words
    std::vector<std::string> longer; // words of 3 or more characters
    size_t n() const { return words.size(); }
};

// The title and the first paragraph share one table; they differ only in points and notes.
Json keyword_in_text(const Keyword& kw, std::string_view text, int max_points,
                     std::string_view all_words_note, std::string_view long_tail_note, int& total) {
    Json out;
    int points = 0;
    // The rules run from strict to loose, and the first that applies decides. The exact phrase
    // and, for keywords of several words, the presence of all words both earn full points; only
    // the second leaves a note.
    if (contains(text, kw.phrase)) {
        points = max_points;
        out = sub_check(true, points);
    } else if (kw.n() >= 2 && all_keywords_present(text, kw.words)) {
        points = max_points;
        out = sub_check(true, points);
        out["note"] = all_words_note;
    } else if (kw.core.size() >= 3) {
        double r = keyword_coverage(text, kw.core);
        if (r >= 0.5) {
            // The bonus of 0.2 means that a coverage of 0.8 already earns the maximum. With 15
            // points to win, a coverage of 0.75 gives 0.95 x 15 = 14.25, so 14 points; with 10 to
            // win, 0.5 gives 7.
            points = round_int(std::min(r + 0.2, 1.0) * max_points);
            out = sub_check(true, points);
            out["note"] = filled(long_tail_note, r);
        } else {
            out = sub_check(false, 0);
            out["match_ratio"] = round_to(r, 2);
        }
    } else {
        out = sub_check(false, 0);
    }
    total += points;
    return out;
}

// Measures the keyword in two ways. The exact density is the share of body words taken up by the
// whole phrase; the loose density is the average count of its longer words, as a share of the
// body. The loose figures let a keyword of several words score when grammar splits or inflects it.
Json keyword_density(const Keyword& kw, std::string_view lower_body, size_t body_words,
                     int& total) {
    const double w = static_cast<double>(body_words);
    const size_t d = count_occurrences(lower_body, kw.phrase);
    // Multiplied by the number of words in the phrase: a two-word keyword found 6 times in 800
    // words gives 6 x 2 / 800 = 1.5 percent, which is inside the ideal band.
    const double density =
        body_words > 0 ? static_cast<double>(d) * static_cast<double>(kw.n()) / w * 100 : 0;

    bool several = kw.n() >= 2;
    size_t min_count = 0;
    double avg = 0;
    double loose = 0;
    if (several) {
        std::vector<size_t> counts;
        for (const std::string& word : kw.longer) {
            size_t c = count_occurrences(lower_body, word);
            // The stem is tried only when the word itself does not occur, so inflected forms are
            // not added to the count of a word that does.
            if (c == 0) c = count_occurrences(lower_body, keyword_stem(word));
            counts.push_back(c);
        }
        // If the keyword has no word of three or more characters, min_count and loose stay 0 and
        // none of the loose branches below can apply.
        if (!counts.empty()) {
            min_count = *std::min_element(counts.begin(), counts.end());
            double sum = 0;
            for (size_t c : counts) sum += static_cast<double>(c);
            avg = sum / static_cast<double>(counts.size());
        }
        loose = body_words > 0 ? avg / w * 100 : 0;
    }

    Json out;
    int points;
    // The order of the branches matters. A phrase of several words outside the ideal band is first
    // tried against the loose rules, and only then against the "Suboptimal density" branch, which
    // gives fewer points and does not pass.
    if (density >= 1 && density <= 3) {
        points = 15;
        out = sub_check(true, points);
        out["density"] = round_to(density, 2);
        out["exact_matches"] = d;
    } else if (several && d > 0 && loose >= 0.3 && min_count > 0) {
        // A two-word phrase found twice in 1000 words has a density of only 0.4, but if its words
        // occur 6 and 4 times, the average of 5 gives a loose density of 0.5 and full points. A
        // min_count above 0 demands that each longer word occurs.
        points = 15;
        out = sub_check(true, points);
        out["density"] = round_to(density, 2);
        out["exact_matches"] = d;
        out["loose_density"] = round_to(loose, 2);
        out["min_word_count"] = min_count;
        out["note"] = "Good keyword coverage: exact matches + adapted usage";
    } else if (several && d == 0 && loose >= 0.3 && min_count > 0) {
        points = 15;
        out = sub_check(true, points);
        out["density"] = 0;
        out["exact_matches"] = 0;
        out["loose_density"] = round_to(loose, 2);
        out["avg_word_count"] = std::round(avg);
        out["min_word_count"] = min_count;
        out["note"] = "Good keyword word coverage with proper grammar";
    } else if (density > 0 && density <= 4) {
        points = 8;
        out = sub_check(false, points);
        out["density"] = round_to(density, 2);
        out["exact_matches"] = d;
        out["note"] = "Suboptimal density";
    } else if (several && loose >= 0.15) {
        // Here a word may be missing altogether: counts of 4 and 0 in 1000 words average 2, a
        // loose density of 0.2, which passes with 10 points.
        points = 10;
        out = sub_check(true, points);
        out["density"] = 0;
        out["exact_matches"] = 0;
        out["loose_density"] = round_to(loose, 2);
        out["avg_word_count"] = std::round(avg);
        out["min_word_count"] = min_count;
        out["note"] = "Keyword words present throughout article";
    } else {
        points = 0;
        out = sub_check(false, points);
        out["density"] = round_to(density, 2);
        out["exact_matches"] = d;
    }
    total += points;
    return out;
}

Json meta_title(const Keyword& kw, std::string_view meta, int& total) {
    // The length is counted in code points, not bytes, so accented letters do not push a title out
    // of its band.
    const size_t length = code_point_count(meta);
    const std::string lower = to_lower(meta);
    const bool exact = contains(lower, kw.phrase);
    const bool has = exact || (kw.n() >= 2 && all_keywords_present(lower, kw.words));
    const double r = kw.core.size() >= 3 ? keyword_coverage(lower, kw.core) : 0;

    Json out;
    int points = 0;
    // The bands widen from branch to branch, so each one only catches the lengths the earlier ones
    // left. With the keyword present, 50 characters earn 10 points, 43 earn 8, 75 earn 5, and 90
    // earn 3 without passing.
    if (length >= 45 && length <= 65 && has) {
        points = 10;
        out = sub_check(true, points);
    } else if (length >= 40 && length <= 70 && has) {
        points = 8;
        out = sub_check(true, points);
        out["note"] = "Length slightly outside ideal";
    } else if (length >= 71 && length <= 85 && has) {
        points = 5;
        out = sub_check(true, points);
        out["note"] = exact ? "Length off (truncation likely)" : "Use exact keyword phrase";
    } else if (length >= 30 && length <= 100 && has) {
        points = 3;
        out = sub_check(false, points);
        out["note"] = "Length suboptimal but keyword present";
    } else if (kw.core.size() >= 3 && length >= 40 && length <= 85 && r >= 0.5) {
        // Reached only when some keyword word is missing. A coverage of 0.5 gives 0.7 x 8 = 5.6,
        // so 6 points.
        points = round_int(std::min(r + 0.2, 1.0) * 8);
        out = sub_check(true, points);
        out["note"] = filled("Long-tail: {}% core words", r);
    } else {
        out = sub_check(false, 0);
        // Tells only about the exact phrase. If it is true here, the length alone was to blame,
        // being under 30 or over 100.
        out["has_keyword"] = exact;
    }
    out["length"] = length;
    total += points;
    return out;
}

Json meta_description(const Keyword& kw, std::string_view meta, int& total) {
    const size_t length = code_point_count(meta);
    const std::string lower = to_lower(meta);
    const bool exact = contains(lower, kw.phrase);
    const bool has = exact || (kw.n() >= 2 && all_keywords_present(lower, kw.words));

    Json out;
    int points = 0;
    // The only branch that passes, and it demands the exact phrase. A description of 150
    // characters that has all the words but not the phrase gets 5 points and fails.
    if (length >= 140 && length <= 160 && exact) {
        points = 10;
        out = sub_check(true, points);
    } else if (length >= 120 && length <= 170 && has) {
        points = 5;
        out = sub_check(false, points);
        out["note"] = exact ? "Length slightly off" : "Use exact keyword phrase";
    } else if (length > 0 && has) {
        points = 3;
        out = sub_check(false, points);
        out["note"] = "Has keyword but length is off (need 140-160 chars)";
    } else {
        out = sub_check(false, 0);
        out["has_keyword"] = exact;
    }
    out["length"] = length;
    total += points;
    return out;
}

Json heading_structure(const ArticleText& article, int& total) {
    const bool h2 = article.heading_tags()[0] > 0;
    const bool h3 = article.heading_tags()[1] > 0;
    // An h2 is the condition for points: h3 headings without one earn nothing, an h2 alone earns
    // 8, and both together earn 10.
    int points = !h2 ? 0 : h3 ? 10 : 8;
    Json out = sub_check(h2, points);
    out["has_h2"] = h2;
    out["has_h3"] = h3;
    total += points;
    return out;
}

// Looks for the best match over all headings: the exact phrase, then all words in one heading,
// then the highest share of the longer words found in a single heading. Words spread over several
// headings are not added up.
Json keyword_in_heading(const Keyword& kw, const ArticleText& article, int& total) {
    bool found = false;
    bool all_words = false;
    double best = 0;
    for (std::string_view inner : article.heading_elements()) {
        const std::string text = lower_stripped(inner);
        if (contains(text, kw.phrase)) {
            found = true;
            // Nothing can beat the exact phrase, so the search ends. Finding all words does not
            // end it, because a later heading may still hold the phrase and then no note is
            // written.
            break;
        }
        // A keyword of one word has no partial match, so for it only the exact test above counts.
        if (kw.n() < 2) continue;
        if (all_keywords_present(text, kw.words)) {
            all_words = true;
        } else {
            size_t hits = 0;
            for (const std::string& w : kw.longer) hits += contains(text, w) ? 1 : 0;
            double ratio = kw.longer.empty()
                               ? 0
                               : static_cast<double>(hits) / static_cast<double>(kw.longer.size());
            // With three longer words, two hits give 0.67 and 7 points, and one hit gives 0.33 and
            // 5 points. Both pass.
            best = std::max(best, ratio);
        }
    }
    Json out;
    int points = 0;
    if (found) {
        points = 10;
        out = sub_check(true, points);
    } else if (all_words) {
        points = 10;
        out = sub_check(true, points);
        out["note"] = "Keyword words present in heading";
    } else if (best >= 0.5) {
        points = 7;
        out = sub_check(true, points);
        out["note"] = filled("Keyword words found in headings ({}% match)", best);
    } else if (best > 0) {
        points = 5;
        out = sub_check(true, points);
        out["note"] = filled("Partial keyword presence in headings ({}% match)", best);
    } else {
        out = sub_check(false, 0);
    }
    total += points;
    return out;
}

Json keyword_in_slug(const Keyword& kw, std::string_view slug, int& total) {
    // Slug and keyword are folded in the same way, and spaces in the keyword become dashes, so
    // "café paris" is looked for as "cafe-paris".
    const std::string s = fold_accents(to_lower(slug));
    std::string dashed = kw.phrase;
    std::replace(dashed.begin(), dashed.end(), ' ', '-');
    const std::string k = fold_accents(dashed);

    Json out;
    int points = 0;
    if (contains(s, k)) {
        points = 10;
        out = sub_check(true, points);
    } else if (kw.core.size() >= 3) {
        std::string spaced = s;
        // The dashes become spaces so that the coverage is measured on separate words, and the
        // core words are folded to match the folded slug.
        std::replace(spaced.begin(), spaced.end(), '-', ' ');
        std::vector<std::string> folded;
        for (const std::string& w : kw.core) folded.push_back(fold_accents(w));
        const double r = keyword_coverage(spaced, folded);
        // Stricter than for the title: the coverage must be at least 0.6 and gets no bonus, so
        // 0.75 earns 7.5, rounded to 8 points.
        if (r >= 0.6) {
            points = round_int(r * 10);
            out = sub_check(true, points);
            out["note"] = filled("Long-tail: {}% match", r);
        } else {
            out = sub_check(false, 0);
            out["match_ratio"] = round_to(r, 2);
        }
    } else {
        out = sub_check(false, 0);
    }
    total += points;
    return out;
}

Json secondary_keywords(const std::vector<std::string>& keywords, std::string_view lower_body,
                        int& total) {
    size_t found = 0;
    for (const std::string& keyword : keywords) {
        const std::string lower = to_lower(keyword);
        if (contains(lower_body, lower)) {
            ++found;
            continue;
        }
        // The fallback for a keyword that does not occur literally. If it consists only of stop
        // words and short words, the list is empty and only the literal match could have counted.
        std::vector<std::string> words = content_words(split_on_whitespace(lower));
        if (!words.empty() && keyword_coverage(lower_body, words) >= 0.7) ++found;
    }
    const size_t count = keywords.size();
    Json out;
    int points = 0;
    // Half of the keywords are enough for full points: 1 of 2 earns 10, while 1 of 3 earns 5 and
    // does not pass. An empty list earns 0, and the count test prevents a division by zero.
    if (count > 0 && static_cast<double>(found) / static_cast<double>(count) >= 0.5) {
        points = 10;
        out = sub_check(true, points);
    } else if (found > 0) {
        points = 5;
        out = sub_check(false, points);
    } else {
        out = sub_check(false, 0);
    }
    out["found"] = found;
    out["total"] = count;
    total += points;
    return out;
}

} // namespace

QualityCategory seo_score_check(const QualityInput& input) {
    return seo_score_check(input, ArticleText(input.content));
}

// Prepares the keyword forms and the lower-cased texts, then lets nine helpers each return their
// details and add their points to the shared total. Through run_quality_checks the article must be
// the one built from the same input's content, since title, slug and meta fields come from the
// input and the body from the article.
QualityCategory seo_score_check(const QualityInput& input, const ArticleText& article) {
    Keyword kw;
    kw.phrase = to_lower(input.focus_keyword);
    // A keyword of "0" counts as none, like an empty one. The early return also keeps an empty
    // phrase, which would be found in any text, away from the helpers.
    if (kw.phrase.empty() || kw.phrase == "0")
        return {"seo_score", 0, false, Json{{"error", "No focus keyword set"}}};
    kw.words = split_on_whitespace(kw.phrase);
    kw.core = content_words(kw.words);
    kw.longer = long_words(kw.words);

    const std::string& body = article.text();
    const std::string& lower_body = article.lower();

    std::string first_paragraph;
    const std::vector<std::string_view>& paragraphs = article.paragraph_elements();
    if (!paragraphs.empty())
        first_paragraph = lower_stripped(paragraphs.front());
    else
        first_paragraph = to_lower(cut_code_points(body, 600));

    int total = 0;
    Json details = Json::object();
    details["keyword_in_title"] =
        keyword_in_text(kw, to_lower(input.title), 15, "All keyword words present in title",
                        "Long-tail keyword: {}% of core words present", total);
    details["keyword_in_first_paragraph"] =
        keyword_in_text(kw, first_paragraph, 10, "Keyword words present with proper grammar",
                        "Long-tail: {}% core words", total);
    details["keyword_density"] = keyword_density(kw, lower_body, article.words(), total);
    details["meta_title"] = meta_title(kw, input.meta_title, total);
    details["meta_description"] = meta_description(kw, input.meta_description, total);
    details["heading_structure"] = heading_structure(article, total);
    details["keyword_in_heading"] = keyword_in_heading(kw, article, total);
    details["keyword_in_slug"] = keyword_in_slug(kw, input.slug, total);
    details["secondary_keywords"] = secondary_keywords(input.secondary_keywords, lower_body, total);

    // The false is only a placeholder: finish_report sets passed from the score and the threshold
    // of 60.
    return {"seo_score", static_cast<double>(std::min(total, 100)), false, std::move(details)};
}

} // namespace qv
