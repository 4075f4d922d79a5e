// The content_completeness and tone_of_voice categories.

#include <gtest/gtest.h>

#include <random>

#include "platform/json.h"
#include "quality/categories.h"

namespace qv {
namespace {

// Joins `n` copies of `word` with single blanks and none at either end, so the result holds
// exactly `n` words, and `n` = 0 gives an empty string. The tests below rely on that exactness to
// land right on a band's edge.
std::string words(size_t n, const std::string& word = "woord") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// With default input the eight members earn nothing, so the points total 0 and the 70 is purely
// the floor. The members are still present with `passed` false, which lets a reader of the details
// see what is lacking.
TEST(ContentCompleteness, AnEmptyArticleScores70WithEveryMember) {
    QualityCategory c = content_completeness_check(QualityInput{});
    EXPECT_EQ(c.check_type, "content_completeness");
    EXPECT_EQ(c.score, 70);
    // Comparing the whole dump as text pins the set of members, their alphabetical order and the
    // number format. A new member in the check's details has to be added here too.
    EXPECT_EQ(json_dump(c.details),
              R"J({"faq_items":{"count":0,"min":2,"passed":false,"points":0},)J"
              R"J("h2_headings":{"count":0,"passed":false,"points":0},)J"
              R"J("has_excerpt":{"passed":false,"points":0},)J"
              R"J("has_focus_keyword":{"passed":false,"points":0},)J"
              R"J("has_meta":{"passed":false,"points":0},)J"
              R"J("in_cluster":{"passed":false,"points":0},)J"
              R"J("structure":{"has_body":false,"has_conclusion":false,"has_intro":false,)J"
              R"J("passed":false,"points":0},)J"
              R"J("word_count":{"count":0,"min":1500,"passed":false,"points":0}})J");
}

// Takes the last count below each limit and the limit itself, so an off-by-one at 800, 1200 or
// 1500 fails. Each lower limit is inclusive: 799 words earn 0, 800 earn 5.
TEST(ContentCompleteness, WordCountBands) {
    struct Case {
        size_t words;
        int points;
    };
    const Case cases[] = {{799, 0}, {800, 5}, {1199, 5}, {1200, 10}, {1499, 10}, {1500, 20}};
    for (const Case& c : cases) {
        QualityInput in;
        in.content = "<p>" + words(c.words) + "</p>";
        // Held by value, because the category it is read from is a temporary that ends with this
        // statement.
        Json w = content_completeness_check(in).details["word_count"];
        EXPECT_EQ(w["count"], c.words);
        EXPECT_EQ(w["points"], c.points) << c.words;
        // Points and `passed` are separate: 1499 words earn 10 points and still do not pass, as
        // only the top band does.
        EXPECT_EQ(w["passed"], c.words >= 1500);
    }
}

// Guards against a word pattern that knows only ASCII letters. Such a pattern would find no
// Cyrillic word at all, and would cut "naïve" into "na" and "ve", giving 3000 words instead of
// 1500.
TEST(ContentCompleteness, WordsInOtherAlphabetsCount) {
    QualityInput in;
    in.content = "<p>" + words(1500, "Привет") + "</p>";
    EXPECT_EQ(content_completeness_check(in).details["word_count"]["points"], 20);
    in.content = "<p>" + words(1500, "naïve") + "</p>";
    EXPECT_EQ(content_completeness_check(in).details["word_count"]["count"], 1500);
}

// Pins what counts as a present text: "" and "0" are absent, while "00", " 0" and a single blank
// are present. Nothing is trimmed first. The FAQ steps are 0, 7 and 15 points for none, one and
// two questions, and a third question adds nothing.
TEST(ContentCompleteness, PresentTextsAndCounts) {
    struct Case {
        std::string excerpt, meta_title, meta_description, keyword;
        uint64_t faq;
        bool cluster;
        std::string has_meta;
        // Sum of the points over the details' members. The content stays empty in these cases, so
        // word count, headings and structure add 0 and the sum comes from excerpt, meta, keyword,
        // FAQ and cluster alone.
        int total;
    };
    // The third row traced: a blank excerpt gives 10, a "0" title with a real description gives 5
    // for half the meta, the keyword gives 10, two questions 15 and the cluster 10, together 50.
    const Case cases[] = {
        {"0", "", "", "0", 0, false, R"J({"passed":false,"points":0})J", 0},
        {"00", "x", "", " 0", 1, false,
         R"J({"note":"Only one of meta title/description present","passed":false,"points":5})J",
         10 + 5 + 10 + 7},
        {" ", "0", "x", "k", 2, true,
         R"J({"note":"Only one of meta title/description present","passed":false,"points":5})J",
         10 + 5 + 10 + 15 + 10},
        {"e", "t", "d", "k", 3, true, R"J({"passed":true,"points":10})J", 10 + 10 + 10 + 15 + 10},
    };
    for (const Case& c : cases) {
        QualityInput in;
        in.excerpt = c.excerpt;
        in.meta_title = c.meta_title;
        in.meta_description = c.meta_description;
        in.focus_keyword = c.keyword;
        in.faq_count = c.faq;
        in.has_cluster = c.cluster;
        Json d = content_completeness_check(in).details;
        EXPECT_EQ(json_dump(d["has_meta"]), c.has_meta);
        int total = 0;
        // Adds the members up here instead of reading the score, since the floor of 70 would hide
        // these totals of 0 to 55. It needs an integer `points` in each member of the details.
        for (auto& [key, value] : d.items()) total += value["points"].get<int>();
        EXPECT_EQ(total, c.total) << c.excerpt;
        EXPECT_EQ(d["faq_items"]["count"], c.faq);
    }
}

// `n` times a four-byte character.
std::string four_byte(size_t n) {
    std::string out;
    // The length in bytes is four times the length in characters, so four_byte(100) is 400 bytes
    // long. A limit of 100 measured in bytes would be passed by far.
    for (size_t i = 0; i < n; ++i) out += "\xF0\x9F\x98\x80";
    return out;
}

// An intro needs more than 100 characters of text, a conclusion needs a marker such as
// "Samenvatting" or "tot slot", and the body shows up once there are two h2 headings. All three
// together pass with 10 points. Intro and body without a conclusion earn 5, while body and
// conclusion without an intro earn 0.
TEST(ContentCompleteness, HeadingsAndStructure) {
    // "Samenvatting " is 13 characters, so 88 letters bring it to 101. The word is itself a
    // conclusion marker, which leaves the intro as the one thing that differs between this text
    // and the next.
    const std::string text101 = "Samenvatting " + std::string(88, 'a'); // 101 characters
    const std::string text100 = "Samenvatting " + std::string(87, 'a'); // 100 characters
    struct Case {
        std::string content;
        std::string h2, structure;
    };
    // One heading earns 8 points and two or more earn 15. In the two-byte row the text is 9 + 60 +
    // 29 = 98 characters but 158 bytes, so it has no intro only if characters are counted. The row
    // with "<h2x>" counts three headings, which shows that neither a closing tag nor a clean tag
    // name is needed.
    const Case cases[] = {
        {"<H2 class=x>a</H2>", R"J({"count":1,"passed":false,"points":8})J",
         R"J({"has_body":false,"has_conclusion":false,"has_intro":false,"passed":false,"points":0})J"},
        {"<h2></h2><h2></h2>" + text101, R"J({"count":2,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":true,"has_intro":true,"passed":true,"points":10})J"},
        {"<h2></h2><h2></h2>" + text100, R"J({"count":2,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":true,"has_intro":false,"passed":false,"points":0})J"},
        // Only Dutch markers count, whatever the language.
        {"<h2></h2><h2></h2>In conclusion " + std::string(100, 'a'),
         R"J({"count":2,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":false,"has_intro":true,"passed":false,"points":5})J"},
        // Characters, not bytes: 60 two-byte letters are 60 characters.
        {"<h2></h2><h2></h2>tot slot " + words(30, "éé"),
         R"J({"count":2,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":true,"has_intro":false,"passed":false,"points":0})J"},
        {"<h2x><h2 ><h2>", R"J({"count":3,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":false,"has_intro":false,"passed":false,"points":0})J"},
        // Four-byte characters: 101 of them make an intro, 100 do not.
        {"<h2></h2><h2></h2>" + four_byte(101), R"J({"count":2,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":false,"has_intro":true,"passed":false,"points":5})J"},
        {"<h2></h2><h2></h2>" + four_byte(100), R"J({"count":2,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":false,"has_intro":false,"passed":false,"points":0})J"},
        // A long s is a case of "s" to the markers' pattern.
        {"<h2></h2><h2></h2>TOT \xC5\xBFLOT " + std::string(100, 'a'),
         R"J({"count":2,"passed":true,"points":15})J",
         R"J({"has_body":true,"has_conclusion":true,"has_intro":true,"passed":true,"points":10})J"},
    };
    // The two members are compared apart from the rest, so the word count and the other members of
    // these odd texts play no part. The content is printed on failure because the cases have no
    // names.
    for (const Case& c : cases) {
        QualityInput in;
        in.content = c.content;
        Json d = content_completeness_check(in).details;
        EXPECT_EQ(json_dump(d["h2_headings"]), c.h2) << c.content;
        EXPECT_EQ(json_dump(d["structure"]), c.structure) << c.content;
    }
}

// Builds an article that earns the top points everywhere, then takes points away until the total
// falls under the floor. The maximum is 20 + 15 + 10 + 10 + 10 + 10 + 15 + 10 = 100 for words,
// headings, structure, excerpt, meta, keyword, FAQ and cluster.
TEST(ContentCompleteness, ScoreIsTheTotalWithAFloorOf70) {
    QualityInput full;
    // Serves three members at once: 1500 filler words reach the top word band, the two headings
    // give the h2 points and the body, and "conclusie" is the conclusion marker.
    full.content = "<h2>a</h2><h2>b</h2><p>" + words(1500) + " conclusie</p>";
    full.excerpt = "e";
    full.meta_title = "t";
    full.meta_description = "d";
    full.focus_keyword = "k";
    full.faq_count = 2;
    full.has_cluster = true;
    EXPECT_EQ(content_completeness_check(full).score, 100);

    // Copied from the full article, so only the fields set below differ: a lower word band, no
    // cluster and one question instead of two.
    QualityInput partial = full;
    partial.content = "<h2>a</h2><h2>b</h2><p>" + words(1200) + " conclusie</p>";
    partial.has_cluster = false;
    partial.faq_count = 1;
    // 10 + 10 + 7 + 15 + 10 + 10 + 10 + 0 = 72
    EXPECT_EQ(content_completeness_check(partial).score, 72);
    // Emptying one of the two meta texts halves the meta points from 10 to 5 instead of removing
    // them.
    partial.meta_description = "";
    // 72 - 5 = 67, raised to 70
    EXPECT_EQ(content_completeness_check(partial).score, 70);
}

// Builds settings with one group filled in and the others empty. An empty group leaves its section
// out of the details, so a test can look at one deduction by itself. Pass `{}` or "" for the
// groups before the one wanted.
ToneSettings tone_with(std::vector<std::string> forbidden = {},
                       std::vector<std::string> preferred = {}, std::string formality = "",
                       std::vector<std::string> descriptors = {}) {
    ToneSettings t;
    t.forbidden_words = std::move(forbidden);
    t.preferred_vocabulary = std::move(preferred);
    t.formality = std::move(formality);
    t.tone_descriptors = std::move(descriptors);
    return t;
}

// Tells two neutral cases apart: no settings at all gives a message that the check was skipped,
// while settings with nothing in them run the check and leave an empty object. Both score 100.
TEST(ToneOfVoice, WithoutSettingsOrWithEmptySettings) {
    QualityCategory none = tone_of_voice_check("<p>tekst</p>", std::nullopt);
    EXPECT_EQ(none.score, 100);
    EXPECT_EQ(json_dump(none.details),
              R"J({"message":"No tone of voice settings configured, skipping check."})J");
    QualityCategory empty = tone_of_voice_check("<p>tekst</p>", ToneSettings{});
    EXPECT_EQ(empty.score, 100);
    EXPECT_EQ(json_dump(empty.details), "{}");
}

// Entries are searched as substrings without regard to case. The deduction is 5 per entry found,
// however often it occurs, and stops at 30.
TEST(ToneOfVoice, ForbiddenWordsDeductFivePerEntryFound) {
    struct Case {
        std::vector<std::string> forbidden;
        std::string text, details;
        double score;
    };
    // "goedkoop" occurs three times and costs 5 once. "Art" and "art" are separate entries that
    // both hit "article", so they cost 10. The empty entry has to be skipped, since an empty
    // string is found in any text. Seven entries would cost 35 and are held at 30, giving 70.
    const Case cases[] = {
        {{"goedkoop"},
         "goedkoop goedkoop GOEDKOOP",
         R"J({"forbidden_words_deduction":5.0,"forbidden_words_found":[{"count":3,"word":"goedkoop"}]})J",
         95},
        {{"Art", "art"},
         "An article",
         R"J({"forbidden_words_deduction":10.0,"forbidden_words_found":[{"count":1,"word":"Art"},{"count":1,"word":"art"}]})J",
         90},
        {{"", "x"}, "geen", "{}", 100},
        {{"a", "b", "c", "d", "e", "f", "g"},
         "abcdefg",
         R"J({"forbidden_words_deduction":30.0,"forbidden_words_found":[{"count":1,"word":"a"},{"count":1,"word":"b"},{"count":1,"word":"c"},{"count":1,"word":"d"},{"count":1,"word":"e"},{"count":1,"word":"f"},{"count":1,"word":"g"}]})J",
         70},
    };
    for (const Case& c : cases) {
        QualityCategory r = tone_of_voice_check(c.text, tone_with(c.forbidden));
        EXPECT_EQ(json_dump(r.details), c.details) << c.text;
        EXPECT_EQ(r.score, c.score) << c.text;
    }
}

// The deduction fits 20 times the missing share, rounded to a whole number: one of three found
// gives 20 x 2/3 = 13.3, so 13, and two of three give 6.7, so 7. The usage ratio itself is rounded
// to two decimals.
TEST(ToneOfVoice, PreferredVocabulary) {
    struct Case {
        std::vector<std::string> preferred;
        std::string ratio;
        std::string deduction;
        size_t missing;
    };
    const std::string text = "een, twee en drie";
    // An empty entry counts as found and stays in the total, so the fourth case has a ratio of 1.0
    // over three entries. In the last case twelve are missing but the list stops at ten, while
    // `total` still says twelve.
    const Case cases[] = {
        {{"een", "vier", "vijf"}, "0.33", "13.0", 2},
        {{"een", "twee", "vijf"}, "0.67", "7.0", 1},
        {{"zes", "vier", "vijf"}, "0.0", "20.0", 3},
        {{"EEN", "Twee", ""}, "1.0", "0.0", 0},
        {{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12"},
         "0.0",
         "20.0",
         10},
    };
    for (const Case& c : cases) {
        Json d = tone_of_voice_check(text, tone_with({}, c.preferred)).details;
        EXPECT_EQ(json_dump(d["preferred_vocabulary_usage"]["usage_ratio"]), c.ratio);
        EXPECT_EQ(json_dump(d["preferred_vocabulary_deduction"]), c.deduction);
        EXPECT_EQ(d["preferred_vocabulary_usage"]["missing"].size(), c.missing);
        EXPECT_EQ(d["preferred_vocabulary_usage"]["total"], c.preferred.size());
    }
    // Index 4 is the twelve-entry case, so a row inserted before it shifts this check. The list
    // keeps the order of the settings and drops the end, here "a11" and "a12".
    Json twelve = tone_of_voice_check(text, tone_with({}, cases[4].preferred)).details;
    EXPECT_EQ(json_dump(twelve["preferred_vocabulary_usage"]["missing"]),
              R"J(["a1","a2","a3","a4","a5","a6","a7","a8","a9","a10"])J");
}

// Markers are weighed against the number of words, not counted absolutely. For a casual tone, one
// formal marker in 100 words costs 25, and the same marker in 200 words costs nothing and leaves
// no message.
TEST(ToneOfVoice, Formality) {
    struct Case {
        std::string formality, text, details;
    };
    // The informal rows fit 20 points for each percentage point above 2, rounded: 5 in 200 is 2.5%
    // and costs 10, 3 in 100 is 3% and costs 20. 101 in 5000 is 2.02%, which rounds to 0 although
    // the message is still given. The empty text makes sure that zero words do not upset the
    // division.
    const Case cases[] = {
        {"casual", "derhalve " + words(99),
         R"J({"deduction":25.0,"expected":"casual","formal_markers":1,"informal_markers":0,)J"
         R"J("message":"Too formal for casual tone. Found 1 formal markers."})J"},
        {"casual", "derhalve " + words(199),
         R"J({"deduction":0.0,"expected":"casual","formal_markers":1,"informal_markers":0,"message":""})J"},
        {"academic", words(5, "hoor") + " " + words(195),
         R"J({"deduction":10.0,"expected":"academic","formal_markers":0,"informal_markers":5,)J"
         R"J("message":"Too much informal language for academic tone. Found 5 informal markers."})J"},
        {"professional", words(3, "lol") + " " + words(97),
         R"J({"deduction":20.0,"expected":"professional","formal_markers":0,"informal_markers":3,)J"
         R"J("message":"Too much informal language for professional tone. Found 3 informal markers."})J"},
        {"academic", words(101, "btw") + " " + words(4899),
         R"J({"deduction":0.0,"expected":"academic","formal_markers":0,"informal_markers":101,)J"
         R"J("message":"Too much informal language for academic tone. Found 101 informal markers."})J"},
        // "hey" counts inside "they", "ff" inside "effect", "mede" inside "medewerker".
        {"Casual", "they effect medewerker",
         R"J({"deduction":0.0,"expected":"Casual","formal_markers":1,"informal_markers":2,"message":""})J"},
        {"neutral", "",
         R"J({"deduction":0.0,"expected":"neutral","formal_markers":0,"informal_markers":0,"message":""})J"},
    };
    for (const Case& c : cases) {
        Json d = tone_of_voice_check(c.text, tone_with({}, {}, c.formality)).details;
        EXPECT_EQ(json_dump(d["formality"]), c.details) << c.formality;
    }
}

// The ratio is the average over the descriptors, and the deduction is 25 times what it lacks,
// rounded with halves going up: 0.75 gives 6.25, so 6, and 0.5 gives 12.5, so 13.
TEST(ToneOfVoice, ToneAlignment) {
    struct Case {
        std::vector<std::string> descriptors;
        std::string content, details;
    };
    // One question mark and four times "you", just enough for both halves of the friendly signal.
    const std::string friendly_text = "Do you like it? You and you and you.";
    // A descriptor without signals of its own, such as "warm", counts as 0.5, so "friendly" with
    // "warm" averages 0.75. Case is ignored but blanks are not trimmed, so " friendly" is treated
    // as unknown. The conversational row has six pronouns but two question marks, one short of the
    // second half. Without a sentence there is no ratio, and the deduction is the integer 25,
    // dumped without a decimal.
    const Case cases[] = {
        {{"friendly", "warm"},
         friendly_text,
         R"J({"alignment_ratio":0.75,"deduction":6.0,"descriptors":["friendly","warm"],)J"
         R"J("message":"Good tone alignment."})J"},
        {{"Friendly"},
         friendly_text,
         R"J({"alignment_ratio":1.0,"deduction":0.0,"descriptors":["Friendly"],"message":"Good tone alignment."})J"},
        {{" friendly"},
         friendly_text,
         R"J({"alignment_ratio":0.5,"deduction":13.0,"descriptors":[" friendly"],"message":"Good tone alignment."})J"},
        {{"professional"},
         "Gewoon een zin.",
         R"J({"alignment_ratio":0.0,"deduction":25.0,"descriptors":["professional"],)J"
         R"J("message":"Content does not strongly match the specified tone descriptors."})J"},
        {{"expert"},
         "<h2>a</h2><h3>b</h3><h4>c</h4> NASA en EU en API-first en e-mail.",
         R"J({"alignment_ratio":1.0,"deduction":0.0,"descriptors":["expert"],"message":"Good tone alignment."})J"},
        // Four runs of capitals, but the first is inside a word: three matches only.
        {{"expert"},
         "<h2>a</h2><h3>b</h3><h4>c</h4> xNASA ABC DEF GHI",
         R"J({"alignment_ratio":0.5,"deduction":13.0,"descriptors":["expert"],"message":"Good tone alignment."})J"},
        {{"authoritative"},
         "Uit onderzoek blijkt 40% meer. Kort.",
         R"J({"alignment_ratio":1.0,"deduction":0.0,"descriptors":["authoritative"],"message":"Good tone alignment."})J"},
        {{"conversational"},
         "Je? Jij? Du, you, tu, vous.",
         R"J({"alignment_ratio":0.5,"deduction":13.0,"descriptors":["conversational"],"message":"Good tone alignment."})J"},
        {{"friendly"}, "", R"J({"deduction":25,"message":"No sentences found to analyze."})J"},
        {{"friendly"}, "...!?", R"J({"deduction":25,"message":"No sentences found to analyze."})J"},
    };
    for (const Case& c : cases) {
        Json d = tone_of_voice_check(c.content, tone_with({}, {}, "", c.descriptors)).details;
        EXPECT_EQ(json_dump(d["tone_alignment"]), c.details) << c.content;
    }
}

TEST(ToneOfVoice, PronounsMatchUnderUnicodeCaseFolding) {
    // The long s folds to "s", so "vouſ" is the pronoun "vous" for the pattern.
    ASSERT_TRUE(compile_check_pattern("(?i)\\bvous\\b").is_match("vou\u017F"));
    // Six pronouns and six question marks reach both conversational halves. If the check missed
    // the long s, the questions alone would give 0.5.
    std::string text;
    for (int i = 0; i < 6; ++i) text += "Vou\u017F? ";
    Json d = tone_of_voice_check(text, tone_with({}, {}, "", {"conversational"})).details;
    EXPECT_EQ(d["tone_alignment"]["alignment_ratio"], 1.0);
}

// The friendly and conversational signals, computed straight from their patterns, against the
// check over texts full of pronouns, near misses and tricky neighbours.
TEST(ToneOfVoice, PronounSignalsAgreeWithThePatterns) {
    // The reference for the friendly signal, which needs at least four matches. The word
    // boundaries keep "je" from matching inside "jeans".
    const Regex pronouns = compile_check_pattern(
        "(?i)\\bje\\b|\\bjij\\b|\\bjouw\\b|\\bu\\b|\\buw\\b|\\bwe\\b|\\bwij\\b|\\byou\\b|"
        "\\byour\\b|\\bwe\\b|\\bour\\b|\\btú\\b|\\btu\\b|\\bvous\\b|\\bvotre\\b|\\bdu\\b|"
        "\\bdein\\b");
    // A narrower set than the one above: it leaves out "u", "we" and the possessives, and the
    // conversational signal asks for six matches instead of four.
    const Regex second_person = compile_check_pattern(
        "(?i)\\bje\\b|\\bjij\\b|\\byou\\b|\\btú\\b|\\bdu\\b|\\bvous\\b|\\btu\\b");
    // Mixes real pronouns in several cases with near misses: "jeans", "zuur" and "dubbel" contain
    // one, and "_je", "je2" and "éje" have a word character right beside it.
    const std::vector<std::string> words = {
        "je",    "Je",  "JIJ", "you",        "YOUR",      "u",    "uw",   "tú",
        "TÚ",    "tu",  "du",  "vous",       "vou\u017F", "dein", "we",   "our",
        "jeans", "éje", "x",   "je\xCC\x81", "_je",       "je2",  "zuur", "dubbel"};
    // The blank stands twice to be drawn more often. The empty string and "ú" glue neighbours into
    // one longer word, while "-" and the punctuation leave a word boundary.
    const std::vector<std::string> separators = {" ", " ", ", ", "?", ".", "\n", "", "ú", "-"};
    // A fixed seed makes a failure repeatable. The distributions may draw differently in another
    // standard library, so the hit counts at the end are asked for only as loose minimums.
    std::mt19937 random(77);
    std::uniform_int_distribution<size_t> length(0, 30);
    std::uniform_int_distribution<size_t> word(0, words.size() - 1);
    std::uniform_int_distribution<size_t> separator(0, separators.size() - 1);
    size_t friendly_hits = 0, conversational_hits = 0;
    for (int i = 0; i < 3000; ++i) {
        // Makes sure there is a sentence even when no words are drawn. Otherwise the check would
        // report that it found no sentences, and there would be no ratio to compare.
        std::string text = "Zin. ";
        for (size_t n = length(random); n > 0; --n)
            text += words[word(random)] + separators[separator(random)];
        // Counting bytes is enough here, since "?" is ASCII and cannot be part of a longer UTF-8
        // character.
        const size_t questions = static_cast<size_t>(std::count(text.begin(), text.end(), '?'));
        const double friendly =
            (questions >= 1 ? 0.5 : 0) + (pronouns.find_all(text).size() >= 4 ? 0.5 : 0);
        const double conversational =
            (second_person.find_all(text).size() >= 6 ? 0.5 : 0) + (questions >= 3 ? 0.5 : 0);
        // One descriptor per call, so the ratio is that descriptor's own signal and not an average
        // of the two.
        const Json f = tone_of_voice_check(text, tone_with({}, {}, "", {"friendly"})).details;
        const Json c = tone_of_voice_check(text, tone_with({}, {}, "", {"conversational"})).details;
        ASSERT_EQ(f["tone_alignment"]["alignment_ratio"], friendly) << text;
        ASSERT_EQ(c["tone_alignment"]["alignment_ratio"], conversational) << text;
        friendly_hits += pronouns.find_all(text).size() >= 4;
        conversational_hits += second_person.find_all(text).size() >= 6;
    }
    // Proves that the comparison had something to compare: without enough texts above the
    // thresholds, a check that missed the pronouns could still agree.
    EXPECT_GT(friendly_hits, 300u);
    EXPECT_GT(conversational_hits, 100u);
}

TEST(ToneOfVoice, UntrimmedPiecesAreSentences) {
    // Two sentences of 25 words and a final blank: 50 words over three sentences is below 25.
    Json d = tone_of_voice_check(words(25) + ". " + words(25) + ". ",
                                 tone_with({}, {}, "", {"authoritative"}))
                 .details;
    // The half comes from the short average, 50 / 3 = 16.7 words. If the final blank were dropped,
    // 50 / 2 = 25 would not be below the limit and the ratio would be 0.
    EXPECT_EQ(d["tone_alignment"]["alignment_ratio"], 0.5);
}

// Each section deducts here. The forbidden words take 30 and the missing "zzz" takes 20, which
// alone would leave 50, so the 70 can come only from the floor.
TEST(ToneOfVoice, TheScoreNeverDropsBelow70) {
    ToneSettings t = tone_with({"a", "b", "c", "d", "e", "f", "g"}, {"zzz"}, "casual", {"expert"});
    QualityCategory c = tone_of_voice_check("abcdefg derhalve.", t);
    EXPECT_EQ(c.score, 70);
}

} // namespace
} // namespace qv
