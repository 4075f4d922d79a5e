// The eeat_compliance and information_density categories.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/categories.h"
#include "quality/corpus.h"
#include "records/html_text.h"

namespace qv {
namespace {

// Single blanks between the copies and none at the ends, so the word count is exactly `n` and the
// length can be computed: 30 times "woord" is 30 x 5 + 29 = 179 characters.
std::string word_run(size_t n, const std::string& word = "woord") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// Leaves the other fields at their defaults, so points in a test come from the content alone, plus
// the 6 trust points an article gets for making no boastful claims.
QualityInput article(std::string content) {
    QualityInput in;
    in.content = std::move(content);
    return in;
}

// `key` has to name a section of the details that holds an integer score. Reading the sections one
// by one avoids the overall score, whose floor of 70 would hide small differences.
int sub_score(const QualityCategory& c, const char* key) {
    return c.details[key]["score"].get<int>();
}

// The sections total 6, raised to 70. The 6 is for restraint: an empty text makes no exaggerated
// claim. The maximums 20, 30, 25 and 25 add up to 100, so the section scores can be summed without
// scaling.
TEST(Eeat, AnEmptyArticleEarnsOnlyRestraint) {
    QualityCategory c = eeat_compliance_check(QualityInput{}, 2026);
    EXPECT_EQ(c.check_type, "eeat_compliance");
    EXPECT_EQ(c.score, 70);
    EXPECT_EQ(json_dump(c.details),
              R"J({"authoritativeness":{"max":25,"score":0},"experience":{"max":20,"score":0},)J"
              R"J("expertise":{"max":30,"score":0},"trustworthiness":{"max":25,"score":6}})J");
}

// Experience adds four signals: phrases from a list, an example word, a number with a unit or
// currency, and a tip.
TEST(Eeat, ExperienceSignals) {
    struct Case {
        std::string text;
        int experience;
    };
    // For the phrases, one hit gives 4, two give 6 and four give 8. The last row meets all the
    // signals, 8 + 3 + 5 + 4, which is exactly the section's maximum of 20.
    const Case cases[] = {
        {"per week", 6}, // the entry stands twice in the list
        {"country", 4},  // "try" is a substring of it
        {"Dagelijks, let op, vermijd en kies voor", 8},
        {"bijvoorbeeld", 3},
        {"€ 25", 5},
        {"10 tot 12 weken", 5},
        {"Tip: water", 4},
        {"stap voor stap bijvoorbeeld 5% tip: dagelijks let op vermijd", 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sub_score(eeat_compliance_check(article(c.text), 2026), "experience"),
                  c.experience)
            << c.text;
}

// Terms and acronyms go into one count, and that count picks the points: one hit gives 3, two or
// three give 5, four give 8 and six give 10. Lists and headings are separate signals of 5 each.
TEST(Eeat, ExpertiseVocabularyAndAcronyms) {
    struct Case {
        std::string text;
        int expertise;
    };
    // "ROI" hits twice, as a term and as an acronym, so it gives 5 where lower-case "seo" gives 3.
    // If all five acronyms counted, the second row would reach the band of 8. In the "12%" row the
    // 3 is for TNO as a single acronym.
    const Case cases[] = {
        // FAQ and HTML are on the stop list; NASA counts once.
        {"NASA EU NASA FAQ HTML", 5},
        {"ABC DEF GHJ KLM XYZ", 5}, // five acronyms count as three
        {"ROI", 5},                 // a term and an acronym
        {"seo", 3},
        {"seo ranking keyword backlink", 8},
        {"seo ranking keyword backlink roi kpi", 10},
        {"12% volgens onderzoek van TNO", 3 + 8}, // "onderzoek van" is research, 12% a statistic
        {"<ul><li>punt</li></ul>", 5},
        {"1. Begin hier", 5},
        {"<H3>kop</H3>", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sub_score(eeat_compliance_check(article(c.text), 2026), "expertise"), c.expertise)
            << c.text;
}

// The limits are exclusive, unlike those of the completeness check: 500 words earn nothing and 501
// earn 3, and the same holds at 800 and 1000. The filler word is neither a term nor an acronym, so
// the length is the whole score.
TEST(Eeat, ExpertiseLength) {
    const std::pair<size_t, int> cases[] = {{500, 0}, {501, 3},  {800, 3},
                                            {801, 5}, {1000, 5}, {1001, 7}};
    for (auto [n, points] : cases)
        EXPECT_EQ(sub_score(eeat_compliance_check(article(word_run(n)), 2026), "expertise"), points)
            << n;
    // Words of every script count.
    EXPECT_EQ(sub_score(eeat_compliance_check(article(word_run(1001, "λέξη")), 2026), "expertise"),
              7);
}

// One question earns nothing in either section. Two give 4 for authority and 6 for trust, three
// give 5 and 7. The trust column includes the 6 for restraint.
TEST(Eeat, FaqCounts) {
    const std::tuple<uint64_t, int, int> cases[] = {{0, 0, 6}, {1, 0, 6}, {2, 4, 12}, {3, 5, 13}};
    for (auto [faq, authority, trust] : cases) {
        QualityInput in;
        in.faq_count = faq;
        QualityCategory c = eeat_compliance_check(in, 2026);
        EXPECT_EQ(sub_score(c, "authoritativeness"), authority) << faq;
        EXPECT_EQ(sub_score(c, "trustworthiness"), trust) << faq;
    }
}

// The year is passed in, so the results do not change as real time goes by. Each expectation adds
// the 6 for restraint to the points for the dates.
TEST(Eeat, YearsAgainstTheClock) {
    struct Case {
        std::string text;
        int year;
        int trust;
    };
    // A bare mention of last year gives 5, as 2023 does against 2024, and an older year beside it
    // does not lower that. Written as "in 2025" it gives 6. A year two back or in the future gives
    // 3, and 1999 gives nothing. "x2025" is no year, because a letter stands right before it.
    const Case cases[] = {
        {"in 2025", 2026, 6 + 6}, {"2025 en 2019", 2026, 5 + 6}, {"2024", 2026, 3 + 6},
        {"2030", 2026, 3 + 6},    {"1999", 2026, 0 + 6},         {"2023", 2024, 5 + 6},
        {"x2025", 2026, 0 + 6},   {"2026-01-01", 2026, 6 + 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sub_score(eeat_compliance_check(article(c.text), c.year), "trustworthiness"),
                  c.trust)
            << c.text << " in " << c.year;
}

// Changes one input object step by step, so each expectation builds on the fields set before it.
TEST(Eeat, MetaFieldsAndRestraint) {
    QualityInput in;
    // A title of "0" counts as absent. With only the description left, the meta signal gives
    // nothing, as it needs both texts: the 6 is for restraint alone.
    in.meta_title = "0";
    in.meta_description = "d";
    EXPECT_EQ(sub_score(eeat_compliance_check(in, 2026), "trustworthiness"), 6);
    in.meta_title = "t";
    EXPECT_EQ(sub_score(eeat_compliance_check(in, 2026), "trustworthiness"), 9);
    // The two boasts cost all 6 points for restraint and leave the 3 for the meta fields.
    in.content = "Gegarandeerd het beste.";
    EXPECT_EQ(sub_score(eeat_compliance_check(in, 2026), "trustworthiness"), 3);
    in.content = "Tot slot: 2026";
    in.faq_count = 3;
    // 6 + 7 + 6 + 3 + 4 = 26, capped.
    EXPECT_EQ(sub_score(eeat_compliance_check(in, 2026), "trustworthiness"), 25);
}

// Names of marketing sources are held against an article on another subject. They are listed in
// `irrelevant_sources` and can cost 3 points per mention. An article that is itself about
// marketing is left alone.
TEST(Eeat, MarketingSourcesOutsideMarketingArticles) {
    const std::string base = "<p>Onderzoek, rapport, studie en een expert.</p>"; // A1 = 8
    struct Case {
        std::string title, keyword, text;
        int authority;
        // An empty string means that the details must hold neither the list nor the feedback, as
        // distinct from holding an empty list.
        std::string sources;
    };
    // The base text gives 8. HubSpot and Semrush take 3 each, leaving 2. "According to Moz" first
    // earns 6 for the attribution and then loses 3. The bare word "Moz" is listed without a
    // deduction, while "Moz research" and "moz.com" take 3 each though Moz is listed once. The
    // last row has more deductions than points and stops at 0, and its names come back in their
    // usual spelling although the text is lower case.
    const Case cases[] = {
        {"Puppy verzorgen", "puppy", base + "<p>HubSpot en Semrush zeggen het.</p>", 2,
         R"J(["HubSpot","Semrush"])J"},
        // "seo" inside a longer word of the title makes it a marketing article.
        {"Museo bezoeken", "museum", base + "<p>HubSpot en Semrush zeggen het.</p>", 8, ""},
        {"Puppy verzorgen", "puppy", base + "<p>According to Moz it works.</p>", 8 + 6 - 3,
         R"J(["Moz"])J"},
        {"Puppy verzorgen", "puppy", base + "<p>Moz is een woord.</p>", 8, R"J(["Moz"])J"},
        {"Puppy verzorgen", "puppy", base + "<p>Moz research, zie moz.com.</p>", 8 - 6,
         R"J(["Moz"])J"},
        {"Puppy", "puppy",
         "<p>hubspot semrush ahrefs backlinko dravenholt content marketing institute moz.com "
         "mailchimp search engine journal search engine land</p>",
         0,
         R"J(["HubSpot","Semrush","Ahrefs","Backlinko","Dravenholt","Content Marketing Institute","Moz","Mailchimp","Search Engine Journal","Search Engine Land"])J"},
    };
    for (const Case& c : cases) {
        QualityInput in = article(c.text);
        in.title = c.title;
        in.focus_keyword = c.keyword;
        QualityCategory r = eeat_compliance_check(in, 2026);
        // A reference into `r`, so the category has to stay a named local while it is read.
        const Json& a = r.details["authoritativeness"];
        EXPECT_EQ(a["score"], c.authority) << c.text;
        if (c.sources.empty()) {
            EXPECT_FALSE(a.contains("irrelevant_sources")) << c.text;
            EXPECT_FALSE(a.contains("feedback")) << c.text;
        } else {
            EXPECT_EQ(json_dump(a["irrelevant_sources"]), c.sources) << c.text;
        }
    }
    // Checks the feedback text once in full. The sources are joined with commas in the same order
    // as in the list. No focus keyword is set here, so the title alone is enough to judge the
    // subject.
    QualityInput puppy = article(base + "<p>HubSpot en Semrush zeggen het.</p>");
    puppy.title = "Puppy verzorgen";
    EXPECT_EQ(
        json_dump(eeat_compliance_check(puppy, 2026).details["authoritativeness"]),
        R"J({"feedback":"Article references irrelevant SEO/marketing sources: HubSpot, )J"
        R"J(Semrush. Replace these with sources relevant to the article topic, or remove )J"
        R"J(them entirely.","irrelevant_sources":["HubSpot","Semrush"],"max":25,"score":2})J");
}

// The authority names' prefilter says no only where the pattern finds nothing, and a search from
// the start it gives finds a match where one from the text's start does: names inside longer
// words, beside accented letters, digits and "_", split by white space, spelled with a long s or
// a Kelvin sign, in Spanish and German text, and the corpus articles' texts.
TEST(Eeat, AuthorityPrefilterRefusesOnlyTextsThePatternCannotMatch) {
    // The reference that `authority_search_start` is measured against. A name added here is
    // exercised only if the texts below contain it, so it belongs in `pieces` as well. The `\s*`
    // lets "kennelclub" match as one word and also across a line break.
    const Regex pattern = Regex::built_in(
        "(?i)\\b(google|wordpress|woocommerce|shopify|microsoft|amazon|linkedin|youtube|w3c|ieee|"
        "wikipedia|fci|akc|kennel\\s*club|raad van beheer|dierenbescherming|voedingscentrum|rivm|"
        "who|nhs|red cross|rode kruis|autodesk|revit|archicad|sketchup|mckinsey|gartner|forrester|"
        "deloitte|pwc|kpmg|accenture|ibm|oracle|salesforce|harvard|stanford|mit|oxford|cambridge|"
        "cbs|cpb|scp|nivel|knmg|kvk)\\b");
    // The pieces are joined without anything in between, so a name stands free only when a
    // separator or an end of the text happens to fall beside it. "permitir", "whose" and
    // "googleplex" contain a name that the word boundaries must reject.
    const std::vector<std::string> pieces = {" ",
                                             ".",
                                             "-",
                                             "_",
                                             "2",
                                             "é",
                                             "ñ",
                                             "\n",
                                             "\xC2\xA0",
                                             "mit",
                                             "permitir",
                                             "who",
                                             "whose",
                                             "google",
                                             "googleplex",
                                             "kennel",
                                             "club",
                                             "kennelclub",
                                             "red",
                                             "cross",
                                             "red cross",
                                             "rode  kruis",
                                             "\xC5\xBFhopify",
                                             "\xE2\x84\xAApmg",
                                             "kpmg",
                                             "ibm",
                                             "ibmé",
                                             "oracle",
                                             "según",
                                             "über",
                                             "las",
                                             "técnicas",
                                             "nhs",
                                             "w3c",
                                             "cbs"};
    std::mt19937 random(4711);
    // A length of 0 is allowed, so the empty text is among the cases.
    std::uniform_int_distribution<size_t> length(0, 12);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::vector<std::string> texts;
    for (size_t i = 0; i < 6000; ++i) {
        std::string s;
        for (size_t n = length(random); n > 0; --n) s += pieces[pick(random)];
        // Lowered like the corpus texts further down, so that the search start and the pattern
        // both see lower-case text.
        texts.push_back(to_lower(s));
    }
    // Longer texts, where the first name stands well after the start.
    std::uniform_int_distribution<size_t> longer(20, 60);
    // With 20 to 60 pieces the returned start can lie deep in the text, which the short texts
    // above hardly test.
    for (size_t i = 0; i < 1500; ++i) {
        std::string s;
        for (size_t n = longer(random); n > 0; --n) s += pieces[pick(random)];
        texts.push_back(to_lower(s));
    }
    // Real articles go through the same two steps, stripping and lowering. The loop variable hides
    // the helper `article()` inside this loop.
    for (const auto& article : testing::corpus_articles())
        texts.push_back(to_lower(strip_html_for_checks(article.html)));
    size_t refused = 0;
    size_t matched = 0;
    for (const std::string& text : texts) {
        const bool match = pattern.is_match(text);
        // No start: the pattern cannot match. A search from where the first name could stand
        // finds a match where the pattern does.
        const std::optional<size_t> start = authority_search_start(text);
        // Only a refusal makes a promise: no start means no match. A start may be returned for a
        // text without a match, as the search that follows then finds nothing.
        if (!start) {
            ASSERT_FALSE(match) << text;
            ++refused;
        }
        if (start) {
            // Compares whether a match exists, not where it stands. A start beyond the only name
            // in the text would fail here.
            ASSERT_EQ(pattern.find(text, *start).has_value(), match) << text;
        }
        matched += match;
    }
    // Both outcomes must occur often. Otherwise a prefilter that refused nothing, or texts without
    // any name, would pass unnoticed.
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(matched, 500u);
}

// Authority adds up terms, evidence and named authorities. An attribution or a numeric claim gives
// 6 by itself and both together give 8, not 12. A known name such as WHO adds 4.
TEST(Eeat, AttributionAndClaims) {
    struct Case {
        std::string content;
        int authority;
    };
    // "Volgens Google" loses only the 6 for the attribution. The term and the named authority are
    // found regardless of case, which leaves 3 + 4 = 7.
    const Case cases[] = {
        // The term "google", the attribution in the markup and the named authority.
        {"volgens Google", 3 + 6 + 4},
        {"Volgens Google", 3 + 4}, // the Dutch pattern needs a lower-case "volgens"
        {"according to The Lancet", 6},
        {"30% minder", 6},
        {"according to the WHO, 30% minder", 8 + 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sub_score(eeat_compliance_check(article(c.content), 2026), "authoritativeness"),
                  c.authority)
            << c.content;
}

TEST(Eeat, TextThatIsNotValidUtf8IsScoredAsItsCleanedCopy) {
    // Stray bytes next to the markers the patterns look for in the markup and the plain text:
    // each scores as the text with U+FFFD in their place, and the markers still count.
    struct Case {
        std::string content;
        int expertise;
        int authority;
    };
    // Covers the ways a sequence can be invalid: a byte that UTF-8 does not use, two- and
    // three-byte characters cut short, an encoded surrogate, a value above U+10FFFF and a lone
    // continuation byte. They touch tags and phrases on purpose, where a decoder that swallowed a
    // neighbouring byte would lose the marker.
    const Case cases[] = {
        {"<h2>Kop\xff</h2>\xc3 volgens Google", 5, 3 + 6 + 4},
        {"<ul\xe2\x82><li>\xed\xa0\x80 according to the WHO, 30% minder", 5 + 6 + 3, 8 + 4},
        {"\xf4\x90\x80\x80 In 2026 \x80", 0, 0},
    };
    for (const Case& c : cases) {
        QualityCategory raw = eeat_compliance_check(article(c.content), 2026);
        QualityCategory cleaned = eeat_compliance_check(article(valid_utf8(c.content)), 2026);
        EXPECT_EQ(json_dump(raw.details), json_dump(cleaned.details)) << c.content;
        EXPECT_EQ(raw.score, cleaned.score) << c.content;
        // Equality with the cleaned copy is not enough, since both could lose the same marker. The
        // fixed numbers show that the markers were really counted.
        EXPECT_EQ(sub_score(raw, "expertise"), c.expertise) << json_dump(raw.details);
        EXPECT_EQ(sub_score(raw, "authoritativeness"), c.authority) << json_dump(raw.details);
    }
}

// The score can be 100 only if all four sections reach their maximum, so a failure prints the
// details to show which one fell short.
TEST(Eeat, AnArticleThatMeetsEverySignalScores100) {
    // Packs the signals of the tests above into one text. The 1001 filler words are needed for the
    // top length band of expertise, and the year matches the one passed to the check.
    QualityInput in = article(
        "<h2>Stap voor stap</h2><ul><li>punt</li></ul><p>Stap voor stap, dagelijks, let op en "
        "vermijd fouten. Bijvoorbeeld 20% minder. Tip: kies goed. Seo, ranking, keyword, "
        "backlink, roi en kpi. Uit onderzoek blijkt het, volgens Google. Rapport, studie, expert. "
        "In 2026. Conclusie: " +
        word_run(1001) + "</p>");
    in.faq_count = 3;
    in.meta_title = "t";
    in.meta_description = "d";
    QualityCategory c = eeat_compliance_check(in, 2026);
    EXPECT_EQ(c.score, 100) << json_dump(c.details);
    EXPECT_EQ(sub_score(c, "trustworthiness"), 25);
}

TEST(Eeat, UtcYear) {
    ManualClock clock; // 2026-01-01T00:00:00Z
    EXPECT_EQ(utc_year(clock), 2026);
    // 400 days before the epoch lies in 1968, and `utc_year` is expected to answer 1970, so times
    // before the epoch do not give an earlier year.
    clock.set_utc(TimePoint(std::chrono::seconds(-86400 * 400)));
    EXPECT_EQ(utc_year(clock), 1970);
}

// ---- information density ----

std::string paragraphs(const std::vector<std::string>& texts) {
    std::string out;
    // The texts are inserted unescaped, so a case can put its own tags inside a paragraph.
    for (const auto& t : texts) out += "<p>" + t + "</p>\n";
    return out;
}

// A paragraph that is concrete (it holds a digit) and shares no long words with its siblings.
std::string concrete(int i) {
    // Five words and about 27 characters: long enough to count as a paragraph, and too short in
    // words to be called vague even without the digit.
    return "Alinea " + std::to_string(i) + " met gegevens erin.";
}

// The analysis needs three paragraphs of more than 20 characters each. Below that, the details
// hold just the error and the score is 70, so later tests add concrete paragraphs to get past this
// point.
TEST(InformationDensity, TooFewParagraphs) {
    const std::string error = R"J({"error":"Too few paragraphs to analyze"})J";
    QualityCategory two = information_density_check(paragraphs({concrete(1), concrete(2)}));
    EXPECT_EQ(two.score, 70);
    EXPECT_EQ(json_dump(two.details), error);
    // 20 characters are too few, 21 are enough.
    EXPECT_EQ(json_dump(information_density_check(
                            paragraphs({concrete(1), concrete(2), std::string(20, 'x')}))
                            .details),
              error);
    // The 21 letters are wrapped in a bold tag to go with the limit on the text. Four members
    // means that the four sections were produced instead of the single error.
    EXPECT_EQ(information_density_check(
                  paragraphs({concrete(1), concrete(2), "<b>" + std::string(21, 'x') + "</b>"}))
                  .details.size(),
              4u);
    // Ten paragraph elements of which two are long: no fall-back to blank lines.
    std::vector<std::string> ten = {concrete(1), concrete(2)};
    // Paragraph elements that are too short still count as elements, so they block the split at
    // blank lines although they are not analysed.
    for (int i = 0; i < 8; ++i) ten.push_back("kort");
    EXPECT_EQ(json_dump(information_density_check(paragraphs(ten)).details), error);
    // Without any paragraph element, the plain text is split at blank lines.
    EXPECT_EQ(information_density_check(concrete(1) + "\n\n" + concrete(2) + "\n \n" + concrete(3))
                  .details["empty_paragraphs"]["total_paragraphs"],
              3);
}

// Each occurrence costs 4 points: three times "when it comes to" and once "needless to say" give
// 16, and 100 - 16 = 84 shows that the other sections deduct nothing. The numbers in the sentences
// keep the paragraphs concrete. A repeated phrase is listed once with its count, and the list does
// not follow the order of the text.
TEST(InformationDensity, FillerPhrases) {
    QualityCategory c = information_density_check(
        paragraphs({"When it comes to tea, 1 cup.", "When it comes to coffee, 2 cups.",
                    "Needless to say, when it comes to milk: 3.", "In today’s world 4 things."}));
    EXPECT_EQ(
        json_dump(c.details["fluff_patterns"]),
        R"J({"count":4,"deduction":16,"found":["needless to say","when it comes to (3x)"]})J");
    EXPECT_EQ(c.score, 84);
    std::string eight;
    // Eight occurrences would cost 32. The deduction is held at 30 while the count still says 8.
    for (int i = 0; i < 8; ++i) eight += "steeds meer mensen " + std::to_string(i) + ". ";
    QualityCategory many = information_density_check(paragraphs({eight, concrete(1), concrete(2)}));
    EXPECT_EQ(many.details["fluff_patterns"]["deduction"], 30);
    EXPECT_EQ(many.details["fluff_patterns"]["count"], 8);
}

// A paragraph is vague when it has at least ten words and nothing concrete in it. Each case
// changes one thing in the same ten-word sentence.
TEST(InformationDensity, VagueParagraphs) {
    const std::string vague = "dit is een zin met precies tien woorden erin hoor";
    struct Case {
        std::string paragraph;
        bool is_vague;
    };
    // A digit, a reason word such as "because", a capitalised name past the start or list markup
    // each makes the paragraph concrete. The capital that opens a sentence does not. The sentence
    // with "negen" has nine words, one too few to be judged.
    const Case cases[] = {
        {vague, true},
        {"Dit is een zin met precies tien woorden erin hoor", true}, // a capital at the start
        {vague + " because", false},
        {vague + " 2024", false},
        {"dit is een zin met Jansen tien woorden erin hoor", false},
        {"dit is een zin met negen woorden erin hoor", false},
        {"<ul><li>" + vague + "</li></ul>", false},
        {"dit is een zin met gebruiken tien woorden erin", false}, // "gebruik" is an instruction
    };
    for (const Case& c : cases) {
        // The two concrete paragraphs bring the total to the three that the analysis needs and add
        // nothing to the vague count.
        Json e = information_density_check(paragraphs({c.paragraph, concrete(1), concrete(2)}))
                     .details["empty_paragraphs"];
        EXPECT_EQ(e["empty_count"], c.is_vague ? 1 : 0) << c.paragraph;
    }
}

TEST(InformationDensity, VagueShareBands) {
    const std::string vague = "dit is een zin met precies tien woorden erin hoor";
    struct Case {
        int vague;
        std::string ratio;
        int deduction;
    };
    const Case cases[] = {
        {5, "0.5", 30}, {4, "0.4", 20}, {3, "0.3", 20}, {2, "0.2", 10}, {1, "0.1", 0}};
    for (const Case& c : cases) {
        std::vector<std::string> list;
        for (int i = 0; i < 10; ++i) list.push_back(i < c.vague ? vague : concrete(i));
        Json e = information_density_check(paragraphs(list)).details["empty_paragraphs"];
        EXPECT_EQ(json_dump(e["empty_ratio"]), c.ratio);
        EXPECT_EQ(e["deduction"], c.deduction) << c.vague;
        EXPECT_EQ(e["examples"].size(), std::min(c.vague, 3));
    }
}

// A preview is the first 120 characters followed by dots, and a shorter paragraph is shown whole
// without dots. The long text is ASCII, so `substr` cuts by characters here.
TEST(InformationDensity, VaguePreviews) {
    const std::string long_one = word_run(30, "woord"); // 179 characters
    const std::string short_one = "dit is een zin met precies tien woorden erin hoor";
    Json e = information_density_check(paragraphs({long_one, short_one, concrete(1)}))
                 .details["empty_paragraphs"];
    EXPECT_EQ(e["examples"][0], long_one.substr(0, 120) + "...");
    EXPECT_EQ(e["examples"][1], short_one);
}

TEST(InformationDensity, HeadingEcho) {
    // Supplies the required three paragraphs and has no headings, so an echo found can come only
    // from the section under test.
    const std::string rest = paragraphs({concrete(1), concrete(2), concrete(3)});
    struct Case {
        std::string section;
        int count;
        std::string example;
    };
    // All heading words count against the paragraph's opening: "Tips" is echoed in full, and three
    // of four words are enough by themselves. "FAQ" does not count, being only three letters long.
    // White space may stand between heading and paragraph, but an element such as the div breaks
    // the pair. The example text is lower case and drops the closing punctuation.
    const Case cases[] = {
        {"<h2>Tips</h2>\n<p>Deze tips helpen je 1 keer.</p>", 1,
         "H: \"tips\" \u2192 P: \"deze tips helpen je 1 keer...\""},
        {"<h2>FAQ</h2><p>De faq staat hier 1 keer.</p>", 0, ""},
        {"<h2>Tips</h2><div></div><p>Deze tips helpen je 1 keer.</p>", 0, ""},
        // Two of four heading words echo only together with an opening phrase.
        {"<h3>Koffie zetten zonder machine</h3><p>Koffie zetten kan 1 keer.</p>", 0, ""},
        {"<h3>Koffie zetten zonder machine</h3><p>Wat is koffie zetten 1 keer?</p>", 1,
         "H: \"koffie zetten zonder machine\" \u2192 P: \"wat is koffie zetten 1 keer...\""},
        {"<h3>Koffie zetten zonder machine</h3><p>Koffie zetten zonder 1 keer.</p>", 1,
         "H: \"koffie zetten zonder machine\" \u2192 P: \"koffie zetten zonder 1 keer...\""},
        // Only the first non-empty piece is looked at.
        {"<h2>Tips</h2><p>  . Deze tips helpen 1 keer.</p>", 0, ""},
        {"<h2>Tips</h2><p>0. Tips 1 keer.</p>", 0, ""},
    };
    for (const Case& c : cases) {
        Json h = information_density_check(c.section + rest).details["heading_echo"];
        EXPECT_EQ(h["count"], c.count) << c.section;
        if (c.count > 0) {
            EXPECT_EQ(h["examples"][0], c.example) << c.section;
        }
    }
    std::string three;
    // These paragraphs are under the 20-character limit and are still compared with their
    // headings, so echoes are looked for in the markup and not in the list of analysed paragraphs.
    for (int i = 0; i < 3; ++i) three += "<h2>Tips</h2><p>Tips " + std::to_string(i) + ".</p>";
    Json h = information_density_check(three + rest).details["heading_echo"];
    EXPECT_EQ(h["count"], 3);
    EXPECT_EQ(h["deduction"], 20);
}

// Paragraphs are compared by the long words they share. Seven of ten in common makes a repeat and
// six of ten does not.
TEST(InformationDensity, RepeatedParagraphs) {
    // Makes one distinct word per index by adding a letter, so ranges that overlap share exactly
    // the overlapping words. `to` may not go beyond 26, where the letters end.
    auto long_words = [](int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i) out += "woordnummer" + std::string(1, char('a' + i)) + " ";
        return out;
    };
    const std::string base = long_words(0, 10);
    struct Case {
        std::vector<std::string> list;
        int count;
    };
    // The second text of the first row has the words 3 to 9 from the base and three new ones, so 7
    // of 10. Three equal paragraphs count as 2, not as the 3 pairs they form: each paragraph is
    // counted once, as a repeat of an earlier one.
    const Case cases[] = {
        {{base, long_words(3, 10) + long_words(15, 18), concrete(1)}, 1}, // 7 of 10 shared
        {{base, long_words(4, 10) + long_words(15, 19), concrete(1)}, 0}, // 6 of 10
        {{base, base, base}, 2},
        {{base, base, base, base, base, base}, 5},
    };
    for (const Case& c : cases) {
        Json r = information_density_check(paragraphs(c.list)).details["repetitive_paragraphs"];
        EXPECT_EQ(r["count"], c.count);
        // Five points per repeat up to 20, so five repeats cost 20 instead of 25.
        EXPECT_EQ(r["deduction"], std::min(5 * c.count, 20));
    }
}

// Four equal paragraphs of eleven words, each with the filler phrase and nothing concrete, under a
// heading that they echo. The phrases alone cost at least 4 x 4 = 16 and the vague share adds the
// rest, so the sum goes past 30 and the floor decides the score.
TEST(InformationDensity, TheScoreNeverDropsBelow70) {
    const std::string vague = "when it comes to this it is what it is really";
    QualityCategory c = information_density_check("<h2>When it comes to this</h2><p>" + vague +
                                                  "</p>" + paragraphs({vague, vague, vague}));
    EXPECT_EQ(c.score, 70) << json_dump(c.details);
}

} // namespace
} // namespace qv
