// The shared records, the scoring run and the ai_detection category it computes itself.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/json.h"
#include "quality/categories.h"
#include "quality/quality.h"

namespace qv {
namespace {

// Joins `n` copies of `word` with single blanks and puts none at either end, so the result has
// exactly `n` words; 0 gives an empty string. The expected ratios and lengths below are worked out
// from that count.
std::string words_of(size_t n, const std::string& word = "woord") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

TEST(RoundTo, TakesHalvesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        double rounded;
    };
    // 0.125, 0.25, 0.03125 and 2.5 have exact binary forms, so they are true ties: 0.03125 at four
    // decimals is 312.5 ten-thousandths and goes up to 313.
    const Case cases[] = {
        {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {59.996, 2, 60},      {59.994, 2, 59.99},
        {0.25, 1, 0.3},   {-0.25, 1, -0.3},   {0.03125, 4, 0.0313}, {2.5, 0, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(round_to(c.value, c.decimals), c.rounded) << c.value;
}

TEST(CompileCheckPattern, AcceptsTheUnicodeFlagAndFoldsCase) {
    EXPECT_TRUE(compile_check_pattern("(?iu)été").is_match("ÉTÉ"));
    // This pattern has no `u` flag, yet its Greek capitals must match small letters: case folding
    // beyond ASCII may not depend on that flag.
    EXPECT_TRUE(compile_check_pattern("(?i)ΣΟΦΙΑ").is_match("σοφια"));
}

TEST(CompileCheckPatternDeathTest, StopsTheProgramOnABadPattern) {
    // EXPECT_DEATH runs the call in a child process and searches its error output for the second
    // argument. That argument is itself a regular expression, hence the escaped parenthesis.
    EXPECT_DEATH(compile_check_pattern("(unclosed"), "bad regex \\(unclosed: ");
}

TEST(CategoryJson, WritesMembersInKeyOrderAndScoresWithAFraction) {
    QualityCategory c{"readability", 70, true, Json::object()};
    // Added against alphabetical order, so that the output proves the sorting. The integer 1 stays
    // "1", while the score, a double, is written as "70.0".
    c.details["zeta"] = 1;
    c.details["alpha"] = 0.5;
    EXPECT_EQ(json_dump(quality_category_to_json(c)),
              R"J({"check_type":"readability","details":{"alpha":0.5,"zeta":1},"passed":true,)J"
              R"J("score":70.0})J");
}

TEST(CategoryThreshold, FixedPerCategoryWithAFallbackForOtherNames) {
    // 42 differs from every threshold listed here, so only a name outside the table can give it.
    const std::pair<const char*, double> cases[] = {
        {"ai_detection", 65},
        {"seo_score", 60},
        {"eeat_compliance", 50},
        {"readability", 55},
        {"content_completeness", 60},
        {"tone_of_voice", 50},
        {"information_density", 50},
        {"own_experience", 42},
        {"", 42},
    };
    for (auto [name, threshold] : cases) EXPECT_EQ(category_threshold(name, 42), threshold);
}

// Builds the categories in report order, with seo_score at index 1. The other six add up to 480,
// so the average is (480 + seo_score) / 7. Each starts with `passed` true, so a false value
// afterwards was set by finish_report.
std::vector<QualityCategory> seven(double seo_score) {
    return {{"ai_detection", 100, true, {}},        {"seo_score", seo_score, true, {}},
            {"eeat_compliance", 70, true, {}},      {"readability", 70, true, {}},
            {"content_completeness", 70, true, {}}, {"tone_of_voice", 100, true, {}},
            {"information_density", 70, true, {}}};
}

TEST(FinishReport, RoundsBeforeTheThresholdTest) {
    // 59.996 rounds to 60 and meets the seo_score threshold of 60; compared before rounding it
    // would fail.
    QualityReport passes = finish_report(seven(59.996), 70);
    EXPECT_EQ(passes.checks[1].score, 60);
    EXPECT_TRUE(passes.checks[1].passed);
    EXPECT_TRUE(passes.passed);
    EXPECT_EQ(passes.score, 77.14); // 540 / 7

    // 59.994 becomes 59.99 and misses the threshold. The average, 539.99 / 7, still rounds to
    // 77.14 as above, so it is the one failed check that fails the report.
    QualityReport fails = finish_report(seven(59.994), 70);
    EXPECT_EQ(fails.checks[1].score, 59.99);
    EXPECT_FALSE(fails.checks[1].passed);
    EXPECT_FALSE(fails.passed);
    EXPECT_EQ(fails.score, 77.14);

    // Comparisons with NaN are false, so the check must pass only on a positive "at least" test; a
    // negated "less than" would let NaN through. The sum carries NaN into the report's score.
    QualityReport not_a_number = finish_report(seven(std::nan("")), 70);
    EXPECT_FALSE(not_a_number.checks[1].passed);
    EXPECT_TRUE(std::isnan(not_a_number.score));
}

TEST(FinishReport, UsesTheFallbackOnlyForOtherNames) {
    auto categories = seven(80);
    // Renaming the last category takes away its own threshold of 50. A score of 60 would pass that
    // in both calls, so the failure against 70 shows that the second argument is what counts.
    categories[6].check_type = "something_else";
    categories[6].score = 60;
    EXPECT_FALSE(finish_report(categories, 70).checks[6].passed);
    EXPECT_TRUE(finish_report(categories, 60).checks[6].passed);
}

TEST(RunQualityChecks, AnEmptyArticleGetsAFullReportInFixedOrder) {
    ManualClock clock;
    // With no keyword seo_score is 0, and the six other scores again add up to 480. The report
    // fails twice over: on that check and on an average of 68.57, below 70.
    QualityReport report = run_quality_checks(QualityInput{}, std::nullopt, 70, clock);
    const std::vector<std::pair<std::string, double>> expected = {
        {"ai_detection", 100},        {"seo_score", 0},
        {"eeat_compliance", 70},      {"readability", 70},
        {"content_completeness", 70}, {"tone_of_voice", 100},
        {"information_density", 70}};
    ASSERT_EQ(report.checks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(report.checks[i].check_type, expected[i].first);
        EXPECT_EQ(report.checks[i].score, expected[i].second) << expected[i].first;
    }
    EXPECT_FALSE(report.checks[1].passed);
    EXPECT_EQ(report.score, 68.57); // 480 / 7
    EXPECT_FALSE(report.passed);
}

TEST(RunQualityChecks, InvalidBytesScoreAsTheirReplacementCharacter) {
    ManualClock clock;
    QualityInput bad;
    // \xC3 and \xE9 each start a longer UTF-8 sequence that the next blank cuts short, and \xFF
    // and \xFE occur in no sequence. Each becomes its own U+FFFD, written \xEF\xBF\xBD in the copy
    // below, so \xFF\xFE gives two.
    bad.content = "<h2>Caf\xC3 latte</h2>\n\n<p>Een caf\xE9 met \xFF\xFE koffie. Nog een zin "
                  "hier. En een derde zin.</p>";
    bad.focus_keyword = "caf\xC3 latte";
    bad.title = "Caf\xC3 latte";
    bad.secondary_keywords = {"koffie \xC0"};
    ToneSettings tone;
    tone.forbidden_words = {"\xC3"};
    tone.tone_descriptors = {"friendly"};
    QualityInput replaced = bad;
    replaced.content = "<h2>Caf\xEF\xBF\xBD latte</h2>\n\n<p>Een caf\xEF\xBF\xBD met "
                       "\xEF\xBF\xBD\xEF\xBF\xBD koffie. Nog een zin hier. En een derde zin.</p>";
    replaced.focus_keyword = "caf\xEF\xBF\xBD latte";
    replaced.title = "Caf\xEF\xBF\xBD latte";
    replaced.secondary_keywords = {"koffie \xEF\xBF\xBD"};
    ToneSettings replaced_tone = tone;
    replaced_tone.forbidden_words = {"\xEF\xBF\xBD"};

    // Flattens a report into one string, so a single comparison covers names, scores, pass flags
    // and details of every check, plus the total.
    auto as_json = [](const QualityReport& r) {
        Json out = Json::array();
        for (const auto& c : r.checks) out.push_back(quality_category_to_json(c));
        return json_dump(out) + " " + std::to_string(r.score);
    };
    const QualityReport a = run_quality_checks(bad, tone, 70, clock);
    const QualityReport b = run_quality_checks(replaced, replaced_tone, 70, clock);
    EXPECT_EQ(as_json(a), as_json(b));
    // The replacement character is a forbidden "word" here, so the bytes were seen.
    EXPECT_TRUE(a.checks[5].details.contains("forbidden_words_found"));
}

TEST(AiDetection, AnEmptyArticleScores100WithTwoMembers) {
    // Sub-checks without enough text to judge are left out of the details instead of being written
    // with a zero deduction.
    QualityCategory c = ai_detection_check("");
    EXPECT_EQ(c.score, 100);
    EXPECT_EQ(json_dump(c.details),
              R"J({"ai_phrases":{"deduction":0,"found":[]},"repetition":{"deduction":0}})J");
}

TEST(AiDetection, StockPhrasesCarryTheirCountAndDeductFiveEachUpToThirty) {
    struct Case {
        std::string content;
        std::string found;
        int deduction;
    };
    // Matching ignores case, and the count is per phrase: "Kortom" and "KORTOM" make "kortom
    // (2x)". Deductions add up over phrases, so four phrases once each cost 20. Seven hits would
    // be 35, and the limit holds that at 30.
    const Case cases[] = {
        {"<p>Kortom: dit werkt.</p>", R"J(["kortom (1x)"])J", 5},
        {"<p>Kortom, dit werkt. KORTOM nog eens.</p>", R"J(["kortom (2x)"])J", 10},
        {"In dit artikel, tot slot, al met al kortom.", // in table order, not text order
         R"J(["kortom (1x)","in dit artikel (1x)","tot slot (1x)","al met al (1x)"])J", 20},
        {"kortom kortom kortom kortom kortom", R"J(["kortom (5x)"])J", 25},
        {"kortom kortom kortom kortom kortom kortom", R"J(["kortom (6x)"])J", 30},
        {"kortom kortom kortom kortom kortom kortom kortom", R"J(["kortom (7x)"])J", 30},
        {"conclusie:het einde", "[]", 0}, // the entry ends with a space
    };
    for (const Case& c : cases) {
        QualityCategory r = ai_detection_check(c.content);
        EXPECT_EQ(json_dump(r.details["ai_phrases"]["found"]), c.found) << c.content;
        EXPECT_EQ(r.details["ai_phrases"]["deduction"], c.deduction) << c.content;
    }
}

TEST(AiDetection, SentenceVarietyBands) {
    struct Case {
        std::vector<size_t> lengths;
        std::string std_dev;
        std::string mean;
        int deduction;
    };
    // The deviation is that of a whole population: 7, 10 and 13 give the square root of (9 + 0 +
    // 9) / 3, or 2.45, where dividing by n - 1 would give 3. It keeps two decimals and the mean
    // one: 3, 4 and 4 average 3.67, written 3.7.
    const Case cases[] = {
        {{10, 10, 10}, "0.0", "10.0", 25}, {{7, 10, 13}, "2.45", "10.0", 25},
        {{4, 10, 16}, "4.9", "10.0", 15},  {{3, 10, 17}, "5.72", "10.0", 5},
        {{2, 10, 18}, "6.53", "10.0", 0},  {{3, 4, 4}, "0.47", "3.7", 25},
    };
    for (const Case& c : cases) {
        std::string text;
        for (size_t n : c.lengths) text += words_of(n) + ". ";
        QualityCategory r = ai_detection_check(text);
        ASSERT_TRUE(r.details.contains("sentence_variety")) << text;
        const Json& v = r.details["sentence_variety"];
        EXPECT_EQ(json_dump(v["std_dev"]), c.std_dev) << text;
        EXPECT_EQ(json_dump(v["mean_length"]), c.mean) << text;
        EXPECT_EQ(v["deduction"], c.deduction) << text;
    }
    // Two sentences are too few for a spread; the three in each case above are enough.
    EXPECT_FALSE(ai_detection_check(words_of(10) + ". " + words_of(10) + ".")
                     .details.contains("sentence_variety"));
}

TEST(AiDetection, ParagraphOpeners) {
    // The blank line after each opener ends its paragraph, and the long tail keeps the paragraph
    // from being dropped as too short.
    auto paragraphs = [](std::vector<std::string> openers) {
        std::string text;
        for (const auto& o : openers) text += o + " en dan nog wat meer tekst erbij\n\n";
        return text;
    };
    struct Case {
        std::vector<std::string> openers;
        std::string ratio;
        int deduction;
    };
    // The ratio is distinct openers over paragraphs, ignoring case: four times "dit is" gives 1 /
    // 4, two pairs give 2 / 4. Three paragraphs, tried after the loop, are too few to judge.
    const Case cases[] = {
        {{"Dit is", "Dit is", "DIT IS", "Dit is"}, "0.25", 20},
        {{"Dit is", "Dit is", "Dat was", "Dat was"}, "0.5", 10},
        {{"Een", "Twee", "Drie", "Drie"}, "0.75", 0},
    };
    for (const Case& c : cases) {
        QualityCategory r = ai_detection_check(paragraphs(c.openers));
        ASSERT_TRUE(r.details.contains("paragraph_openers"));
        EXPECT_EQ(json_dump(r.details["paragraph_openers"]["unique_ratio"]), c.ratio);
        EXPECT_EQ(r.details["paragraph_openers"]["deduction"], c.deduction);
    }
    EXPECT_FALSE(ai_detection_check(paragraphs({"Een", "Een", "Een"}))
                     .details.contains("paragraph_openers"));
}

TEST(AiDetection, FillerWordsCountAsSubstrings) {
    struct Case {
        std::string text;
        size_t count;
        std::string ratio;
        int deduction;
    };
    // Each text's length is chosen for its ratio: 2 / 50 is 0.04, 1 / 40 is 0.025, 1 / 50 is 0.02,
    // which is still free, and 1 / 3 is cut to four decimals.
    const Case cases[] = {
        // "desalniettemin" holds "niettemin": two filler words in one.
        {"Desalniettemin " + words_of(49), 2, "0.04", 15},
        {"immersie " + words_of(39), 1, "0.025", 8},
        {"wellicht " + words_of(49), 1, "0.02", 0},
        {"aldus " + words_of(2), 1, "0.3333", 15},
    };
    for (const Case& c : cases) {
        QualityCategory r = ai_detection_check(c.text);
        const Json& f = r.details["filler_words"];
        EXPECT_EQ(f["count"], c.count) << c.text;
        EXPECT_EQ(json_dump(f["ratio"]), c.ratio) << c.text;
        EXPECT_EQ(f["deduction"], c.deduction) << c.text;
    }
    // Digits are not words, so the word count is 0 and there is nothing to divide by; the member
    // is left out.
    EXPECT_FALSE(ai_detection_check("2024 - 2025").details.contains("filler_words"));
}

TEST(AiDetection, RepeatedSentenceOpenings) {
    // The numbers keep the sentences distinct. "Andere opening" is followed by its number at once,
    // so those openings differ from the third word on; comparing two words would make sentences(2,
    // 3) look as repetitive as sentences(3, 2).
    auto sentences = [](size_t same, size_t other) {
        std::string text;
        for (size_t i = 0; i < same; ++i)
            text += "Dit is een test van zin " + std::to_string(i) + ". ";
        for (size_t i = 0; i < other; ++i)
            text += "Andere opening " + std::to_string(i) + " hier. ";
        return text;
    };
    EXPECT_EQ(ai_detection_check(sentences(5, 0)).details["repetition"]["deduction"], 10);
    EXPECT_EQ(ai_detection_check(sentences(3, 2)).details["repetition"]["deduction"], 5);
    EXPECT_EQ(ai_detection_check(sentences(2, 3)).details["repetition"]["deduction"], 0);
    // Fewer than five sentences are never compared.
    EXPECT_EQ(ai_detection_check(sentences(4, 0)).details["repetition"]["deduction"], 0);
}

TEST(AiDetection, EveryMaximumStillScores70) {
    std::string text;
    // Nine paragraphs of one four-word sentence reach the minimum size of each sub-check. "kortom"
    // occurs 18 times, the sentence lengths have no spread and one opener serves all nine. The
    // deductions add up to 100, yet the score is 70, so it is not simply 100 minus their sum.
    for (int i = 0; i < 9; ++i) text += "Kortom kortom derhalve aldus.\n\n";
    QualityCategory r = ai_detection_check(text);
    EXPECT_EQ(r.details["ai_phrases"]["deduction"], 30);
    EXPECT_EQ(r.details["sentence_variety"]["deduction"], 25);
    EXPECT_EQ(r.details["paragraph_openers"]["deduction"], 20);
    EXPECT_EQ(r.details["filler_words"]["deduction"], 15);
    EXPECT_EQ(r.details["repetition"]["deduction"], 10);
    EXPECT_EQ(r.score, 70);
}

} // namespace
} // namespace qv
