// The shared text primitives: their edge cases, the word count over every script, and the
// hand-written markup scanners checked against the regular expressions they stand for.

#include "quality/text_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/categories.h"
#include "quality/corpus.h"
#include "quality/markup.h"
#include "quality/phrases.h"
#include "quality/quality.h"

namespace qv {
namespace {

using Texts = std::vector<std::string>;

TEST(StripHtmlForChecks, RemovesTagsAndCommentsAndKeepsEverythingElse) {
    struct Case {
        std::string html, text;
    };
    // A tag needs a letter, "!" or "?" right after "<" or "</", and a closing ">"; anything else
    // stays as text. Nothing is put in a tag's place, so neighbouring paragraphs join into
    // "Eentwee". Script and style contents remain, and entities are not decoded. In "<!-->x-->y"
    // the end of the comment may not share its dashes with the opening, so the comment runs on to
    // the second "-->".
    const Case cases[] = {
        {"a <b>bold</b> word", "a bold word"},
        {"<p>Een</p><p>twee</p>", "Eentwee"},
        {"a < b", "a < b"},
        {"<3", "<3"},
        {"x<!-- een\ncommentaar\nover regels -->y", "xy"},
        {"&amp; &nbsp; blijven", "&amp; &nbsp; blijven"},
        {"<script>var a = 1;</script>", "var a = 1;"},
        {"<style>p { color: red }</style>", "p { color: red }"},
        {"</ b>", "</ b>"},
        {"<?xml version=\"1.0\"?>x", "x"},
        {"<!DOCTYPE html>x", "x"},
        {"<a href='x'\n class=y>link</a>", "link"},
        {"tekst <a zonder einde", "tekst <a zonder einde"},
        {"<1> <-> <>", "<1> <-> <>"},
        // A comment that never closes is still a tag up to the next ">".
        {"<!-- open <b>vet", "vet"},
        {"<!-->x-->y", "y"},
        {"  \n\t<br/>  ", "  \n\t  "},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_html_for_checks(c.html), c.text) << c.html;
}

TEST(StripHtmlForChecks, CleansInvalidUtf8) {
    // \xC3 promises a second byte, but "<" is not one. Only the bad byte may be replaced;
    // swallowing the "<" with it would leave the closing tag in the text.
    EXPECT_EQ(strip_html_for_checks("<b>caf\xC3</b>"), "caf\xEF\xBF\xBD");
}

TEST(CountWords, CountsRunsOfLettersAndMarksInEveryScript) {
    struct Case {
        std::string text;
        size_t words;
    };
    // An apostrophe or hyphen between letters keeps a word together, but without a letter it makes
    // none. A digit ends a word, so "x2y" counts as two. Scripts written without blanks count one
    // word per unbroken run, hence 2 for the Japanese text.
    const Case cases[] = {
        {"it's re-use of 'n café", 5},
        {"", 0},
        {"2024", 0},
        {"x2y", 2},
        {"' - ''--", 0},
        {"co-op's", 1},
        // Letters outside A-Z no longer split or hide words.
        {"naïve", 1},
        {"één ideeën coöperatie", 3},
        {"Καλημέρα κόσμε", 2},
        {"Здравствуй, мир!", 2},
        {"Ελληνικά και Български", 3},
        {"e\xCC\x81te", 1}, // "ete" with a combining acute accent after the first e
        {"日本語 テキスト", 2},
        {"don\xE2\x80\x99t", 2}, // a typographic apostrophe is punctuation
        {"a\xC2\xA0"
         "b",
         2},
        {"caf\xC3 x", 2}, // an ill-formed byte ends a word as U+FFFD would
    };
    for (const Case& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.text;
}

TEST(SplitSentences, SplitsAtMarkRunsAndDropsPiecesOfFiveBytesOrLess) {
    struct Case {
        std::string text;
        Texts sentences;
    };
    // Any run of ".", "!" and "?" separates, even inside a number such as 3.50. Pieces are
    // trimmed, and then "12345" is too short while "123456" stays. "Café" has four characters but
    // five bytes, so it is dropped as well.
    const Case cases[] = {
        {"Ja. Dit is een zin! En nog een?", {"Dit is een zin", "En nog een"}},
        {"Prijs is 3.50 euro", {"Prijs is 3", "50 euro"}},
        {"12345. 123456", {"123456"}},
        // Bytes, not characters: five characters of six bytes are kept.
        {"Café! Caféé!?! ", {"Caféé"}},
        {"\t  Trimmed here  \n...", {"Trimmed here"}},
        {"", {}},
        {"...!!!???", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

TEST(SplitParagraphs, SplitsAtBlankLinesAndKeepsPiecesOverTwentyBytes) {
    // The limit lies between these two lengths: 20 bytes are dropped and 21 kept. Different
    // letters show which of the two survived.
    const std::string twenty(20, 'a');
    const std::string twenty_one(21, 'b');
    EXPECT_EQ(split_paragraphs(twenty + "\n\n" + twenty_one), Texts{twenty_one});
    // Blanks and further newlines between two newlines belong to the same separator, and carriage
    // returns do not disturb it. A single newline does not separate, so that text stays in one
    // piece.
    EXPECT_EQ(split_paragraphs(twenty_one + "\n  \t\n\n" + twenty_one),
              (Texts{twenty_one, twenty_one}));
    EXPECT_EQ(split_paragraphs(twenty_one + "\r\n \r\n" + twenty_one),
              (Texts{twenty_one, twenty_one}));
    EXPECT_EQ(split_paragraphs(twenty_one + "\n" + twenty_one),
              Texts{twenty_one + "\n" + twenty_one});
    EXPECT_EQ(split_paragraphs("<p>one line</p><p>of html, no blank lines</p>").size(), 1u);
}

TEST(TrimText, RemovesOnlyTheSixBlanks) {
    // The six are blank, tab, newline, vertical tab, carriage return and NUL. The NUL bytes are
    // built as strings of length 1, because a plain literal would end at the first one. NUL inside
    // `text` must not cut it short.
    EXPECT_EQ(trim_text(" \t\n\v\r" + std::string(1, '\0') + "x y" + std::string(1, '\0') + " "),
              "x y");
    EXPECT_EQ(trim_text("\xC2\xA0x"), "\xC2\xA0x"); // no-break space stays
    EXPECT_EQ(trim_text("x\f"), "x\f");             // form feed stays
    EXPECT_EQ(trim_text(" \n "), "");
}

TEST(FirstWords, SplitsAtSingleSpacesAndLowerCases) {
    struct Case {
        std::string text;
        size_t n;
        std::string words;
    };
    // The text is trimmed and then split at each single blank, so two blanks enclose an empty
    // word: the first two words of "Dit  is een" are "Dit" and "", joined as "dit ". A tab does
    // not separate. Asking for more words than there are returns them all.
    const Case cases[] = {
        {"Dit  is een", 2, "dit "},  {"  Hallo Wereld en meer  ", 1, "hallo"},
        {"A\tB C", 1, "a\tb"},       {"ÉÉN Twee", 1, "één"},
        {"Een twee", 4, "een twee"}, {"", 2, ""},
        {"Een twee", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(first_words(c.text, c.n), c.words) << c.text;
}

TEST(FoldAccents, ReplacesTheTableAndCopiesEverythingElse) {
    struct Case {
        std::string text, folded;
    };
    // The table covers small letters, so "É" and "Å" pass through, and a caller who wants capitals
    // folded must lower-case first. The result can have more letters than the input, as "ß"
    // becomes "ss". Letters outside the table, such as "ð", are copied.
    const Case cases[] = {
        {"crème brûlée", "creme brulee"},
        {"É", "É"},
        {"Ålesund", "Ålesund"},
        {"straße", "strasse"},
        {"œuvre æther", "oeuvre aether"},
        {"łódź ğ ı ș ț ř ů ő", "lodz g i s t r u o"},
        {"ð þ ŷ", "ð þ ŷ"},
        {"à-la-carte", "a-la-carte"},
    };
    for (const Case& c : cases) EXPECT_EQ(fold_accents(c.text), c.folded) << c.text;
}

TEST(KeywordCoverage, CountsWholeWordsAndStemsOfThreeOrMoreCharacters) {
    struct Case {
        std::string text;
        Texts words;
        double coverage;
    };
    // Coverage is the share of words found, each as a substring or by its stem: "kop" is found in
    // "kopen". "hondenbrokken" matches "hondenvoer" but not "honde", so its stem is "honden".
    // "abcdef" is not found through "ab", since two letters are too short for a stem. An empty
    // list gives 0 instead of dividing by zero, whereas an empty word counts as found.
    const Case cases[] = {
        {"hondenvoer kopen", {"hondenbrokken"}, 1},
        {"iets", {}, 0},
        {"de kat", {"de", "xy"}, 0.5},
        {"abc", {""}, 1},
        {"ab", {"abcdef"}, 0},
        {"kopen", {"koffie", "kop"}, 0.5},
        // The stem of a five-letter word is its first three letters.
        {"bon", {"bonen"}, 1},
        {"honde", {"hondenbrokken"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(keyword_coverage(c.text, c.words), c.coverage) << c.text;
}

TEST(AllKeywordsPresent, SkipsShortWordsAndAcceptsStems) {
    // With no word left to test the answer is true, the opposite of the 0 that keyword_coverage
    // gives for an empty list. A caller that must reject such lists has to check for them itself.
    EXPECT_TRUE(all_keywords_present("", Texts{"de"}));
    EXPECT_TRUE(all_keywords_present("", Texts{}));
    EXPECT_TRUE(all_keywords_present("hondenvoer", Texts{"hondenbrokken", "de"}));
    EXPECT_FALSE(all_keywords_present("kat", Texts{"hond"}));
    // One missing word is enough to fail, however well the others match.
    EXPECT_FALSE(all_keywords_present("koffie", Texts{"koffie", "bonen"}));
}

TEST(SplitOnWhitespace, KeepsEmptyPieces) {
    // A run of blanks separates once, but a run at either end leaves an empty piece there. That is
    // why the keyword " koffie" counts as two words in the seo_score density test.
    EXPECT_EQ(split_on_whitespace(" a  b "), (Texts{"", "a", "b", ""}));
    EXPECT_EQ(split_on_whitespace(""), Texts{""});
    // The literal is broken up because a hex escape takes in every hex digit that follows: "\xA0b"
    // would be read as one escape. The two blanks are U+00A0 and U+3000.
    EXPECT_EQ(split_on_whitespace("a\xC2\xA0"
                                  "b\xE3\x80\x80"
                                  "c"),
              (Texts{"a", "b", "c"}));
}

TEST(CountOccurrences, CountsWithoutOverlap) {
    // The search resumes after the end of each match, so "aaa" holds "aa" once. An empty needle
    // counts as 0; it would otherwise match at every position without moving on.
    EXPECT_EQ(count_occurrences("aaaa", "aa"), 2u);
    EXPECT_EQ(count_occurrences("aaa", "aa"), 1u);
    EXPECT_EQ(count_occurrences("", "a"), 0u);
    EXPECT_EQ(count_occurrences("abc", ""), 0u);
    EXPECT_EQ(count_occurrences("desalniettemin niettemin", "niettemin"), 2u);
}

// Markup made of the pieces the scanners care about, so that unclosed comments, tags and
// headings come up often.
std::vector<std::string> random_markup(size_t count) {
    // Whole tags stand beside fragments such as "<", "/" and "h2", which can join into tags,
    // broken tags or nothing. Every piece is valid UTF-8, so replacing bad bytes plays no part in
    // these comparisons.
    const std::vector<std::string> pieces = {
        "<",     ">",         "!",     "-",     "--",   "/",        "?",           "h2",
        "h3",    "H2",        "p",     "P",     "<p>",  "</p>",     "<P class=x>", "<h2>",
        "</h2>", "<h3 id=a>", "</H3>", "<pre>", "<!--", "-->",      " ",           "\n",
        "\t",    "é",         "a",     "Zin",   ".",    "\xC2\xA0", "<b>",         "</b>"};
    // The fixed seed makes a failure repeatable. The generator's sequence is set by the C++
    // standard, but the distributions may differ between library implementations, so other builds
    // can draw other samples.
    std::mt19937 random(20260305);
    std::uniform_int_distribution<size_t> length(0, 40);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        std::string s;
        for (size_t n = length(random); n > 0; --n) s += pieces[pick(random)];
        out.push_back(std::move(s));
    }
    return out;
}

// Puts the corpus articles after the random markup: the random part reaches broken nesting, the
// articles give realistic input.
std::vector<std::string> markup_samples() {
    std::vector<std::string> samples = random_markup(3000);
    for (const auto& article : testing::corpus_articles()) samples.push_back(article.html);
    return samples;
}

TEST(StripHtmlForChecks, EqualsTheTagPatternReplacedByNothing) {
    // The comment alternative comes first, so at "<!--" it wins whenever a "-->" follows.
    // Otherwise the second alternative takes over and ends at the next ">". The `s` flag lets a
    // comment run over line ends.
    const Regex tags = Regex::built_in("(?s)<!--.*?-->|</?[A-Za-z!?][^>]*>");
    for (const std::string& html : markup_samples())
        ASSERT_EQ(strip_html_for_checks(html), tags.replace_all(html, "")) << html;
}

TEST(ParagraphAndHeadingElements, EqualTheMatchesOfTheirPatterns) {
    // `<p[^>]*>` also opens at "<pre>", because nothing requires the name to end after the "p".
    // The scanners must keep that, just as they must accept an h2 closed by "</h3>".
    const Regex paragraph = Regex::built_in("(?si)<p[^>]*>(.*?)</p>");
    const Regex heading = Regex::built_in("(?is)<h[23][^>]*>(.*?)</h[23]>");
    // Group 1 is not optional in either pattern, so it takes part in every match and can be read
    // without a check.
    auto inner = [](const std::vector<Match>& matches) {
        std::vector<std::string> out;
        for (const Match& m : matches) out.push_back(m.group(1)->text);
        return out;
    };
    auto texts = [](const std::vector<std::string_view>& views) {
        return std::vector<std::string>(views.begin(), views.end());
    };
    // Two scanners that find nothing would agree with patterns that find nothing. The totals
    // checked after the loop make sure the samples hold enough elements for the comparison to mean
    // something.
    size_t paragraphs = 0, headings = 0;
    for (const std::string& html : markup_samples()) {
        ASSERT_EQ(texts(paragraph_elements(html)), inner(paragraph.find_all(html))) << html;
        ASSERT_EQ(texts(heading_elements(html)), inner(heading.find_all(html))) << html;
        paragraphs += paragraph_elements(html).size();
        headings += heading_elements(html).size();
    }
    EXPECT_GT(paragraphs, 500u);
    EXPECT_GT(headings, 200u);
}

TEST(HeadingSections, EqualTheMatchesOfTheSectionPattern) {
    // Only blanks may stand between a heading and its paragraph. The paragraph is optional, and
    // group 2 is unset when there is none, which differs from a paragraph that is present but
    // empty.
    const Regex section =
        Regex::built_in("(?si)<h[23][^>]*>(.*?)</h[23]>\\s*(?:<p[^>]*>(.*?)</p>)?");
    size_t with_paragraph = 0;
    for (const std::string& html : markup_samples()) {
        const std::vector<HeadingSection> scanned = heading_sections(html);
        const std::vector<Match> matched = section.find_all(html);
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // vectors.
        ASSERT_EQ(scanned.size(), matched.size()) << html;
        for (size_t i = 0; i < matched.size(); ++i) {
            ASSERT_EQ(scanned[i].heading, matched[i].group(1)->text) << html;
            const auto& paragraph = matched[i].group(2);
            // Presence is compared before the text, so that both optionals are known to hold a
            // value when they are read.
            ASSERT_EQ(scanned[i].paragraph.has_value(), paragraph.has_value()) << html;
            if (paragraph) {
                ASSERT_EQ(*scanned[i].paragraph, paragraph->text) << html;
                ++with_paragraph;
            }
        }
    }
    EXPECT_GT(with_paragraph, 100u); // the samples reach the paragraph branch
}

// Text made of words, separators and the characters around which boundaries are easy to get
// wrong: accented letters, combining marks, digits, underscores and Unicode blanks.
std::vector<std::string> random_text(size_t count) {
    // Pieces join without a separator, so "dan" can end up inside a longer word or next to a
    // combining accent. "dann", "x" and "kat" are there as near misses and plain filler, and
    // \xC2\x85 is the control character U+0085, a line break in Unicode.
    const std::vector<std::string> pieces = {
        " ",          "  ",    "\t",        "\n",       "\r\n",        "\xC2\xA0", "\xE3\x80\x80",
        "\xC2\x85",   ".",     "!",         "?",        ",",           "-",        "'",
        "_",          "2",     "é",         "\xCC\x81", "ß",           "ç",        "dan",
        "zo",         "so",    "al",        "maar",     "for example", "in fact",  "außerdem",
        "évidemment", "ook",   "wel",       "tot slot", "x",           "Ze",       "zonder",
        "dann",       "aldus", "désormais", "kat"};
    std::mt19937 random(4242);
    std::uniform_int_distribution<size_t> length(0, 24);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        std::string s;
        for (size_t n = length(random); n > 0; --n) s += pieces[pick(random)];
        out.push_back(std::move(s));
    }
    for (const auto& article : testing::corpus_articles()) {
        const std::string text = strip_html_for_checks(article.html);
        out.push_back(text);
        // Each sentence is also added on its own, so that the start and end of a text fall at real
        // sentence edges.
        for (const std::string& sentence : split_sentences(text)) out.push_back(sentence);
    }
    return out;
}

TEST(SplitOnWhitespace, EqualsTheSplitAtBlankRuns) {
    const Regex blanks = Regex::built_in("\\s+");
    for (const std::string& text : random_text(3000))
        ASSERT_EQ(split_on_whitespace(text), blanks.split(text)) << text;
}

TEST(PhraseSet, CountsAsCountOccurrencesDoes) {
    // The phrases overlap on purpose: "an" lies within "dan" and "aa" within "aaa", and "per week"
    // is listed twice. Each keeps a count of its own in list order, as if searched alone. In the
    // added "aaaaaaa" that is 3 for "aa" and 2 for "aaa", and a duplicate must get the same number
    // as its twin.
    const std::vector<std::string_view> phrases = {"dan",      "an", "aa", "aaa",      "per week",
                                                   "per week", "zo", "é",  "tot slot", "o"};
    const PhraseSet set(phrases);
    std::vector<std::string> texts = random_text(2000);
    texts.push_back("aaaaaaa");
    texts.push_back("per week per weekper week");
    for (const std::string& text : texts) {
        const std::vector<size_t> counts = set.counts(text);
        for (size_t i = 0; i < phrases.size(); ++i)
            ASSERT_EQ(counts[i], count_occurrences(text, phrases[i]))
                << phrases[i] << " in " << text;
    }
}

// The tone check's pronouns, as a pattern of whole words and as WholeWords.
const std::vector<std::string_view> k_test_pronouns = {"je",  "jij", "jouw", "u",     "uw",  "we",
                                                       "wij", "you", "your", "we",    "our", "tú",
                                                       "tu",  "du",  "vous", "votre", "dein"};
// Has to list the same words as k_test_pronouns, or the comparison fails for the wrong reason.
// "we" stands twice in both: an alternation still finds each place once, so WholeWords may not
// count a repeated word double.
const char* const k_test_pronoun_pattern =
    "(?i)\\bje\\b|\\bjij\\b|\\bjouw\\b|\\bu\\b|\\buw\\b|\\bwe\\b|\\bwij\\b|\\byou\\b|"
    "\\byour\\b|\\bwe\\b|\\bour\\b|\\btú\\b|\\btu\\b|\\bdu\\b|\\bvous\\b|\\bvotre\\b|\\bdein\\b";

// Pronouns in every case, beside what makes a boundary or takes it away: accented letters, a
// combining mark, digits, "_", a joiner, a circled letter, the long s and the Kelvin sign (case
// variants of "s" and "k"), a letter of a Unicode version newer than the engine's tables, capitals
// in runs of every length, and bytes that are not UTF-8; then the corpus articles' texts.
std::vector<std::string> boundary_texts() {
    // Since the pieces are joined directly, the neighbour decides the result: "je" beside "-" is a
    // whole word, but beside "é", "2" or "_" it is not.
    const std::vector<std::string> pieces = {" ",
                                             ".",
                                             "-",
                                             "'",
                                             "\n",
                                             "\xC2\xA0",
                                             "je",
                                             "JE",
                                             "Jij",
                                             "jouw",
                                             "U",
                                             "uw",
                                             "wE",
                                             "you",
                                             "YOUR",
                                             "our",
                                             "tú",
                                             "TÚ",
                                             "Tú",
                                             "tu",
                                             "du",
                                             "vous",
                                             "VOUſ",
                                             "vouſ",
                                             "votre",
                                             "dein",
                                             "é",
                                             "ë",
                                             "ü",
                                             "2",
                                             "_",
                                             "\xCC\x81",
                                             "\xE2\x80\x8D",
                                             "\xE2\x92\xB6",
                                             "\xC5\xBF",
                                             "\xE2\x84\xAA",
                                             "\xF0\x91\xBC\x80",
                                             "\xFF",
                                             "\xE2\x82",
                                             "Ω",
                                             "ΟΔΟΣ",
                                             "İ",
                                             "ı",
                                             "koffie",
                                             "où",
                                             "SEO",
                                             "HTMLCSS",
                                             "A",
                                             "ABCDEF",
                                             "K"};
    std::mt19937 random(5454);
    std::uniform_int_distribution<size_t> length(0, 30);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::vector<std::string> texts;
    for (size_t i = 0; i < 4000; ++i) {
        std::string s;
        for (size_t n = length(random); n > 0; --n) s += pieces[pick(random)];
        texts.push_back(std::move(s));
    }
    for (const auto& article : testing::corpus_articles())
        texts.push_back(strip_html_for_checks(article.html));
    return texts;
}

TEST(WholeWords, CountsWhatTheBoundaryPatternFinds) {
    const Regex pattern = Regex::built_in(k_test_pronoun_pattern);
    ASSERT_FALSE(pattern.is_linear()); // the backtracking engine's boundaries are the reference
    const WholeWords words(k_test_pronouns);
    size_t with_matches = 0;
    for (const std::string& text : boundary_texts()) {
        // The matches of the pattern do not overlap, and a pronoun needs a boundary on both sides,
        // so their number is the count of whole words.
        const size_t expected = pattern.find_all(text).size();
        // 100000 serves as a limit high enough not to cap the count, which makes this the full
        // comparison.
        ASSERT_EQ(words.count(text, 100000), expected) << text;
        // A smaller `enough` caps the count.
        ASSERT_EQ(words.count(text, 2), std::min<size_t>(expected, 2)) << text;
        // Adds 1 for each text with at least one match. The check after the loop keeps a run of
        // matchless samples from passing unnoticed.
        with_matches += expected > 0;
    }
    EXPECT_GT(with_matches, 800u);
}

// The runs' ends are where "\b" matches, and the runs of two to six ASCII capitals are the
// matches of the expertise check's acronym pattern.
TEST(ForEachWordRun, EndsWhereTheBoundariesAre) {
    const Regex boundary = Regex::built_in("\\b");
    const Regex acronym = Regex::built_in("\\b[A-Z]{2,6}\\b");
    ASSERT_FALSE(acronym.is_linear());
    size_t acronyms = 0;
    for (const std::string& text : boundary_texts()) {
        const std::string valid = valid_utf8(text); // offsets of the text as matched
        std::vector<size_t> expected;
        // "\b" matches the empty string, so each match contributes one offset, in ascending order.
        for (const Match& m : boundary.find_all(valid)) expected.push_back(m.begin());
        std::vector<std::string> expected_acronyms;
        for (const Match& m : acronym.find_all(valid)) expected_acronyms.push_back(m.text());
        std::vector<size_t> ends;
        std::vector<std::string> capitals;
        // Pushing begin and end of each run in turn gives the same ascending list as the
        // boundaries, provided that the runs come in order and do not touch; two touching runs
        // would list their shared offset twice. The callback returns true each time, so that every
        // run is visited.
        for_each_word_run(valid, [&](size_t begin, size_t end) {
            ends.push_back(begin);
            ends.push_back(end);
            const std::string_view run = std::string_view(valid).substr(begin, end - begin);
            // For ASCII capitals bytes and letters are the same number, so the size can stand for
            // the pattern's {2,6}. The whole run has to qualify: "SEO" does, but "SEO2" does not,
            // and "HTMLCSS" with its seven letters yields no shorter part.
            if (run.size() >= 2 && run.size() <= 6 &&
                std::all_of(run.begin(), run.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                capitals.emplace_back(run);
            return true;
        });
        ASSERT_EQ(ends, expected) << text;
        ASSERT_EQ(capitals, expected_acronyms) << text;
        acronyms += capitals.size();
    }
    EXPECT_GT(acronyms, 250u);
}

// Every code point, alone: a word character exactly where the engine's \w says so, and a case
// variant of a pronoun's letter exactly where the case-insensitive pattern matches it.
TEST(WholeWords, AgreesWithTheEngineOnEveryCodePoint) {
    // Both patterns name the backtracking engine outright, because its idea of a word character is
    // the one being checked. The anchors make the single character the entire match.
    const Regex word = Regex::built_in("^[\\w]$", Regex::Engine::Backtracking);
    const Regex letter =
        Regex::built_in("(?i)\\b(?:j|e|i|o|u|w|y|r|t|v|s|d|n|ú)\\b", Regex::Engine::Backtracking);
    const std::vector<std::string_view> letters = {"j", "e", "i", "o", "u", "w", "y",
                                                   "r", "t", "v", "s", "d", "n", "ú"};
    const WholeWords any_letter(letters);
    size_t words = 0;
    std::vector<std::string> variants;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no UTF-8 form, and U8_APPEND_UNSAFE does not check what it is given, so
        // they must be skipped here. The remaining code points need at most the four bytes of the
        // buffer.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char bytes[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
        const std::string_view text(bytes, static_cast<size_t>(n));
        const bool is_word = word.is_match(text);
        ASSERT_EQ(backtracking_word_character(c), is_word) << static_cast<uint32_t>(c);
        words += is_word;
        // The text is one character, so the boundaries hold exactly when that character is a word
        // character, and the count can only be 0 or 1.
        const bool is_variant = letter.is_match(text);
        ASSERT_EQ(any_letter.count(text, 1), is_variant ? 1u : 0u) << static_cast<uint32_t>(c);
        if (is_variant) variants.emplace_back(text);
    }
    EXPECT_GT(words, 100000u);
    // Each variant pairs with its own letter: "ſ" with "s", "Ú" with "ú".
    EXPECT_EQ(variants.size(), 29u); // the letters, their capitals and the long s
    for (const std::string& v : variants)
        for (std::string_view l : letters) {
            // Tries each variant against each single letter. The combined set above would not
            // notice a variant that was filed under the wrong letter, as it only tells whether
            // some letter matched.
            const Regex one = Regex::built_in("(?i)^" + std::string(l) + "$");
            ASSERT_EQ(WholeWords(std::vector<std::string_view>{l}).count(v, 1),
                      one.is_match(v) ? 1u : 0u)
                << v << " " << l;
        }
}

TEST(HasTransitionWord, AgreesWithThePattern) {
    size_t matched = 0;
    for (const std::string& text : random_text(5000)) {
        // Lower-cased once, outside the comparison, so the function and the pattern judge the same
        // bytes.
        const std::string lower = to_lower(text);
        const bool expected = transition_word_pattern().is_match(lower);
        ASSERT_EQ(has_transition_word(lower), expected) << lower;
        matched += expected;
    }
    // Requires a good number of positive cases, as a function that returned false throughout could
    // otherwise agree with too little.
    EXPECT_GT(matched, 500u);
}

TEST(CompileAnyOf, KeepsEachPatternsFlagsToItself) {
    // The middle pattern has no flag while both neighbours ignore case. If an "(?i)" reached past
    // its own alternative, "DEF" would match. The last pattern shows that the blanks inside one
    // alternative may include a newline.
    const std::vector<std::string_view> patterns = {"(?i)abc", "def", "(?i)x\\s+y"};
    const Regex any = compile_any_of(patterns);
    EXPECT_TRUE(any.is_match("ABC"));
    EXPECT_TRUE(any.is_match("def"));
    EXPECT_FALSE(any.is_match("DEF"));
    EXPECT_TRUE(any.is_match("X \n Y"));
    EXPECT_FALSE(any.is_match("ab"));
}

} // namespace
} // namespace qv
