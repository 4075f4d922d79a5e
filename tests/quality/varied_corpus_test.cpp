// Every score and detail of the scorer over a corpus of generated articles in the seven catalogue
// languages and a set of awkward texts, held byte for byte against stored reports. The stored
// file is the scorer's own earlier output: a change in how the checks read the text must leave
// every report as it was. Set QV_WRITE_SCORER_REPORTS=1 to write the file anew after a deliberate
// change of a rule, and review its diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "quality/quality.h"
#include "quality/varied_articles.h"
#include "records/codecs.h"

namespace qv::testing {
namespace {

// One run of the scorer: report_line hands input and tone to run_quality_checks, and an empty tone
// is a case of its own. The name goes into the stored line as well as into the failure message, so
// renaming a case changes the stored bytes.
struct CorpusCase {
    std::string name;
    QualityInput input;
    std::optional<ToneSettings> tone;
};

// Tone settings for the awkward cases. The forbidden words do occur in the texts below, as Hey in
// pronouns-and-questions and SEO in figures-and-sources. The preferred words include two that are
// hard to match across case: ΟΔΟΣ ends in a sigma that has its own final form in lower case, and
// the ß of straße becomes two letters in full upper case.
ToneSettings every_descriptor() {
    ToneSettings t;
    t.formality = "professional";
    t.tone_descriptors = {"expert", "friendly", "professional", "authoritative", "conversational"};
    t.forbidden_words = {"hey", "SEO"};
    t.preferred_vocabulary = {"koffie", "ΟΔΟΣ", "straße"};
    return t;
}

// Texts whose boundaries, case mapping or markup are unusual, each in an otherwise plain input.
std::vector<CorpusCase> awkward_cases() {
    // Four sentences closed by a full stop, an exclamation mark and a question mark. The blank at
    // the end keeps the last full stop of one copy apart from the first word of the next when
    // one-long-paragraph repeats them.
    const std::string sentences =
        "Wij meten de bonen elke ochtend zorgvuldig. Daarom kiezen we voor een lichte branding! "
        "Is dat echt zo? Volgens Moz en HubSpot wel. ";
    struct Text {
        const char* name;
        std::string html;
    };
    // The position of a text picks its keyword, FAQ count, language and tone in the loop below. A
    // text put in the middle would shift those settings for the later ones and change their stored
    // lines, so a new text belongs after the last push_back.
    std::vector<Text> texts = {
        {"empty", ""},
        {"only-tags", "<p></p><h2></h2><ul><li></li></ul><h3 class=x></h3>"},
        {"no-sentence-marks",
         "<p>koffie bonen malen zonder einde en zonder punt want het gaat maar door en door "
         "terwijl niemand stopt</p>\n\n<p>nog meer woorden zonder einde hier en daar</p>"},
        {"invalid-bytes", "<h2>Kop \xFF\xC3( met fouten</h2>\n\n<p>Tekst \xE2\x82 met een "
                          "halve euro. En nog een zin hier.</p>\n\n<p>\xC0\xAF Slash. Dit is een "
                          "tweede alinea met woorden.</p>"},
        {"unclosed", "<!-- open <h2 kop zonder einde <p alinea <a href=x tekst koffie bonen. "
                     "<h2>Echte kop</h2><p>Alinea die niet sluit. Nog een zin"},
        {"crlf-plain-blocks",
         "Eerste blok met genoeg tekst om mee te tellen.\r\n\r\nTweede blok, ook met genoeg "
         "tekst erin.\r\n \r\nDerde blok: wat is koffie eigenlijk?\n\nVierde blok met nog "
         "wat woorden erbij.\n\t\nVijfde blok! Klaar."},
        {"greek-final-sigma",
         "<h2>ΟΔΟΣ ΚΑΙ ΠΟΛΙΣ</h2>\n\n<p>Η ΟΔΟΣ.ΑΛΛΑ Η ΠΟΛΙΣ ΕΙΝΑΙ ΜΕΓΑΛΗ. ΟΔΟΣ! Σ. ΑΣ ΑΣ.Α "
         "ΤΕΛΟΣ</p>\n\n<p>ΟΔΟΣ'Α ΚΑΙ ΟΔΟΣ-Β ΚΑΙ ΟΔΟΣ.. ΚΑΙ ΜΕΤΑ ΟΔΟΣ?Ω ΤΕΛΟΣ ΤΟΥ ΚΕΙΜΕΝΟΥ "
         "ΕΔΩ.</p>\n\n<p>Ο ΦΙΛΟΣ ΜΟΥ ΛΕΕΙ ΟΤΙ Η ΖΩΗ ΕΙΝΑΙ ΩΡΑΙΑ ΚΑΙ ΚΑΛΗ ΓΙΑ ΟΛΟΥΣ.</p>"},
        {"length-changing-case",
         "<h2>İSTANBUL und STRAẞE</h2>\n\n<p>İstanbul İS GROOT. ȺȾ KELVIN K and Ω OHM. "
         "DIE STRAẞE IST LANG. ſo ſchön: ſ and ß. ÉTÉ À PARIS. ǅemal ǈ ǋ.</p>\n\n<p>Die "
         "İnsel hat İ und I. Ein ganz normaler Satz mit Wörtern folgt hier.</p>"},
        // Sentences that lower-case differently alone than within the text: a sigma before
        // ".A" is medial in the text and final in its sentence.
        {"greek-sigma-sentences",
         "<p>ΚΑΛΟΣ ΔΡΟΜΟΣ.ΑΛΛΑ ΤΙΠΟΤΑ ΑΛΛΟ. ΚΑΛΟΣ ΔΡΟΜΟΣ. ΚΑΛΟΣ ΔΡΟΜΟΣ. ΜΙΑ ΑΚΟΜΑ ΦΡΑΣΗ.</p>"
         "\n\n<p>ΝΕΟΣ ΔΡΟΜΟΣ.ΑΛΛΑ ΟΧΙ.</p>\n\n<p>ΝΕΟΣ ΔΡΟΜΟΣ ΕΔΩ ΚΑΙ ΤΩΡΑ ΠΑΛΙ.</p>\n\n<p>ΤΕΛΟΣ "
         "ΚΑΛΟ ΓΙΑ ΟΛΟΥΣ ΕΔΩ.</p>\n\n<p>ΝΕΟΣ ΔΡΟΜΟΣ.ΚΑΙ ΑΛΛΟ ΕΝΑ ΕΔΩ.</p>"},
        // Capitals whose lower case is longer: every later offset in the lower-cased text moves.
        {"longer-lower-case",
         "<p>İİİİİİİİİİİİİİİİİİİİ İİİİİİİİİİ İSTANBUL. Maar toch gaan we. Kort zinnetje hier "
         "zonder iets. Nog een zin zonder overgang. Daarom dit, ook. En niets meer hier. "
         "ȺȺȺȺȺȺ ȾȾȾȾ: also because. Geen woord van dat soort hier. Tevens klaar.</p>\n\n<p>Wat "
         "İS dit? İk weet het niet, maar het is zo. Dus we gaan door met nog een zin.</p>"},
        // The only transition word sits 60 bytes further on in the lower-cased text, where
        // the text holds blanks between sentences.
        {"longer-lower-case-offsets",
         "<p>" +
             [] {
                 std::string s;
                 // İ takes two bytes in UTF-8 and its full lower case, i with a combining dot,
                 // takes three, so 60 of them give the shift of 60 bytes. Maar toch. is 10 bytes
                 // long and 70 blanks follow it, so an offset that is 60 too far from Maar lands
                 // among the blanks, 50 bytes in.
                 for (int i = 0; i < 60; ++i) s += "İ";
                 return s;
             }() +
             " zin hier. Maar toch." + std::string(70, ' ') +
             "Zin zonder iets hier. Nog een zin zonder iets. Laatste zin zonder iets.</p>"},
        {"pre-and-picture",
         "<pre>code block. with dots.</pre>\n\n<picture>bild hier. en daar</picture>"
         "</p>\n\n<p>Na de afbeelding komt een gewone alinea met tekst.</p>\n\n<h3>Wat is "
         "koffie</h3><p>Wat is koffie precies en waarom drinken we het?</p>"},
        {"repeated-paragraphs",
         "<p>Verse koffiebonen bewaren in een luchtdichte verpakking blijft belangrijk.</p>\n\n"
         "<p>Verse koffiebonen bewaren in een luchtdichte verpakking blijft belangrijk.</p>\n\n"
         "<p>Koffiebonen bewaren luchtdichte verpakking belangrijk, zegt iedereen.</p>\n\n"
         "<p>Iets heel anders over fietsen en wandelen langs rivieren.</p>"},
        {"figures-and-sources",
         "<h2>Cijfers</h2><p>In 2026 kost het €12,50 en in 2025 $ 9.99. Dat is 15 % meer dan "
         "in 2019. Het duurt 3 tot 5 weken of 10 to 12 months, 50 km/u, 2 liter.</p><p>Volgens "
         "het Voedingscentrum en according to the WHO, según la OMS, laut der Stiftung, selon "
         "le CNRS. Moz reports 40% growth; volgens een blog van moz klopt dat. Uit onderzoek "
         "blijkt dat studies show effects.</p><ol><li>1. Stap</li></ol>\n\n<p>SEO, API, HTML, "
         "CSS en JSON, e-mail en follow-up, hands-on. Research indicates a 7.5 gain.</p>"},
        {"heading-echo",
         "<h2>Wat is een elektrische fiets</h2>\n<p>Wat is een elektrische fiets? Een fiets "
         "met een motor.</p>\n\n<h3>Elektrische fiets kopen tips</h3>   <p>Elektrische fiets "
         "kopen doe je met tips. Meer niet.</p>\n\n<h2>Onderhoud</h2><p>  ...  </p><h2>Accu "
         "laden</h2><p>0</p><h2>Lange kop met woorden</h2><p class=x>Lange kop, woorden!</p>"},
        {"pronouns-and-questions",
         "<p>Jij en je vriend, you and your dog: tú, du, vous et votre chat? Wij en we "
         "en u en uw buurman? Our dein tu. Waarom? Hoe? Wat dan?</p>\n\n<p>Hey, dat is "
         "hartstikke gaaf, joh! Btw, fyi, tbh lol. Derhalve voorts gaarne.</p>"},
        {"mixed-scripts",
         "<p>Кофе и чай — это хорошо. 咖啡很好喝。 コーヒー。 Emoji ☕️ "
         "👍🏽 "
         "here. "
         "Árvíztűrő "
         "tükörfúrógép. Ünïcödé wörds.</p>\n\n<p>Ещё один абзац с русскими словами и "
         "точкой.</p>"},
        {"one-long-paragraph", "<p>" +
                                   [&] {
                                       std::string s;
                                       // Forty copies of four sentences put 160 sentences into a
                                       // single paragraph with no break inside.
                                       for (int i = 0; i < 40; ++i) s += sentences;
                                       return s;
                                   }() +
                                   "</p>"},
        {"entities-and-comments",
         "<p>Koffie &amp; thee &nbsp; &lt;b&gt; niet vet.<!-- verborgen. tekst --> Zichtbaar"
         " weer.</p><!----><p>Na<br/>elkaar<img src=x alt=\"foto. hier\">samen.</p>\n\n"
         "<script>var x = 'a. b. c';</script><style>p{color:red}</style>"},
        {"uppercase-markup",
         "<H2>HOOFDLETTERS</H2><P>Tags in hoofdletters tellen ook mee, denk ik.</P><H3>Sub</H3>"
         "<UL><LI>Een</LI></UL><P>Nog een alinea met genoeg woorden erin.</P>"},
        {"marks-only", "...!!!???  .  !  ?"},
    };
    std::string short_paragraphs;
    // The running number makes each paragraph different, while the number modulo 7 makes
    // paragraphs 0, 7, 14 and so on share a word. None has a closing mark, so only the tags and
    // the blank lines part them.
    for (int i = 0; i < 300; ++i)
        short_paragraphs += "<p>kort stuk kenmerk" + std::to_string(i) + " eigenschap" +
                            std::to_string(i % 7) + " zonder einde</p>\n\n";
    // This text comes last, at index 21, and so gets the keyword koffie, an FAQ count of 1, the
    // language nl and a tone.
    texts.push_back({"many-short-paragraphs", short_paragraphs});

    std::vector<CorpusCase> out;
    // The settings cycle with periods 3, 4, 2 and 5, so neighbouring texts meet different
    // combinations without a table of their own. Index 5, for example, gets the keyword ΟΔΟΣ, an
    // FAQ count of 1, the language nl and a tone.
    for (size_t i = 0; i < texts.size(); ++i) {
        CorpusCase c;
        c.name = std::string("awkward/") + texts[i].name;
        c.input.content = texts[i].html;
        c.input.title = "Koffie: ΟΔΟΣ en İstanbul";
        c.input.slug = "koffie-odos-İstanbul";
        // The byte FF cannot occur in valid UTF-8, so the meta title tests broken text outside the
        // article body too.
        c.input.meta_title = "Koffie \xFF kopen";
        c.input.meta_description = "Alles over koffie.";
        c.input.focus_keyword = i % 3 == 0 ? "koffie" : i % 3 == 1 ? "Koffie Bonen Kopen" : "ΟΔΟΣ";
        // The last keyword is a lone lead byte: C3 announces a second byte that never comes, so a
        // reader that trusts it would run past the end of the string.
        c.input.secondary_keywords = {"bonen", "ελληνικά λόγια", "\xC3"};
        c.input.faq_count = i % 4;
        // Even positions bring in el, which the coverage test below expects among the languages.
        c.input.language = i % 2 ? "nl" : "el";
        c.tone = every_descriptor();
        // Positions 4, 9, 14 and 19 run without tone settings, which takes the scorer through its
        // path for an absent tone.
        if (i % 5 == 4) c.tone = std::nullopt;
        out.push_back(std::move(c));
    }
    return out;
}

// Builds the cases in a fixed order, generated articles first and awkward texts last. The stored
// file is compared line by line in this order, so reordering or inserting cases moves the lines
// that follow.
std::vector<CorpusCase> corpus() {
    std::vector<CorpusCase> out;
    // Lengths from a few sentences to a long read; every fourth article plain markup.
    const size_t lengths[] = {60, 250, 700, 1200, 1600, 2200, 3500, 150, 900, 1900, 450, 2600};
    // The seed runs on across the vocabularies instead of starting again: the first gets 1 to 12,
    // the second 13 to 24. Adding a length therefore changes the seeds, and with them the
    // articles, of each later vocabulary.
    uint64_t seed = 1;
    for (const Vocabulary& w : vocabularies()) {
        for (size_t k = 0; k < std::size(lengths); ++k, ++seed) {
            ArticleOptions options;
            options.words = lengths[k];
            options.markup_variety = k % 4 == 3 ? 0 : 1;
            CorpusCase c;
            // The name is enough to rebuild a generated case: the remainder of seed minus 1 by 12
            // is the index into lengths. Seed 14 gives index 1, so 250 words with varied markup;
            // seed 16 gives index 3, so 1200 words with plain markup.
            c.name = w.code + "/" + std::to_string(seed);
            c.input = varied_input(w, seed, options);
            c.tone = varied_tone(w, seed);
            out.push_back(std::move(c));
        }
    }
    for (CorpusCase& c : awkward_cases()) out.push_back(std::move(c));
    return out;
}

// Turns one case into the single line of JSON that is stored for it. The dump must stay free of
// raw line breaks, since the stored file is split at them.
std::string report_line(const CorpusCase& c) {
    // A clock that does not follow the real date keeps checks that look at the year from changing
    // the reports as time passes.
    const ManualClock clock; // 2026
    // The coverage test passes the same 70 and the same kind of clock, so it looks at the very
    // reports that are compared here.
    const QualityReport report = run_quality_checks(c.input, c.tone, 70, clock);
    Json line = Json::object();
    line["name"] = c.name;
    line["checks"] = quality_category_to_json(report.checks);
    line["score"] = report.score;
    line["passed"] = report.passed;
    return json_dump(line);
}

// Built on the source directory given at compile time, so the working directory of the test run
// does not matter and a rewrite lands in the source tree.
const std::filesystem::path k_reports =
    std::filesystem::path(QV_SOURCE_DIR) / "tests" / "quality" / "data" / "varied_reports.jsonl";

TEST(VariedCorpus, EveryReportMatchesTheStoredOneByteForByte) {
    const std::vector<CorpusCase> cases = corpus();
    std::vector<std::string> lines;
    // The lines are made before the switch is read, so writing and comparing go through the same
    // code.
    for (const CorpusCase& c : cases) lines.push_back(report_line(c));

    // Only the first character counts: 1 writes the file, while an unset or empty variable or a 0
    // goes on to the comparison.
    if (const char* write = std::getenv("QV_WRITE_SCORER_REPORTS"); write && *write == '1') {
        std::filesystem::create_directories(k_reports.parent_path());
        // Binary mode here and in the reader below keeps line ends as a single newline on each
        // platform, which a comparison of bytes needs. Opening the file this way also empties it
        // first.
        std::ofstream out(k_reports, std::ios::binary);
        for (const std::string& line : lines) out << line << '\n';
        // The skip leaves the test at this point, so a run that writes the file does not compare
        // it with itself and count as a pass.
        GTEST_SKIP() << "wrote " << lines.size() << " reports to " << k_reports;
    }

    std::ifstream in(k_reports, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << k_reports;
    std::vector<std::string> stored;
    for (std::string line; std::getline(in, line);) stored.push_back(line);
    // Fatal, because the loop below indexes both lists with one counter. A count that differs
    // means cases were added or removed since the file was written.
    ASSERT_EQ(stored.size(), lines.size());
    size_t differing = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The text itself is compared, so a change in number format counts even where the parsed
        // values are equal. Parsing is left for the lines that differ.
        if (stored[i] == lines[i]) continue;
        ++differing;
        // The first differing category names the fault.
        const Json want = Json::parse(stored[i]);
        const Json got = Json::parse(lines[i]);
        // This stays in place when the categories that both reports have are equal. The difference
        // then lies in the score, the passed flag, the name, the number of checks or the way the
        // line is written.
        std::string where = "the total";
        for (size_t k = 0; k < want["checks"].size() && k < got["checks"].size(); ++k)
            if (want["checks"][k] != got["checks"][k]) {
                where = json_dump(want["checks"][k]) + "\n  now: " + json_dump(got["checks"][k]);
                break;
            }
        // Not fatal, so one run lists each differing case and shows how far a change reaches.
        ADD_FAILURE() << cases[i].name << " differs in\n  was: " << where;
    }
    EXPECT_EQ(differing, 0u);
}

// The corpus reaches the branches it is there for: a differential test over inputs that all
// score alike would show little.
TEST(VariedCorpus, CoversTheLanguagesAndTheScoringBranches) {
    std::set<std::string> languages;
    // Collects a label for each branch that at least one case reached; the scores go into sets so
    // that their size counts the distinct values.
    std::set<std::string> seen;
    std::set<double> ai_scores, readability_scores, density_scores;
    for (const CorpusCase& c : corpus()) {
        languages.insert(c.input.language);
        const ManualClock clock;
        const QualityReport r = run_quality_checks(c.input, c.tone, 70, clock);
        // The checks are picked by position, here and below: 0 for AI phrases, 1 for SEO, 3 for
        // readability, 5 for tone and 6 for density. A new order in the scorer's result needs new
        // indices here.
        ai_scores.insert(r.checks[0].score);
        readability_scores.insert(r.checks[3].score);
        density_scores.insert(r.checks[6].score);
        const Json& seo = r.checks[1].details;
        if (seo.contains("error")) seen.insert("seo without keyword");
        if (seo.contains("keyword_density") && seo["keyword_density"].contains("loose_density"))
            seen.insert("loose density");
        if (seo.contains("keyword_in_heading") && seo["keyword_in_heading"].contains("note"))
            seen.insert("heading note");
        const Json& tone = r.checks[5].details;
        if (tone.contains("forbidden_words_found")) seen.insert("forbidden word");
        if (tone.contains("tone_alignment")) seen.insert("tone alignment");
        if (tone.contains("message")) seen.insert("no tone");
        const Json& density = r.checks[6].details;
        // The entry may be present with a count of zero, so its presence alone does not show that
        // the branch found something.
        if (density.contains("heading_echo") && density["heading_echo"]["count"] != 0)
            seen.insert("heading echo");
        if (density.contains("repetitive_paragraphs") &&
            density["repetitive_paragraphs"]["count"] != 0)
            seen.insert("repetition");
        if (density.contains("fluff_patterns") && density["fluff_patterns"]["count"] != 0)
            seen.insert("fluff");
        if (density.contains("error")) seen.insert("too few paragraphs");
        const Json& ai = r.checks[0].details;
        // Read without asking for the key first, so the AI details must hold ai_phrases for each
        // case of the corpus, the empty text included.
        if (!ai["ai_phrases"]["found"].empty()) seen.insert("ai phrase");
        if (ai.contains("paragraph_openers")) seen.insert("openers");
    }
    EXPECT_EQ(languages, (std::set<std::string>{"nl", "en", "de", "fr", "es", "pt", "it", "el"}));
    // Equality works both ways: a branch that the corpus no longer reaches fails, and so does a
    // new label added above but not here.
    EXPECT_EQ(seen, (std::set<std::string>{"seo without keyword", "loose density", "heading note",
                                           "forbidden word", "tone alignment", "no tone",
                                           "heading echo", "repetition", "fluff",
                                           "too few paragraphs", "ai phrase", "openers"}));
    // Scores are compared as exact doubles, so 61.25 and 61.5 count as two. The bound only asks
    // for some spread and leaves room for rule changes.
    EXPECT_GE(ai_scores.size(), 4u);
    EXPECT_GE(readability_scores.size(), 4u);
    EXPECT_GE(density_scores.size(), 4u);
}

// Sentences of a generated article do not repeat: the benches rely on it to keep caches honest.
TEST(VariedArticles, SentencesDoNotRepeatAndTheSameSeedGivesTheSameText) {
    for (const Vocabulary& w : vocabularies()) {
        // A fixed seed makes the 1500 sentences the same in each run, so a repeat can be
        // reproduced.
        SeededRandom r(7);
        SentenceMaker maker(w, r);
        std::set<std::string> made;
        // The insert reports false for a sentence that is already in the set, and each repeat is
        // reported with its language.
        for (int i = 0; i < 1500; ++i) EXPECT_TRUE(made.insert(maker.next()).second) << w.code;
        ArticleOptions options;
        options.words = 2000;
        // The generator must depend on nothing but its arguments, or the stored reports could not
        // be reproduced. The second check guards against a seed that is ignored.
        EXPECT_EQ(varied_article_html(w, 3, options), varied_article_html(w, 3, options));
        EXPECT_NE(varied_article_html(w, 3, options), varied_article_html(w, 4, options));
    }
}

} // namespace
} // namespace qv::testing
