// The seo_score category: each sub-check at its edges, and the details JSON byte for byte.

#include <gtest/gtest.h>

#include "platform/json.h"
#include "quality/categories.h"

namespace qv {
namespace {

// Builds filler of exactly `n` words. The default word occurs in no keyword used here, so it
// raises the word count, and thus lowers a density, without adding a match.
std::string words(size_t n, const std::string& word = "tekst") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// `text` padded with "x" to exactly `characters` characters.
std::string padded(std::string text, size_t characters, size_t counted) {
    // The caller passes `counted`, the characters `text` already has, because size() gives bytes:
    // "koffieé" is 7 characters in 8 bytes. `counted` may not exceed `characters`, or the unsigned
    // difference wraps around to a huge length.
    return text + std::string(characters - counted, 'x');
}

// Leaves the other fields at their defaults, so a test fills in just the field its sub-check
// reads.
QualityInput with_keyword(std::string keyword) {
    QualityInput in;
    in.focus_keyword = std::move(keyword);
    return in;
}

// Runs the whole category and returns one member of its details by value, since the category
// itself is a temporary. The keyword must be usable; otherwise the details hold nothing but the
// error.
Json sub(const QualityInput& in, const char* key) {
    return seo_score_check(in).details[key];
}

TEST(SeoScore, NoUsableKeywordScoresZeroWithOnlyTheError) {
    // "0" counts as no keyword just as the empty string does.
    for (const char* keyword : {"", "0"}) {
        QualityCategory c = seo_score_check(with_keyword(keyword));
        EXPECT_EQ(c.check_type, "seo_score");
        EXPECT_EQ(c.score, 0);
        EXPECT_EQ(json_dump(c.details), R"J({"error":"No focus keyword set"})J");
    }
    // The comparison with "0" is made on the untrimmed text, so a leading blank makes this a real
    // keyword. The details then hold one member for each of the nine sub-checks.
    QualityCategory blank_zero = seo_score_check(with_keyword(" 0"));
    EXPECT_EQ(blank_zero.details.size(), 9u);
}

TEST(SeoScore, KeywordInTitle) {
    struct Case {
        std::string keyword, title, details;
    };
    // The phrase itself or all its words in any order earn the full 15. With three or more core
    // words, half of them are enough, and the points are (share + 0.2) of 15: two of three gives
    // 0.867 * 15 = 13. One of four fails and reports its ratio. "voor" is a stop word and not a
    // core word.
    const Case cases[] = {
        {"beste koffie", "Beste koffie van 2025", R"J({"passed":true,"points":15})J"},
        {"beste koffie", "Koffie: de beste keuze",
         R"J({"note":"All keyword words present in title","passed":true,"points":15})J"},
        {"koffie bonen kopen", "Koffie en bonen",
         R"J({"note":"Long-tail keyword: 67% of core words present","passed":true,"points":13})J"},
        // 0.5 + 0.2 of 15 is 10.5, which rounds up.
        {"koffie bonen kopen online", "koffie bonen",
         R"J({"note":"Long-tail keyword: 50% of core words present","passed":true,"points":11})J"},
        {"koffie bonen kopen", "Thee", R"J({"match_ratio":0.0,"passed":false,"points":0})J"},
        {"koffie bonen kopen online", "Koffie",
         R"J({"match_ratio":0.25,"passed":false,"points":0})J"},
        // One core word: the long-tail rows never apply.
        {"koffie voor", "Koffie", R"J({"passed":false,"points":0})J"},
        {"koffie", "Thee", R"J({"passed":false,"points":0})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword(c.keyword);
        in.title = c.title;
        EXPECT_EQ(json_dump(sub(in, "keyword_in_title")), c.details) << c.title;
    }
}

TEST(SeoScore, KeywordInFirstParagraph) {
    struct Case {
        std::string keyword, content, details;
    };
    // The share rule of the title returns with a maximum of 10: half the core words give 0.7 * 10
    // = 7. In the last two cases each filler word takes 6 characters with its blank, so after 99
    // of them "koffie" fills characters 595 to 600 and just fits, while after 119 it starts past
    // the limit.
    const Case cases[] = {
        {"koffie", "<p class=x>Verse <b>Koffie</b></p><p>thee</p>",
         R"J({"passed":true,"points":10})J"},
        {"koffie", "<p>thee</p><p>koffie</p>", R"J({"passed":false,"points":0})J"},
        {"koffie bonen", "<p>bonen van koffie</p>",
         R"J({"note":"Keyword words present with proper grammar","passed":true,"points":10})J"},
        {"koffie bonen kopen online", "<p>koffie bonen</p>",
         R"J({"note":"Long-tail: 50% core words","passed":true,"points":7})J"},
        // A pre tag opens a match of the paragraph pattern too.
        {"koffie", "<pre>koffie</pre><p>thee</p>", R"J({"passed":true,"points":10})J"},
        // Without a paragraph tag the first 600 characters stand in for it.
        {"koffie", words(119, "abcde") + " koffie", R"J({"passed":false,"points":0})J"},
        {"koffie", words(99, "abcde") + " koffie", R"J({"passed":true,"points":10})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword(c.keyword);
        in.content = c.content;
        EXPECT_EQ(json_dump(sub(in, "keyword_in_first_paragraph")), c.details) << c.content;
    }
}

TEST(SeoScore, KeywordDensity) {
    struct Case {
        std::string keyword, body, details;
    };
    // Density is matches times keyword words per hundred words: one "beste koffie" in 200 words is
    // 1 * 2 / 200, or 1.0. Without an exact match the average count per word takes over: 3 and 3
    // in 200 words give 1.5, and 4 and 0 in 1000 give 0.2. With one, the loose figure uses the
    // lowest count: 4 in 1000 is 0.4. That branch without exact matches writes its density as the
    // integer 0, a single-word keyword as 0.0.
    const Case cases[] = {
        {"koffie", words(2, "koffie") + " " + words(98),
         R"J({"density":2.0,"exact_matches":2,"passed":true,"points":15})J"},
        {"koffie", words(4, "koffie") + " " + words(96),
         R"J({"density":4.0,"exact_matches":4,"note":"Suboptimal density","passed":false,"points":8})J"},
        {"koffie", words(5, "koffie") + " " + words(95),
         R"J({"density":5.0,"exact_matches":5,"passed":false,"points":0})J"},
        {"koffie", words(100), R"J({"density":0.0,"exact_matches":0,"passed":false,"points":0})J"},
        {"beste koffie", "beste koffie " + words(198),
         R"J({"density":1.0,"exact_matches":1,"passed":true,"points":15})J"},
        {"beste koffie", words(3, "beste") + " " + words(194) + " " + words(3, "koffie"),
         R"J({"avg_word_count":3.0,"density":0,"exact_matches":0,"loose_density":1.5,)J"
         R"J("min_word_count":3,"note":"Good keyword word coverage with proper grammar",)J"
         R"J("passed":true,"points":15})J"},
        {"beste koffie",
         "beste koffie " + words(3, "beste") + " " + words(992) + " " + words(3, "koffie"),
         R"J({"density":0.2,"exact_matches":1,"loose_density":0.4,"min_word_count":4,)J"
         R"J("note":"Good keyword coverage: exact matches + adapted usage","passed":true,)J"
         R"J("points":15})J"},
        {"beste koffie", words(4, "beste") + " " + words(996),
         R"J({"avg_word_count":2.0,"density":0,"exact_matches":0,"loose_density":0.2,)J"
         R"J("min_word_count":0,"note":"Keyword words present throughout article","passed":true,)J"
         R"J("points":10})J"},
        // A leading blank makes two keyword words: each exact match (blank included) counts
        // twice, and the rows for several words apply.
        {" koffie", words(1) + " " + words(2, "koffie") + " " + words(97),
         R"J({"density":4.0,"exact_matches":2,"loose_density":2.0,"min_word_count":2,)J"
         R"J("note":"Good keyword coverage: exact matches + adapted usage","passed":true,)J"
         R"J("points":15})J"},
        // Word counts cover every script, so a Greek body has a density.
        {"καφές", "καφές " + words(49, "λέξη"),
         R"J({"density":2.0,"exact_matches":1,"passed":true,"points":15})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword(c.keyword);
        // The div adds markup that must not count as words, and no paragraph or heading.
        in.content = "<div>" + c.body + "</div>";
        EXPECT_EQ(json_dump(sub(in, "keyword_density")), c.details) << c.keyword;
    }
}

TEST(SeoScore, MetaTitleCountsCharactersNotBytes) {
    struct Case {
        std::string keyword, meta, details;
    };
    const std::string k = "koffie"; // 6 characters
    // Lengths 45 and 65 still earn the full 10, and 44 and 66 drop to 8. The "é" makes 65
    // characters take 66 bytes, so a count in bytes would lose two points there. The keyword is
    // found as a substring, since the padding follows it without a blank. Its words out of order,
    // or two of three, can also pass, but at length 86 such a partial match earns nothing.
    const Case cases[] = {
        {k, padded(k, 44, 6),
         R"J({"length":44,"note":"Length slightly outside ideal","passed":true,"points":8})J"},
        {k, padded(k + "é", 45, 7), R"J({"length":45,"passed":true,"points":10})J"},
        {k, padded(k + "é", 65, 7), R"J({"length":65,"passed":true,"points":10})J"},
        {k, padded(k, 66, 6),
         R"J({"length":66,"note":"Length slightly outside ideal","passed":true,"points":8})J"},
        {k, padded(k, 71, 6),
         R"J({"length":71,"note":"Length off (truncation likely)","passed":true,"points":5})J"},
        {k, padded(k, 90, 6),
         R"J({"length":90,"note":"Length suboptimal but keyword present","passed":false,"points":3})J"},
        {k, padded(k, 35, 6),
         R"J({"length":35,"note":"Length suboptimal but keyword present","passed":false,"points":3})J"},
        {k, padded(k, 29, 6), R"J({"has_keyword":true,"length":29,"passed":false,"points":0})J"},
        {k, padded("thee", 50, 4),
         R"J({"has_keyword":false,"length":50,"passed":false,"points":0})J"},
        {"beste koffie", padded("koffie beste ", 75, 13),
         R"J({"length":75,"note":"Use exact keyword phrase","passed":true,"points":5})J"},
        {"koffie bonen kopen", padded("koffie en bonen ", 50, 16),
         R"J({"length":50,"note":"Long-tail: 67% core words","passed":true,"points":7})J"},
        {"koffie bonen kopen", padded("koffie en bonen ", 86, 16),
         R"J({"has_keyword":false,"length":86,"passed":false,"points":0})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword(c.keyword);
        in.meta_title = c.meta;
        EXPECT_EQ(json_dump(sub(in, "meta_title")), c.details) << c.meta;
    }
}

TEST(SeoScore, MetaDescription) {
    struct Case {
        std::string keyword, meta, details;
    };
    // Only the phrase itself within the ideal length passes here. The same words in another order
    // earn 5 points but fail, unlike in the meta title, where 5 points can still pass.
    const Case cases[] = {
        {"koffie", padded("koffie ", 150, 7), R"J({"length":150,"passed":true,"points":10})J"},
        {"koffie", padded("koffie ", 125, 7),
         R"J({"length":125,"note":"Length slightly off","passed":false,"points":5})J"},
        {"beste koffie", padded("koffie is de beste ", 150, 19),
         R"J({"length":150,"note":"Use exact keyword phrase","passed":false,"points":5})J"},
        {"koffie", padded("koffie ", 100, 7),
         R"J({"length":100,"note":"Has keyword but length is off (need 140-160 chars)","passed":false,"points":3})J"},
        {"koffie", "", R"J({"has_keyword":false,"length":0,"passed":false,"points":0})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword(c.keyword);
        in.meta_description = c.meta;
        EXPECT_EQ(json_dump(sub(in, "meta_description")), c.details) << c.meta;
    }
}

TEST(SeoScore, HeadingStructure) {
    struct Case {
        std::string content, details;
    };
    // An h3 adds 2 points to the 8 for an h2 but earns nothing alone. Tag names match in either
    // case.
    const Case cases[] = {
        {"<H2>Kop</H2>", R"J({"has_h2":true,"has_h3":false,"passed":true,"points":8})J"},
        {"<h2>a</h2><h3>b</h3>", R"J({"has_h2":true,"has_h3":true,"passed":true,"points":10})J"},
        {"<h3>b</h3>", R"J({"has_h2":false,"has_h3":true,"passed":false,"points":0})J"},
        {"", R"J({"has_h2":false,"has_h3":false,"passed":false,"points":0})J"},
    };
    for (const Case& c : cases) {
        // The keyword plays no part in this sub-check, but without one the category stops at its
        // error and has no heading_structure member.
        QualityInput in = with_keyword("koffie");
        in.content = c.content;
        EXPECT_EQ(json_dump(sub(in, "heading_structure")), c.details) << c.content;
    }
}

TEST(SeoScore, KeywordInHeading) {
    struct Case {
        std::string keyword, content, details;
    };
    // The best heading decides. One of three core words still passes with 5 points, where the slug
    // fails at the same share. An h4 is not searched.
    const Case cases[] = {
        // The scan goes on past a heading with all words, and the exact match wins.
        {"beste koffie", "<h2>Koffie, de beste</h2><h3>De <em>beste koffie</em></h3>",
         R"J({"passed":true,"points":10})J"},
        {"beste koffie", "<h2>Koffie, de beste</h2>",
         R"J({"note":"Keyword words present in heading","passed":true,"points":10})J"},
        {"koffie bonen kopen", "<h2>Koffie bonen</h2>",
         R"J({"note":"Keyword words found in headings (67% match)","passed":true,"points":7})J"},
        {"koffie bonen kopen", "<h3 class=x>Over koffie</h3>",
         R"J({"note":"Partial keyword presence in headings (33% match)","passed":true,"points":5})J"},
        {"koffie", "<h2>Thee</h2><h4>koffie</h4>", R"J({"passed":false,"points":0})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword(c.keyword);
        in.content = c.content;
        EXPECT_EQ(json_dump(sub(in, "keyword_in_heading")), c.details) << c.content;
    }
}

TEST(SeoScore, KeywordInSlug) {
    struct Case {
        std::string keyword, slug, details;
    };
    // The keyword is lower-cased, stripped of accents and joined with hyphens, and the slug must
    // contain the result. Lower-casing has to come first on both sides, because fold_accents
    // leaves a capital "É" alone. Two words in the wrong order fail; from three core words on, a
    // share counts and order does not. "koffie voor thuis" has only two, so it needs the whole
    // phrase.
    const Case cases[] = {
        {"café latte", "cafe-latte", R"J({"passed":true,"points":10})J"},
        {"Café Latte", "CAFÉ-LATTE-recept", R"J({"passed":true,"points":10})J"},
        {"café latte", "latte-cafe", R"J({"passed":false,"points":0})J"},
        {"koffie bonen kopen", "bonen-kopen-koffie",
         R"J({"note":"Long-tail: 100% match","passed":true,"points":10})J"},
        {"koffie bonen kopen", "koffie-thee",
         R"J({"match_ratio":0.33,"passed":false,"points":0})J"},
        // Stop words belong to the phrase the slug must hold.
        {"koffie voor thuis", "koffie-thuis", R"J({"passed":false,"points":0})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword(c.keyword);
        in.slug = c.slug;
        EXPECT_EQ(json_dump(sub(in, "keyword_in_slug")), c.details) << c.slug;
    }
}

TEST(SeoScore, SecondaryKeywords) {
    struct Case {
        std::vector<std::string> keywords;
        std::string details;
    };
    // Finding half the list earns the full 10 points, so 1 of 2 passes, while 1 of 3 gets 5 and
    // fails. An empty list scores 0 without dividing by its length. "de en" has no content word
    // left to look for and must count as missing, even though all_keywords_present accepts a list
    // of nothing but short words.
    const Case cases[] = {
        {{}, R"J({"found":0,"passed":false,"points":0,"total":0})J"},
        {{"Verse Bonen", "thee"}, R"J({"found":1,"passed":true,"points":10,"total":2})J"},
        {{"verse bonen", "thee", "melk"}, R"J({"found":1,"passed":false,"points":5,"total":3})J"},
        // Not as a phrase, but its content words (or their stems) are there.
        {{"bonen van de brander"}, R"J({"found":1,"passed":true,"points":10,"total":1})J"},
        {{"de en"}, R"J({"found":0,"passed":false,"points":0,"total":1})J"},
    };
    for (const Case& c : cases) {
        QualityInput in = with_keyword("koffie");
        in.content = "<p>Verse bonen komen van een goede branderij.</p>";
        in.secondary_keywords = c.keywords;
        EXPECT_EQ(json_dump(sub(in, "secondary_keywords")), c.details);
    }
}

TEST(SeoScore, AnArticleThatEarnsEveryMaximumScores100) {
    // The maxima are 15 each for title and density and 10 for each of the seven other sub-checks,
    // which makes 100. The padded meta texts land inside their ideal ranges, at 55 and 150
    // characters.
    QualityInput in = with_keyword("verse koffie");
    in.title = "Verse koffie thuis zetten";
    in.slug = "verse-koffie-thuis";
    in.meta_title = padded("Verse koffie ", 55, 13);
    in.meta_description = padded("Verse koffie ", 150, 13);
    in.secondary_keywords = {"bonen"};
    in.content = "<h2>Verse koffie</h2><h3>Bonen</h3><p>Verse koffie begint bij goede bonen. " +
                 words(97) + "</p>";
    QualityCategory c = seo_score_check(in);
    EXPECT_EQ(c.score, 100) << json_dump(c.details);
}

TEST(SeoScore, TheWholeDetailsObjectByteForByte) {
    QualityInput in = with_keyword("koffie bonen kopen");
    in.title = "Koffie en bonen";
    in.slug = "koffie-thee";
    in.meta_title = padded("koffie en bonen ", 50, 16);
    in.meta_description = "";
    in.secondary_keywords = {"thee"};
    // Tags vanish without leaving a blank, so the text reads "Koffie bonenKoffie uit Ethiopië."
    // and has 4 words. Counted as substrings, "koffie" occurs twice, "bonen" once and "kopen" not
    // at all: an average of 1.0, and 1 / 4 gives the loose density of 25.0.
    in.content = "<h2>Koffie bonen</h2><p>Koffie uit Ethiopië.</p>";
    QualityCategory c = seo_score_check(in);
    EXPECT_EQ(json_dump(c.details),
              R"J({"heading_structure":{"has_h2":true,"has_h3":false,"passed":true,"points":8},)J"
              R"J("keyword_density":{"avg_word_count":1.0,"density":0,"exact_matches":0,)J"
              R"J("loose_density":25.0,"min_word_count":0,)J"
              R"J("note":"Keyword words present throughout article","passed":true,"points":10},)J"
              R"J("keyword_in_first_paragraph":{"match_ratio":0.33,"passed":false,"points":0},)J"
              R"J("keyword_in_heading":{"note":"Keyword words found in headings (67% match)",)J"
              R"J("passed":true,"points":7},)J"
              R"J("keyword_in_slug":{"match_ratio":0.33,"passed":false,"points":0},)J"
              R"J("keyword_in_title":{"note":"Long-tail keyword: 67% of core words present",)J"
              R"J("passed":true,"points":13},)J"
              R"J("meta_description":{"has_keyword":false,"length":0,"passed":false,"points":0},)J"
              R"J("meta_title":{"length":50,"note":"Long-tail: 67% core words","passed":true,)J"
              R"J("points":7},)J"
              R"J("secondary_keywords":{"found":0,"passed":false,"points":0,"total":1}})J");
    // The points in the order of the JSON above: 8 + 10 + 0 + 7 + 0 + 13 + 0 + 7 + 0.
    EXPECT_EQ(c.score, 45);
}

} // namespace
} // namespace qv
