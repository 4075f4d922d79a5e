// The readability category: syllables, the four measures at their band edges, and the floor.

#include <gtest/gtest.h>

#include "platform/json.h"
#include "quality/categories.h"

namespace qv {
namespace {

// Feeds small articles of known word, sentence and paragraph counts to the scorer and compares the
// results with hand-worked figures. The text helpers fix every average in advance, so a case can
// sit exactly on the edge of a band. The tables go through reading_ease for the raw counts, or
// through readability_check, whose details hold points and a passed flag per measure. The band
// tests read just the measure they are about, so the same text may score anything on the others;
// the last test adds the measures up. The tests share no state and can run in any order.
std::string repeated_words(size_t n, const std::string& word = "woord") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// `count` sentences of `length` words each.
std::string sentences(size_t count, size_t length, const std::string& word = "woord") {
    std::string out;
    // The space after the full stop matters: words are cut at white space, so without it
    // "woord.woord" would be one word and every average would shift.
    for (size_t i = 0; i < count; ++i) out += repeated_words(length, word) + ". ";
    return out;
}

TEST(ReadingEase, SyllablesPerWord) {
    struct Case {
        std::string word;
        size_t syllables;
    };
    // A syllable is a run of adjacent vowels, accented ones included: "ideeën" has the runs i and
    // eeë, so 2, while "zeeën" has one. Characters the rule does not keep vanish before the runs
    // are formed, which joins their neighbours: "Straße" becomes "strae" with the single run ae.
    // Words left with fewer than three letters, such as "2024", count as 1.
    const Case cases[] = {
        {"de", 1},
        {"ik", 1},
        {"ééé", 1},
        {"Één", 1}, // É is dropped, "én" is short
        {"zeeën", 1},
        {"koffie", 2},
        {"beautiful", 3},
        {"rhythm", 1},
        {"ççç", 1},
        {"Straße", 1},
        {"søren", 1},
        {"ÉÉÉÉ", 1},
        {"2024", 1},
        {"ideeën", 2},
        {"geïnteresseerd", 4},
        {"Kröller-Müller", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(reading_ease(c.word).syllables, c.syllables) << c.word;
}

TEST(ReadingEase, CountsPiecesBetweenWhiteSpaceAndSentences) {
    // The no-break space must separate "zin." from "En", otherwise there would be six words; the
    // blanks at both ends must add none.
    ReadingEase r = reading_ease("  Dit is een zin.\u00a0En nog één!  ");
    EXPECT_EQ(r.words, 7u);
    EXPECT_EQ(r.sentences, 2u);
    EXPECT_EQ(r.syllables, 7u);
    EXPECT_DOUBLE_EQ(r.score, 206.835 - 0.93 * (7.0 / 2) - 77 * (7.0 / 7));
    // With no words there is nothing to divide by, so the score is exactly 0 and not the formula's
    // constant 206.835.
    EXPECT_EQ(reading_ease("").score, 0);
    // Without a sentence the word count is divided by one.
    EXPECT_DOUBLE_EQ(reading_ease("kat").score, 206.835 - 0.93 - 77);
}

TEST(Readability, AnEmptyArticleScores70) {
    QualityCategory c = readability_check("");
    EXPECT_EQ(c.check_type, "readability");
    EXPECT_EQ(c.score, 70);
    // The whole dump is compared, so a renamed, added or dropped member fails here. There is no
    // paragraph_length member, as there are no paragraphs to measure. The points add up to 0 + 15
    // + 0 = 15, which the floor lifts to 70.
    EXPECT_EQ(
        json_dump(c.details),
        R"J({"avg_sentence_length":{"length":0.0,"passed":false,"points":0,"target":"12-22"},)J"
        R"J("flesch_douma":{"note":"Low score typical for technical Dutch content","passed":true,)J"
        R"J("points":15,"score":0.0,"target":"30-80"},)J"
        R"J("transition_words":{"passed":false,"percentage":0.0,"points":0,"target":"10-55%"}})J");
}

TEST(Readability, ReadingEaseBands) {
    struct Case {
        std::string text;
        int points;
        bool passed;
        bool note;
    };
    // The last case mixes word lengths to land just below the target of 30: 40 words of two
    // syllables and 10 of three make 110 over 50 words. It still passes, with 20 points and no
    // note.
    const Case cases[] = {
        // 12 words a sentence of two syllables each: 206.835 - 11.16 - 154 = 41.7.
        {sentences(4, 12, "koffie"), 25, true, false},
        // Three syllables a word: 206.835 - 11.16 - 231 = -35.3.
        {sentences(4, 12, "beautiful"), 5, false, false},
        // One syllable a word: 118.7, above the tolerated band but not negative.
        {sentences(4, 12, "kat"), 15, true, true},
        // 2.2 syllables a word: 206.835 - 9.3 - 169.4 = 28.1.
        {sentences(2, 10, "koffie") + sentences(1, 10, "beautiful") + sentences(2, 10, "koffie"),
         20, true, false},
    };
    for (const Case& c : cases) {
        // Taken by value, because the category is a temporary that is gone after this statement.
        Json f = readability_check(c.text).details["flesch_douma"];
        EXPECT_EQ(f["points"], c.points) << c.text;
        EXPECT_EQ(f["passed"], c.passed) << c.text;
        EXPECT_EQ(f.contains("note"), c.note) << c.text;
    }
}

TEST(Readability, SentenceLengthBands) {
    struct Case {
        std::string text;
        std::string length;
        int points;
    };
    // Full points go to 12 up to and including 22 words, 18 points to the margins from 8 and up to
    // 28, and nothing beyond. Mixed lengths give the values between: 2 x 11 + 2 x 12 = 46 words
    // over 4 sentences is 11.5.
    const Case cases[] = {
        {sentences(3, 22), "22.0", 25},
        {sentences(3, 12), "12.0", 25},
        {sentences(2, 11) + sentences(2, 12), "11.5", 18},
        {sentences(3, 28), "28.0", 18},
        {sentences(19, 28) + sentences(1, 29), "28.1", 0}, // 561 / 20 = 28.05
        {sentences(3, 8), "8.0", 18},
        {sentences(2, 7) + sentences(1, 8), "7.3", 0},
        // Every script counts: Greek sentences are no longer empty.
        {sentences(3, 15, "λέξη"), "15.0", 25},
    };
    for (const Case& c : cases) {
        Json a = readability_check(c.text).details["avg_sentence_length"];
        // Comparing the dumped text also pins the form of the number: one decimal, kept even for
        // whole values.
        EXPECT_EQ(json_dump(a["length"]), c.length) << c.text;
        EXPECT_EQ(a["points"], c.points) << c.text;
        EXPECT_EQ(a["passed"], c.points > 0) << c.text;
    }
}

TEST(Readability, ParagraphLengthBands) {
    // The long paragraphs come first, with six sentences or 72 words; the others have five
    // sentences or 60 words and must not count as long. The blank line after each is what
    // separates them.
    auto article = [](size_t paragraphs, size_t long_ones) {
        std::string text;
        for (size_t i = 0; i < paragraphs; ++i)
            text += sentences(i < long_ones ? 6 : 5, 12) + "\n\n";
        return text;
    };
    struct Case {
        size_t paragraphs, long_ones;
        int points;
        bool passed;
    };
    // The share of long paragraphs decides: 1 of 7 (14.3 %) still passes, 1 of 6 (16.7 %) and 1 of
    // 4 (25 %) earn 15 points but fail, and 2 of 7 (28.6 %) drops to 5.
    const Case cases[] = {
        {3, 0, 25, true},  {7, 1, 20, true}, {6, 1, 15, false},
        {4, 1, 15, false}, {7, 2, 5, false}, {1, 1, 5, false},
    };
    for (const Case& c : cases) {
        Json p = readability_check(article(c.paragraphs, c.long_ones)).details["paragraph_length"];
        EXPECT_EQ(p["long_paragraphs"], c.long_ones);
        EXPECT_EQ(p["total"], c.paragraphs);
        EXPECT_EQ(p["points"], c.points) << c.paragraphs << "/" << c.long_ones;
        EXPECT_EQ(p["passed"], c.passed);
    }
    // HTML on one line has no blank lines, so there is at most one paragraph.
    EXPECT_FALSE(
        readability_check("<p>kort</p><p>ook kort</p>").details.contains("paragraph_length"));
    EXPECT_EQ(readability_check("<p>" + sentences(6, 12) + "</p><p>" + sentences(6, 12) + "</p>")
                  .details["paragraph_length"]["total"],
              1);
}

TEST(Readability, TransitionWordsAreWholeWordsOfTheLowerCasedSentence) {
    struct Case {
        std::string sentence;
        bool counts;
    };
    // Digits bind to a word as letters do, so neither "3dan" nor "dan4" counts.
    const Case cases[] = {
        {"Ik ga dan naar huis", true},
        {"DAN ga ik naar huis", true},
        {"I did so yesterday", true},
        {"Zonder twijfel klopt het", false},
        {"In other words it works", true},
        {"Otherwise fine for me", true},
        {"Außerdem ist es gut", true},
        {"Daarnaast: ook goed", true},
        {"Sowieso geen overgang", false},
        {"Een alsof-zin zonder iets", false},
        // Beside characters outside ASCII: letters and marks join the word, punctuation and
        // symbols do not.
        {"Het café dan weer niet", true},
        {"Ik ñdan niet", false},
        {"Hij zei «dan» en ging", true},
        {"Het was—maar—goed", true},
        {"Een ümaar zonder meer", false},
        {"Een maar\u0308 met teken", false},
        {"Het dan\u2019s van ons", true},
        {"Een 3dan of dan4 hier", false},
        {"Het ελληνικάdan niet", false},
        {"Het ☕dan hier", true},
    };
    for (const Case& c : cases) {
        // The added full stop makes each case an article of one sentence, so the percentage can
        // only be 100 or 0.
        Json t = readability_check(c.sentence + ".").details["transition_words"];
        EXPECT_EQ(t["percentage"], c.counts ? 100.0 : 0.0) << c.sentence;
    }
}

TEST(Readability, TransitionShareBands) {
    auto article = [](size_t with, size_t total) {
        std::string text;
        for (size_t i = 0; i < total; ++i)
            text += (i < with ? "Maar " : "Hier ") + repeated_words(11) + ". ";
        return text;
    };
    struct Case {
        size_t with, total;
        std::string percentage;
        int points;
    };
    // Both ends of the full band, 10 and 55 %, are inclusive. The 18-point margins reach at least
    // from 5 to 65 %, and 70 % earns nothing.
    const Case cases[] = {
        {1, 10, "10.0", 25}, {11, 20, "55.0", 25}, {1, 20, "5.0", 18}, {13, 20, "65.0", 18},
        {6, 10, "60.0", 18}, {7, 10, "70.0", 0},   {0, 10, "0.0", 0},  {1, 3, "33.3", 25},
    };
    for (const Case& c : cases) {
        Json t = readability_check(article(c.with, c.total)).details["transition_words"];
        EXPECT_EQ(json_dump(t["percentage"]), c.percentage) << c.with << "/" << c.total;
        EXPECT_EQ(t["points"], c.points) << c.with << "/" << c.total;
    }
}

TEST(Readability, ScoreIsTheSumRaisedTo70) {
    // 25 + 25 + 25 + 25.
    std::string best;
    // Each paragraph has five sentences of 12 words, one of them opening with "Maar", so the
    // transition share is 20 %. A sentence has 1 + 11 x 2 = 23 syllables, for a reading ease of
    // about 48.
    for (int p = 0; p < 3; ++p) {
        for (int s = 0; s < 5; ++s)
            best += std::string(s == 0 ? "Maar " : "Hier ") + repeated_words(11, "koffie") + ". ";
        best += "\n\n";
    }
    QualityCategory top = readability_check(best);
    EXPECT_EQ(top.score, 100) << json_dump(top.details);
    // 5 + 0 + 5 + 0: the lowest sum still scores 70.
    QualityCategory low = readability_check(sentences(6, 40, "beautiful"));
    // Forty words of three syllables give 206.835 - 37.2 - 231 = -61.4, and the single paragraph
    // of 240 words is long. Checking these points first shows that the 70 comes from the floor and
    // not from the sum.
    EXPECT_EQ(low.details["flesch_douma"]["points"], 5);
    EXPECT_EQ(low.details["paragraph_length"]["points"], 5);
    EXPECT_EQ(low.score, 70);
}

} // namespace
} // namespace qv
