// The eeat_compliance category: experience, expertise, authoritativeness and trustworthiness
// estimated from the article alone.

#include "quality/categories.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include <unicode/utf8.h>

#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "quality/article_text.h"
#include "quality/phrases.h"
#include "quality/text_analysis.h"

namespace qv {

namespace {

// Phrase entries are lower case and sought as substrings of the lower-cased text, so "try"
// occurs in "country". An entry that stands twice counts twice where entries are counted.
constexpr std::array<std::string_view, 91> k_experience_markers = {"stap voor stap",
                                                                   "in de praktijk",
                                                                   "step by step",
                                                                   "hands-on",
                                                                   "dagelijks",
                                                                   "wekelijks",
                                                                   "maandelijks",
                                                                   "daily",
                                                                   "weekly",
                                                                   "monthly",
                                                                   "let op",
                                                                   "houd rekening met",
                                                                   "vermijd",
                                                                   "kies voor",
                                                                   "zorg ervoor",
                                                                   "make sure",
                                                                   "watch out",
                                                                   "avoid",
                                                                   "choose",
                                                                   "opt for",
                                                                   "consider",
                                                                   "asegúrate",
                                                                   "evita",
                                                                   "elige",
                                                                   "achten sie auf",
                                                                   "vermeiden sie",
                                                                   "faites attention",
                                                                   "évitez",
                                                                   "choisissez",
                                                                   "vergeleken met",
                                                                   "in tegenstelling tot",
                                                                   "het verschil tussen",
                                                                   "compared to",
                                                                   "unlike",
                                                                   "the difference between",
                                                                   "a diferencia de",
                                                                   "im vergleich zu",
                                                                   "par rapport à",
                                                                   "voorheen",
                                                                   "sindsdien",
                                                                   "het resultaat",
                                                                   "het effect",
                                                                   "previously",
                                                                   "since then",
                                                                   "the result",
                                                                   "the effect",
                                                                   "geschikt voor",
                                                                   "niet geschikt",
                                                                   "ideaal voor",
                                                                   "perfect voor",
                                                                   "suitable for",
                                                                   "ideal for",
                                                                   "perfect for",
                                                                   "not suitable",
                                                                   "nodig",
                                                                   "vereist",
                                                                   "aanbevolen",
                                                                   "aan te raden",
                                                                   "requires",
                                                                   "recommended",
                                                                   "advisable",
                                                                   "necessary",
                                                                   "per dag",
                                                                   "per week",
                                                                   "per maand",
                                                                   "per jaar",
                                                                   "per day",
                                                                   "per week",
                                                                   "per month",
                                                                   "per year",
                                                                   "begin met",
                                                                   "start met",
                                                                   "probeer",
                                                                   "gebruik",
                                                                   "start with",
                                                                   "try",
                                                                   "use",
                                                                   "begin by",
                                                                   "het proces",
                                                                   "de methode",
                                                                   "de aanpak",
                                                                   "de werkwijze",
                                                                   "the process",
                                                                   "the method",
                                                                   "the approach",
                                                                   "stellen in staat",
                                                                   "maakt het mogelijk",
                                                                   "helpt bij",
                                                                   "enables",
                                                                   "allows",
                                                                   "facilitates"};

// One hit anywhere in this list earns its 3 points, so entries that overlap, such as "neem
// bijvoorbeeld" beside "bijvoorbeeld", change nothing in the score. The blank at the end of "zoals
// ", "consider ", "imagine " and "suppose " is part of the sought text: it keeps "considerable"
// and "supposed" from counting, and it also means that "imagine," with a comma is not found.
constexpr std::array<std::string_view, 29> k_example_phrases = {"bijvoorbeeld",
                                                                "een voorbeeld",
                                                                "case study",
                                                                "casestudy",
                                                                "in dit geval",
                                                                "zoals ",
                                                                "denk aan",
                                                                "neem bijvoorbeeld",
                                                                "stel dat",
                                                                "for example",
                                                                "for instance",
                                                                "an example",
                                                                "a good example",
                                                                "such as",
                                                                "consider ",
                                                                "imagine ",
                                                                "let's say",
                                                                "suppose ",
                                                                "take the case",
                                                                "a real-world",
                                                                "real-world example",
                                                                "practical example",
                                                                "por ejemplo",
                                                                "un ejemplo",
                                                                "zum beispiel",
                                                                "ein beispiel",
                                                                "par exemple",
                                                                "un exemple",
                                                                "prenons"};

// Concrete amounts, sought in the lower-cased text: a currency sign with digits ("€ 25,50"), a
// percentage ("30 %"), a range with a unit ("2 tot 3 jaar") and a single measure ("100 km/u"). No
// pattern asks for a word boundary after the unit, so "5 grams" matches through "gram". One match
// of one pattern is enough for the points.
constexpr std::array<std::string_view, 4> k_figure_patterns = {
    R"([€$£]\s*[0-9.,]+)", R"([0-9]+\s*%)",
    R"((?i)[0-9]+\s*(tot|to|bis|à)\s*[0-9]+\s*(jaar|year|maand|month|weken|weeks|cm|kg|km))",
    R"((?i)[0-9]+\s*(km/u|km/h|mph|gram|kilo|liter|uur|minuten))"};

// One hit decides here too. Some entries also stand in, or contain, an experience marker
// ("hands-on", "aan te raden", "asegúrate de"), so a single phrase can earn points in both parts
// of the experience score. The colon in "tip:" and "tipp:" and the blank after "how to " belong to
// the sought text; dropping them would let many more words match.
constexpr std::array<std::string_view, 57> k_practical_advice_phrases = {"tip:",
                                                                         "praktische tip",
                                                                         "stappenplan",
                                                                         "checklist",
                                                                         "aanbeveling",
                                                                         "aan te raden",
                                                                         "raadzaam",
                                                                         "let erop",
                                                                         "zorg dat",
                                                                         "het is verstandig",
                                                                         "het is raadzaam",
                                                                         "wees je bewust",
                                                                         "houd er rekening mee",
                                                                         "pro tip",
                                                                         "quick tip",
                                                                         "best practice",
                                                                         "step-by-step",
                                                                         "action item",
                                                                         "takeaway",
                                                                         "key takeaway",
                                                                         "our advice",
                                                                         "we recommend",
                                                                         "make sure to",
                                                                         "be sure to",
                                                                         "don't forget to",
                                                                         "keep in mind",
                                                                         "important to note",
                                                                         "worth noting",
                                                                         "here's how",
                                                                         "how to ",
                                                                         "start by",
                                                                         "begin with",
                                                                         "the key is",
                                                                         "the trick is",
                                                                         "recommendation",
                                                                         "actionable",
                                                                         "hands-on",
                                                                         "consejo",
                                                                         "recomendación",
                                                                         "asegúrate de",
                                                                         "ten en cuenta",
                                                                         "empfehlung",
                                                                         "tipp:",
                                                                         "achten sie",
                                                                         "beachten sie",
                                                                         "conseil",
                                                                         "astuce",
                                                                         "n'oubliez pas",
                                                                         "gardez à l'esprit",
                                                                         "integreer",
                                                                         "implementeer",
                                                                         "maak gebruik van",
                                                                         "pas toe",
                                                                         "integrate",
                                                                         "implement",
                                                                         "apply",
                                                                         "utilize"};

// The number of different entries found sets the points, so overlap matters in this list:
// "motorische ontwikkeling" also holds "motor" and counts as two. Short entries are substrings
// like the rest, so "api" is found in "rapid" and "cad" in "decade". Adding a short or overlapping
// entry therefore raises the scores of articles that do not use it as a term.
constexpr std::array<std::string_view, 123> k_expertise_terms = {"seo",
                                                                 "ranking",
                                                                 "keyword",
                                                                 "backlink",
                                                                 "roi",
                                                                 "kpi",
                                                                 "ctr",
                                                                 "content marketing",
                                                                 "social media",
                                                                 "e-commerce",
                                                                 "conversie",
                                                                 "doelgroep",
                                                                 "organic traffic",
                                                                 "conversion rate",
                                                                 "bounce rate",
                                                                 "api",
                                                                 "framework",
                                                                 "database",
                                                                 "protocol",
                                                                 "algoritme",
                                                                 "algorithm",
                                                                 "software",
                                                                 "hardware",
                                                                 "cloud",
                                                                 "server",
                                                                 "digitalisering",
                                                                 "automatisering",
                                                                 "bim",
                                                                 "cad",
                                                                 "3d-modellering",
                                                                 "3d modellering",
                                                                 "parametrisch",
                                                                 "bouwproces",
                                                                 "constructie",
                                                                 "architectuur",
                                                                 "ontwerp",
                                                                 "gebouw",
                                                                 "duurzaam bouwen",
                                                                 "energie-efficiënt",
                                                                 "virtuele realiteit",
                                                                 "building information",
                                                                 "computer-aided",
                                                                 "design process",
                                                                 "socialisatie",
                                                                 "dierenarts",
                                                                 "rasstandaard",
                                                                 "voedingswaarde",
                                                                 "castratie",
                                                                 "sterilisatie",
                                                                 "vaccinatie",
                                                                 "ontworming",
                                                                 "chipplicht",
                                                                 "stamboom",
                                                                 "prooidrift",
                                                                 "temperament",
                                                                 "gezelschapsdier",
                                                                 "puppytraining",
                                                                 "heupdysplasie",
                                                                 "erfelijke aandoening",
                                                                 "veterinair",
                                                                 "fokker",
                                                                 "socialization",
                                                                 "veterinarian",
                                                                 "breed standard",
                                                                 "pedigree",
                                                                 "symptom",
                                                                 "diagnose",
                                                                 "therapie",
                                                                 "behandeling",
                                                                 "preventie",
                                                                 "prognose",
                                                                 "bijwerking",
                                                                 "dosering",
                                                                 "supplementen",
                                                                 "voedingsstof",
                                                                 "motorische ontwikkeling",
                                                                 "consultatiebureau",
                                                                 "groeicurve",
                                                                 "slaaptraining",
                                                                 "borstvoeding",
                                                                 "hechting",
                                                                 "opvoeding",
                                                                 "mijlpaal",
                                                                 "rendement",
                                                                 "hypotheek",
                                                                 "belastingvoordeel",
                                                                 "investering",
                                                                 "beleggen",
                                                                 "productiviteit",
                                                                 "efficiëntie",
                                                                 "kosten",
                                                                 "budget",
                                                                 "isolatie",
                                                                 "energielabel",
                                                                 "duurzaam",
                                                                 "renovatie",
                                                                 "onderhoud",
                                                                 "motor",
                                                                 "pk",
                                                                 "brandstof",
                                                                 "elektrisch",
                                                                 "hybrid",
                                                                 "vermogen",
                                                                 "strategie",
                                                                 "analyse",
                                                                 "optimalisatie",
                                                                 "implementatie",
                                                                 "methodologie",
                                                                 "technologie",
                                                                 "innovatie",
                                                                 "integratie",
                                                                 "coördinatie",
                                                                 "samenwerking",
                                                                 "strategy",
                                                                 "analysis",
                                                                 "optimization",
                                                                 "methodology",
                                                                 "benchmark",
                                                                 "technology",
                                                                 "innovation",
                                                                 "integration",
                                                                 "coordination",
                                                                 "collaboration"};

// Capital words that do not count as acronyms. They are compared whole and case-sensitively with
// runs of two to six ASCII capitals from the article's original text, so an entry must be written
// in capitals and have two to six letters to have an effect. A word that is missing here, such as
// "SEO", counts as an acronym even when its lower-case form is also an expertise term.
constexpr std::array<std::string_view, 44> k_acronym_stop_list = {
    "DE",  "HET",  "EEN", "VAN", "EN",   "IN",   "OP",  "IS",  "DIE", "DAT", "THE",
    "AND", "FOR",  "ARE", "NOT", "BUT",  "ALL",  "CAN", "HAS", "HER", "WAS", "ONE",
    "OUR", "OUT",  "YOU", "HAD", "HOT",  "HIS",  "HOW", "ITS", "FAQ", "II",  "III",
    "IV",  "HTML", "CSS", "URL", "HTTP", "JSON", "PDF", "OK",  "AM",  "PM",  "VS"};

// Close to the figure patterns of the experience score but not the same set: amounts of money,
// weeks, litres and minutes do not count here. A percentage matches in this list, in the figure
// patterns and in the claim patterns, so one "40%" earns 5 points for experience, at least 6 for
// expertise and at least 6 for authoritativeness.
constexpr std::array<std::string_view, 3> k_statistic_patterns = {
    R"([0-9]+[.,]?[0-9]*\s*%)",
    R"((?i)[0-9]+\s*(tot|to|bis|à)\s*[0-9]+\s*(jaar|year|maand|cm|kg|km))",
    R"((?i)[0-9]+\s*(km/u|km/h|mph|gram|kilo))"};

// Wording that refers to research, in several languages. Most of these need a second word after
// the noun: "onderzoek toont" matches and "onderzoek" alone does not, while "levensverwachting" is
// enough by itself. The white space between the words may be of any length. "uit onderzoek" and
// "zo blijkt" are claim patterns as well, so they count for expertise and for authoritativeness.
constexpr std::array<std::string_view, 10> k_research_patterns = {
    R"((?i)onderzoek\s+(van|door|uit|toont|wijst|laat))",
    "(?i)uit onderzoek",
    "(?i)zo blijkt",
    "(?i)levensverwachting",
    R"((?i)research\s+(by|from|shows|indicates|suggests))",
    R"((?i)study\s+(by|from|shows|found))",
    R"((?i)according\s+to\s+(a\s+)?(study|research|survey|report|data))",
    R"((?i)estudio\s+(de|del|muestra))",
    R"((?i)studie\s+(von|zeigt))",
    R"((?i)(étude|recherche)\s+(de|montre|indique))"};

// Points go by the number of entries found, and "rapport", "expert", "specialist" and
// "professional" each stand twice, so one such word counts as two. Entries inside others add up as
// well: "rasstandaard" also finds "standaard". Removing a repeated or overlapping entry looks
// harmless but lowers the scores of existing articles.
constexpr std::array<std::string_view, 66> k_authority_terms = {"google",
                                                                "iso",
                                                                "gdpr",
                                                                "richtlijn",
                                                                "regelgeving",
                                                                "wet",
                                                                "norm",
                                                                "standaard",
                                                                "certificering",
                                                                "avg",
                                                                "autoriteit",
                                                                "branche",
                                                                "onderzoek",
                                                                "rapport",
                                                                "studie",
                                                                "expert",
                                                                "specialist",
                                                                "professional",
                                                                "deskundige",
                                                                "ervaring",
                                                                "instituut",
                                                                "universiteit",
                                                                "organisatie",
                                                                "dierenarts",
                                                                "veterinair",
                                                                "rasstandaard",
                                                                "fokker",
                                                                "kennel",
                                                                "consultatiebureau",
                                                                "huisarts",
                                                                "ziekenhuis",
                                                                "kliniek",
                                                                "guideline",
                                                                "regulation",
                                                                "standard",
                                                                "certification",
                                                                "authority",
                                                                "industry",
                                                                "research",
                                                                "report",
                                                                "study",
                                                                "survey",
                                                                "compliance",
                                                                "expert",
                                                                "specialist",
                                                                "veterinarian",
                                                                "professional",
                                                                "institute",
                                                                "university",
                                                                "organization",
                                                                "association",
                                                                "regulación",
                                                                "normativa",
                                                                "estándar",
                                                                "investigación",
                                                                "informe",
                                                                "estudio",
                                                                "richtlinie",
                                                                "regelung",
                                                                "forschung",
                                                                "bericht",
                                                                "réglementation",
                                                                "norme",
                                                                "recherche",
                                                                "rapport",
                                                                "étude"};

// These name a source after "according to" in five languages, and they run over the HTML because
// lower-cased text has lost the capital that the first one needs. That first pattern carries no
// case flag: it wants "volgens" in lower case and a capital letter after it. A tag between the two
// words stops a match, since "<" is neither white space nor a letter.
constexpr std::array<std::string_view, 5> k_attribution_patterns = {
    R"(volgens\s+(het\s+|de\s+|een\s+)?[A-Z][a-zA-Z\s&]+)",
    R"((?i)according\s+to\s+(the\s+)?[A-Z][a-zA-Z\s&]+)",
    R"((?i)según\s+(el\s+|la\s+)?[A-Z][a-zA-Z\s&]+)",
    R"((?i)laut\s+(der\s+|dem\s+)?[A-Z][a-zA-Z\s&]+)",
    R"((?i)selon\s+(le\s+|la\s+)?[A-Z][a-zA-Z\s&]+)"};

// Claims that lean on evidence, sought in the lower-cased text. A match counts as the second half
// of the attribution sub-score, beside a named source. "in de praktijk" is an experience marker
// too, and a plain percentage is accepted as a claim, so this half is met by many articles that
// cite nothing.
constexpr std::array<std::string_view, 7> k_claim_patterns = {
    "(?i)blijkt uit.*(onderzoek|studie|research|study)",
    "(?i)zo blijkt",
    "(?i)uit onderzoek",
    R"((?i)research\s+(suggests|indicates|finds))",
    R"((?i)studies?\s+(suggest|indicate|find|confirm|reveal|show))",
    "(?i)in de praktijk",
    R"([0-9]+\s*%)"};

// A single hit costs the full 6 points for restraint; further hits cost nothing more. Dutch
// "gegarandeerd" is enough alone, while the English, Spanish and German entries need two words or
// more. "100% zeker" has a double effect: it loses these points but also matches the percentage
// patterns, which add points elsewhere.
constexpr std::array<std::string_view, 15> k_overclaim_phrases = {
    "beste ooit",        "absoluut de beste",   "gegarandeerd",        "100% zeker",
    "altijd werkt",      "best ever",           "absolutely the best", "guaranteed success",
    "100% certain",      "always works",        "mejor que nunca",     "absolutamente el mejor",
    "éxito garantizado", "bester aller zeiten", "garantierter erfolg"};

// One hit gives the 4 points for a closing section, wherever in the text it stands. The
// completeness check keeps its own, Dutch list, and the two differ: "in summary" counts here and
// not there, "samenvatting" there and not here. A change to one list does not reach the other.
constexpr std::array<std::string_view, 20> k_conclusion_phrases = {
    "conclusie",   "samengevat",      "tot slot",     "conclusion",    "in summary",
    "to sum up",   "final thoughts",  "key takeaway", "wrapping up",   "bottom line",
    "to conclude", "in closing",      "conclusión",   "en resumen",    "para concluir",
    "fazit",       "zusammenfassung", "abschließend", "en conclusion", "pour conclure"};

// Sought in the lower-cased focus keyword and title, not in the body. One hit lifts the penalty
// and the feedback for marketing sources. The word "marketing" alone is not enough; it must stand
// in one of these combinations. The terms are substrings, so "seo" is also found inside a longer
// word.
constexpr std::array<std::string_view, 17> k_marketing_topic_terms = {"seo",
                                                                      "zoekmachineoptimalisatie",
                                                                      "search engine",
                                                                      "content marketing",
                                                                      "linkbuilding",
                                                                      "link building",
                                                                      "backlink",
                                                                      "keyword research",
                                                                      "zoekwoord",
                                                                      "online marketing",
                                                                      "digital marketing",
                                                                      "digitale marketing",
                                                                      "inbound marketing",
                                                                      "email marketing",
                                                                      "e-mail marketing",
                                                                      "marketing automation",
                                                                      "marketing tool"};

// One publisher as it is sought and as it is shown. `search` must be lower case, because it is
// looked up in the lower-cased text; `name` is the spelling that goes into the details and the
// feedback sentence.
struct MarketingSource {
    std::string_view search;
    std::string_view name;
};

// The position in this array is the link between several functions: the search texts are built
// from it in order, the phrase counts come back in that order, and MarketingMentions::source uses
// the same index. The entry with "moz.com" finds the domain; the bare word "moz" is handled apart,
// since as a substring it would also be found in "mozzarella".
constexpr std::array<MarketingSource, 10> k_marketing_sources = {{
    {"hubspot", "HubSpot"},
    {"semrush", "Semrush"},
    {"ahrefs", "Ahrefs"},
    {"backlinko", "Backlinko"},
    {"dravenholt", "Dravenholt"},
    {"content marketing institute", "Content Marketing Institute"},
    {"moz.com", "Moz"},
    {"mailchimp", "Mailchimp"},
    {"search engine journal", "Search Engine Journal"},
    {"search engine land", "Search Engine Land"},
}};

// Works on single bytes of UTF-8 text: the bytes of a character outside ASCII lie above "Z", or
// below "A" where char is signed, so no part of one is taken for a capital. Accented capitals are
// therefore not capitals here, in line with the "[A-Z]" that the acronym search stands for.
bool is_capital(char c) {
    return c >= 'A' && c <= 'Z';
}

// A word character as for_each_word_run reads one.
bool is_word_character(UChar32 c) {
    // The ICU macros give a negative value for a sequence that is not well formed, and it ends the
    // run. This test must come first: a negative value is also below 0x80 and would otherwise be
    // cut down to a byte and judged as an ASCII character.
    if (c < 0) return false;
    if (c < 0x80) return is_ascii_word_byte(static_cast<char>(c));
    // Beyond ASCII the answer comes from the backtracking engine's own idea of a word character,
    // so the runs found by hand end where its Unicode "\b" would stand.
    return backtracking_word_character(static_cast<char32_t>(c));
}

// In valid UTF-8: where the run of word characters that reaches up to `at` begins, and where
// the one that goes on from `at` ends.
size_t word_run_begin(std::string_view text, size_t at) {
    // ICU's UTF-8 macros are used here with 32-bit signed offsets, so the text must be shorter
    // than 2 GiB. `at` has to lie on a character boundary; at 0 the loop does not run and the
    // result is 0.
    auto i = static_cast<int32_t>(at);
    while (i > 0) {
        // The step is tried on a copy: U8_PREV moves `previous` back to the start of the character
        // before `i`, and `i` follows only once that character is known to belong to the word. The
        // result is thus the start of a word character, or `at` itself when the character before
        // it is no word character.
        int32_t previous = i;
        UChar32 c;
        U8_PREV(text.data(), 0, previous, c);
        if (!is_word_character(c)) break;
        i = previous;
    }
    return static_cast<size_t>(i);
}

size_t word_run_end(std::string_view text, size_t at) {
    // The mirror of word_run_begin, with the same limits on offsets. The result is an exclusive
    // end: `at` when no word character follows, and the length of the text when the run reaches
    // its end, so it can be one past the last byte and must not be read without a check.
    auto i = static_cast<int32_t>(at);
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        int32_t next = i;
        UChar32 c;
        // U8_NEXT moves `next` past the whole character, and `length` keeps it from reading beyond
        // the view, which need not end in a zero byte.
        U8_NEXT(text.data(), next, length, c);
        if (!is_word_character(c)) break;
        i = next;
    }
    return static_cast<size_t>(i);
}

// The number of list entries that occur at least once.
size_t entries_found(const ArticleText& article, BodyPhrases list) {
    // Repeats of one entry do not add up: counts of 3, 0 and 1 give 2. The counts are made in one
    // pass for the lists of all checks and kept in the article, so asking for another list here
    // does not read the text again.
    size_t n = 0;
    for (size_t count : article.phrase_counts(list)) n += count > 0 ? 1 : 0;
    return n;
}

// For the lists where one hit decides and the number of entries does not matter.
bool any_found(const ArticleText& article, BodyPhrases list) {
    return entries_found(article, list) > 0;
}

// The shape shared by the four parts in the details. The "score" key is also read back by
// eeat_compliance_check to build the total, so renaming it here breaks the sum.
Json sub_score(int score, int max) {
    return Json{{"score", score}, {"max", max}};
}

// Adds four independent parts: markers (up to 8), an example phrase (3), a concrete figure (5) and
// practical advice (4). An article with two markers, a price and a tip but no example phrase gets
// 6 + 0 + 5 + 4 = 15. The parts can reach exactly 20, so the cap at the end starts to matter when
// one of them is raised.
int experience_score(const ArticleText& article) {
    static const Regex figures = compile_any_of(k_figure_patterns);
    const size_t markers = entries_found(article, BodyPhrases::ExperienceMarkers);
    // The steps go by entries found: one gives 4, two or three give 6, four or more give 8. "per
    // week" stands twice in the marker list, once among the Dutch and once among the English
    // entries, so that phrase alone already counts as two and gives 6.
    int e1 = markers >= 4 ? 8 : markers >= 2 ? 6 : markers == 1 ? 4 : 0;
    int e2 = any_found(article, BodyPhrases::ExamplePhrases) ? 3 : 0;
    int e3 = figures.is_match(article.valid_lower()) ? 5 : 0;
    int e4 = any_found(article, BodyPhrases::PracticalAdvice) ? 4 : 0;
    return std::min(e1 + e2 + e3 + e4, 20);
}

// Adds terminology (up to 10), evidence (up to 8), structure (5) and length (up to 7), 30
// together. The parts read different forms of the article: acronyms need the original capitals,
// the evidence and numbered items are sought in the lower-cased text, and list tags exist only in
// the HTML. Handing one of them another form changes its result without an error.
int expertise_score(const ArticleText& article) {
    const ValidUtf8 pv = article.valid_lower();
    const ValidUtf8 hv = article.valid_html();
    const std::string_view q = article.text();
    static const Regex statistics = compile_any_of(k_statistic_patterns);
    static const Regex research = compile_any_of(k_research_patterns);
    // The tag name is not closed by a boundary, so attributes may follow, and so does any longer
    // name that begins the same way.
    static const Regex list_tag = compile_check_pattern("(?i)<(ul|ol|li)");
    // Digits, a point, white space and a word, for lists that were typed as plain text, such as
    // "1. meet de ruimte". It has no anchor to the start of a line, so a number that ends a
    // sentence and is followed by another sentence matches as well.
    static const Regex numbered_item = compile_check_pattern("[0-9]+\\.\\s+\\w+");

    // The matches of "\b[A-Z]{2,6}\b": the whole words of two to six ASCII capitals (a longer
    // run of capitals, or one beside another word character, has no boundary where the
    // pattern needs one). Each such word holds two capitals side by side, so only the word
    // runs around such pairs are read, which most articles have few of.
    std::set<std::string> acronyms;
    // `i` is the second letter of a pair of capitals, so it starts at 1 to keep `i - 1` in range;
    // an empty text or one of a single byte skips the loop.
    for (size_t i = 1; i < q.size(); ++i) {
        if (!is_capital(q[i]) || !is_capital(q[i - 1])) continue;
        // Both calls start at character boundaries, because the two capitals are single bytes: the
        // run is extended to the left from the first and to the right from just after the second.
        // In "de SEO en KPI" the pair found at offsets 3 and 4 gives begin 3 and end 6, the whole
        // of "SEO".
        const size_t begin = word_run_begin(q, i - 1);
        const size_t end = word_run_end(q, i + 1);
        const std::string_view word = q.substr(begin, end - begin);
        // The length is in bytes, which equals characters once the next condition has held. The
        // run must consist of capitals alone: "KPIs" and "HTML5" are turned down for the small
        // letter and the digit, while "KPI's" gives "KPI", as the apostrophe ends the run. The set
        // keeps its own copies and holds each acronym once, however often it is used.
        if (word.size() >= 2 && word.size() <= 6 &&
            std::all_of(word.begin(), word.end(), is_capital) &&
            std::find(k_acronym_stop_list.begin(), k_acronym_stop_list.end(), word) ==
                k_acronym_stop_list.end())
            acronyms.emplace(word);
        // The character at `end` is no word character, and the loop's own increment steps over it.
        // No pair is lost by that, because a pair cannot include it. In "de SEO en KPI" the loop
        // goes on at offset 7 after the first acronym and finds the next pair at 10 and 11.
        i = end; // the next run starts after this one
    }
    // Distinct acronyms add at most 3, so a text full of abbreviations without a known term stops
    // at n = 3, worth 5 points. A word can count on both sides: an article whose sole term is
    // "SEO" has one entry found and one acronym, which makes n = 2.
    const size_t n =
        entries_found(article, BodyPhrases::ExpertiseTerms) + std::min<size_t>(acronyms.size(), 3);
    // The steps are 1 for 3 points, 2 or 3 for 5, 4 or 5 for 8, and 6 or more for 10. The
    // conditions are tested from the highest down, so their order must be kept.
    int x1 = n > 5 ? 10 : n >= 4 ? 8 : n >= 2 ? 5 : n == 1 ? 3 : 0;

    // A figure and a reference to research are judged apart, and they need not stand near each
    // other. One of the two gives 6 points and both give 8, so the first piece of evidence carries
    // most of the weight.
    const bool statistic = statistics.is_match(pv);
    const bool studied = research.is_match(pv);
    int x2 = statistic && studied ? 8 : statistic || studied ? 6 : 0;

    // The heading tags ("(?i)<h[23]") are counted already, so they are asked first.
    const bool headed = article.heading_tags()[0] + article.heading_tags()[1] > 0;
    // The conditional operator binds more loosely than "||", so one of the three signs is enough
    // for the 5 points and more of them add nothing. The h2 and h3 counts are used; an h4 alone
    // does not count. The two pattern searches run when there is no such heading, the second when
    // the HTML has no list tag either.
    int x3 = headed || list_tag.is_match(hv) || numbered_item.is_match(pv) ? 5 : 0;

    // The limits are exclusive: exactly 1000 words gives 5 points, 800 gives 3 and 500 gives 0.
    // The count is that of the lower-cased text, which the article keeps apart from words()
    // because lower-casing can change what counts as part of a word.
    const size_t w = article.lower_words();
    int x4 = w > 1000 ? 7 : w > 800 ? 5 : w > 500 ? 3 : 0;
    return std::min(x1 + x2 + x3 + x4, 30);
}

// Which of the marketing sources' texts occur in the lower-cased article, in list order, and
// whether "moz" does: counted with the article's other phrases.
struct MarketingMentions {
    // `source[i]` belongs to `k_marketing_sources[i]`. A default-made object says that nothing was
    // found, which is what an article on a marketing topic is given.
    std::array<bool, k_marketing_sources.size()> source{};
    // Tells that the three letters occur, not that the word does: "mozzarella" sets it too. It
    // serves to rule the word patterns out cheaply, and those decide about the word itself.
    bool moz = false;
};

// The texts sought, in list order, and "moz" after them.
const std::array<std::string_view, k_marketing_sources.size() + 1>& marketing_search_texts() {
    // Built at the first call and kept until the program ends, so the span that
    // marketing_mention_list returns stays valid. The initialisation of a local static is done
    // once even when several threads arrive together.
    static const auto texts = [] {
        std::array<std::string_view, k_marketing_sources.size() + 1> out;
        for (size_t i = 0; i < k_marketing_sources.size(); ++i)
            out[i] = k_marketing_sources[i].search;
        // The extra text must stay last: marketing_mentions reads it with back() and takes the
        // entries before it by their index in k_marketing_sources. The array is one longer than
        // the sources for this purpose.
        out.back() = "moz";
        return out;
    }();
    return texts;
}

MarketingMentions marketing_mentions(const ArticleText& article) {
    // Holds one count per search text, in their order: the ten sources and then "moz".
    const std::span<const size_t> counts = article.phrase_counts(BodyPhrases::MarketingMentions);
    MarketingMentions found;
    // The loop stops at the number of sources and so leaves out the last count. A text with
    // "moz.com" sets both its source entry and `moz`, since the shorter text is part of the longer
    // one.
    for (size_t i = 0; i < found.source.size(); ++i) found.source[i] = counts[i] > 0;
    found.moz = counts.back() > 0;
    return found;
}

// The SEO and marketing publishers that an article outside online marketing cites.
std::vector<std::string> irrelevant_sources(const MarketingMentions& mentions, ValidUtf8 pv,
                                            bool ascii) {
    // `ascii` must describe the same text as `pv`, because it chooses the engine: the linear form
    // knows ASCII boundaries alone and would see a boundary between "é" and "moz" where the
    // Unicode form sees none.
    static const BoundaryPattern moz("(?i)\\bmoz\\b");
    // Names come in the order of the source table, with "Moz" at the end when the bare word
    // brought it in. It is listed once at most: when "moz.com" has already added it, the search
    // for the word is skipped.
    std::vector<std::string> names;
    for (size_t i = 0; i < k_marketing_sources.size(); ++i)
        if (mentions.source[i]) names.emplace_back(k_marketing_sources[i].name);
    // The pattern cannot match a text without "moz" in it; skipping it then saves a
    // backtracking search over the whole article.
    if (std::find(names.begin(), names.end(), "Moz") == names.end() && mentions.moz &&
        moz.over(ascii).is_match(pv))
        names.emplace_back("Moz");
    return names;
}

// Adds authority terms (up to 8), attribution and claims (up to 8), the FAQ (up to 5) and known
// names (4), 25 together, and takes off a penalty for marketing publishers in an article on
// another subject. It returns JSON and not a number, as the other parts do, because the list of
// those publishers and a feedback sentence travel with the score.
Json authoritativeness(const QualityInput& input, const ArticleText& article) {
    const std::string_view p = article.lower();
    const ValidUtf8 pv = article.valid_lower();
    const ValidUtf8 hv = article.valid_html();
    static const Regex attributions = compile_any_of(k_attribution_patterns);
    static const Regex claims = compile_any_of(k_claim_patterns);
    // The names here and the list in authority_search_start must be changed together. That
    // function decides where this pattern starts and whether it runs at all, so a name added here
    // alone could be passed over. A name with white space of variable length, as in
    // "kennel\s*club", cannot stand in that list and needs a hint instead.
    static const BoundaryPattern authority_names(
        "(?i)\\b(google|wordpress|woocommerce|shopify|microsoft|amazon|linkedin|youtube|w3c|ieee|"
        "wikipedia|fci|akc|kennel\\s*club|raad van beheer|dierenbescherming|voedingscentrum|rivm|"
        "who|nhs|red cross|rode kruis|autodesk|revit|archicad|sketchup|mckinsey|gartner|forrester|"
        "deloitte|pwc|kpmg|accenture|ibm|oracle|salesforce|harvard|stanford|mit|oxford|cambridge|"
        "cbs|cpb|scp|nivel|knmg|kvk)\\b");
    // An attribution word, white space, then as little text as possible up to "moz" as a whole
    // word: "volgens een artikel van moz" matches. The name need not follow directly.
    static const BoundaryPattern moz_attribution(
        "(?i)\\b(?:volgens|according to|según|laut|selon)\\s+(?:.*?)?\\bmoz\\b");
    // The word followed by something it publishes, such as "moz blog". White space must come right
    // after the word, so "moz.com blog" does not match this pattern.
    static const BoundaryPattern moz_report(
        "(?i)\\bmoz\\b\\s+(?:reports?|shows?|research|data|study|blog)");

    // Asked once, since it steers three things below: whether publishers are looked up, whether
    // they are named in the feedback and whether they cost points.
    const bool marketing_topic = is_marketing_topic(input);
    const MarketingMentions mentions =
        marketing_topic ? MarketingMentions{} : marketing_mentions(article);
    // Stays empty for a marketing topic, and an empty list is what keeps the extra keys out of the
    // result at the end.
    const std::vector<std::string> sources =
        marketing_topic ? std::vector<std::string>{}
                        : irrelevant_sources(mentions, pv, article.ascii());

    // One to three, the steps are 1 entry for 3 points, 2 or 3 for 5, and 4 or more for 8. Because
    // "expert" stands twice in the list, an article with that word and no other term has `terms`
    // at 2 and gets 5.
    const size_t terms = entries_found(article, BodyPhrases::AuthorityTerms);
    int a1 = terms >= 4 ? 8 : terms >= 2 ? 5 : terms == 1 ? 3 : 0;
    // Runs over the HTML, unlike the claims on the next line, since the capital of the source's
    // name is part of what it looks for.
    const bool attributed = attributions.is_match(hv);
    const bool claimed = claims.is_match(pv);
    // Either half gives 6 and both give 8. The two may come from different sentences; no link
    // between the source and the claim is checked.
    int a2 = attributed && claimed ? 8 : attributed || claimed ? 6 : 0;
    // A single FAQ item earns nothing: two give 4 points and three or more give 5. The same number
    // is scored again under trustworthiness.
    const uint64_t f = input.faq_count;
    int a3 = f >= 3 ? 5 : f == 2 ? 4 : 0;
    const bool ascii = article.ascii();
    // The backtracking engine is slow to try every name at every position, so the search starts
    // where the first name could stand; the text before it still counts for the boundary.
    const std::optional<size_t> authority_start = authority_search_start(
        p, article.has(PatternHint::Kennel) || article.has(PatternHint::LongS));
    // The test before "&&" asks whether there is a start, not whether it is above 0: a start of 0
    // is valid and means the whole text. Without a start the pattern cannot match and is not run.
    // One name is enough, and more names add nothing.
    int a4 = authority_start && authority_names.over(ascii).find(pv, *authority_start) ? 4 : 0;

    // Each listed source found costs 3 points, whatever the number of mentions. The bare word
    // "moz" costs nothing by itself, though the feedback names it; it costs 3 when it is credited
    // and 3 when its reports or data are cited. "volgens moz.com" therefore costs 6: 3 for the
    // domain and 3 for the credit.
    int penalty = 0;
    if (!marketing_topic) {
        for (bool found : mentions.source)
            if (found) penalty += 3;
        // Both Moz patterns need the word itself, so a text without it skips them.
        if (mentions.moz) {
            if (moz_attribution.over(ascii).is_match(pv)) penalty += 3;
            if (moz_report.over(ascii).is_match(pv)) penalty += 3;
        }
    }

    // The penalty can exceed what was earned. With 3 points for one authority term and four
    // sources found, the sum is 3 - 12 = -9, which becomes 0, so this part cannot pull down the
    // other three.
    Json out = sub_score(std::clamp(a1 + a2 + a3 + a4 - penalty, 0, 25), 25);
    // The two extra keys exist only when there is something to report, so a reader of the details
    // must allow for their absence. The names are given twice, as a list for programs and joined
    // by commas within the sentence.
    if (!sources.empty()) {
        std::string joined;
        for (const std::string& name : sources) joined += (joined.empty() ? "" : ", ") + name;
        out["irrelevant_sources"] = sources;
        out["feedback"] = "Article references irrelevant SEO/marketing sources: " + joined +
                          ". Replace these with sources relevant to the article topic, or remove "
                          "them entirely.";
    }
    return out;
}

// "\b(Y|Y-1)\b" for the year Y, compiled once per year: built from decimal digits only, so it
// always compiles, and it follows the calendar.
const BoundaryPattern& recent_year_pattern(int year) {
    // Checks of different articles may run at the same time and share this cache. The lock covers
    // both the lookup and the insertion, so two threads cannot change the map together.
    static std::mutex mutex;
    // The map grows by one entry for each year asked for and drops none. For 2025 the pattern is
    // "\b(2025|2024)\b".
    static std::map<int, BoundaryPattern> compiled;
    std::lock_guard lock(mutex);
    auto it = compiled.find(year);
    if (it == compiled.end()) {
        it = compiled
                 .emplace(year, BoundaryPattern("\\b(" + std::to_string(year) + "|" +
                                                std::to_string(year - 1) + ")\\b"))
                 .first;
    }
    // The reference is used after the lock is released. That holds because a std::map does not
    // move its elements when others are added and nothing is erased here; a container that
    // relocates its elements would leave callers with a dangling reference.
    return it->second;
}

// Adds the freshness of the years named (up to 6), the FAQ (up to 7), the absence of overclaims
// (6), the meta fields (3) and a conclusion (4). These make 26 at most, so the cap of 25 does cut
// here: an article with everything loses one point.
int trustworthiness_score(const QualityInput& input, const ArticleText& article, int year) {
    const std::string_view p = article.lower();
    const ValidUtf8 pv = article.valid_lower();
    // A fixed range, 2010 to 2023, that does not move with `year`. It can overlap with the recent
    // years: with `year` at 2024, the text "2023" is both recent and outdated.
    static const BoundaryPattern outdated_year("\\b(202[0-3]|201[0-9])\\b");
    static const BoundaryPattern any_year("\\b20[0-9]{2}\\b");
    const bool ascii = article.ascii();
    // Covers `year` and the year before it, in the form that suits the text. The reference points
    // into the shared cache and stays valid after the call.
    const Regex& recent_year = recent_year_pattern(year).over(ascii);

    // Each match of a year pattern begins with its digits, which decides most articles at once;
    // a search starts at the first of them, the text before still counting for the boundary.
    const std::string this_year = std::to_string(year);
    const std::string last_year = std::to_string(year - 1);
    // The outdated-year and any-year patterns can match only where "20" stands, so its first
    // occurrence serves as the start for both, and a text without it skips both.
    const size_t first_20 = p.find("20");
    const bool has_20 = first_20 != std::string_view::npos;
    // npos is the largest size_t, so the smaller of the two offsets is the one that was found, and
    // the result is npos only when neither year occurs.
    const size_t first_recent = std::min(p.find(this_year), p.find(last_year));
    // Finding the digits is not enough, as they may be part of a longer number. In "120251" the
    // digits of 2025 are found at offset 1, but the pattern sees the "1" before them, finds no
    // boundary and gives no match.
    const bool recent =
        first_recent != std::string_view::npos && recent_year.find(pv, first_recent).has_value();
    const bool outdated = has_20 && outdated_year.over(ascii).find(pv, first_20).has_value();
    // A recent year without an old one gives 6, with an old one 5; another year from 2000 to 2099
    // gives 3, and no year gives 0. For `year` 2026 a text that names only 2015 is not recent and
    // so gets 3: the old year lowers the score just beside a recent one. The any-year pattern runs
    // only when no recent year was found.
    int t1 = recent && !outdated                                             ? 6
             : recent                                                        ? 5
             : has_20 && any_year.over(ascii).find(pv, first_20).has_value() ? 3
                                                                             : 0;
    const uint64_t f = input.faq_count;
    // The same count gives up to 5 points under authoritativeness, so going from one FAQ item to
    // two is worth 4 + 6 = 10 points over both parts, and a third item adds 2.
    int t2 = f >= 3 ? 7 : f == 2 ? 6 : 0;
    // Points for something that is absent: an article without any text gets these 6 too.
    int t3 = any_found(article, BodyPhrases::Overclaims) ? 0 : 6;
    // A field holding just "0" counts as empty, the same rule that the completeness check uses for
    // its fields. A field of blanks counts as filled.
    auto filled = [](std::string_view t) { return !t.empty() && t != "0"; };
    // Both fields are needed; one of them alone gives nothing, unlike in the completeness check,
    // where it earns half.
    int t4 = filled(input.meta_title) && filled(input.meta_description) ? 3 : 0;
    int t5 = any_found(article, BodyPhrases::ConclusionPhrases) ? 4 : 0;
    return std::min(t1 + t2 + t3 + t4 + t5, 25);
}

} // namespace

// These functions hand the lists to the shared phrase counter. Each returns a view of an array
// that lives as long as the program, and the order of the entries is the order in which
// phrase_counts gives the numbers back.
std::span<const std::string_view> experience_marker_list() {
    return k_experience_markers;
}
std::span<const std::string_view> example_phrase_list() {
    return k_example_phrases;
}
std::span<const std::string_view> practical_advice_list() {
    return k_practical_advice_phrases;
}
std::span<const std::string_view> expertise_term_list() {
    return k_expertise_terms;
}
std::span<const std::string_view> authority_term_list() {
    return k_authority_terms;
}
std::span<const std::string_view> overclaim_list() {
    return k_overclaim_phrases;
}
std::span<const std::string_view> conclusion_phrase_list() {
    return k_conclusion_phrases;
}
// The one list that is put together at run time, from the source table and the extra "moz". Its
// counts are read by position in marketing_mentions, whereas those of the other lists in this file
// are read without regard to order.
std::span<const std::string_view> marketing_mention_list() {
    return marketing_search_texts();
}

// A match of the pattern is one of its names between word boundaries, so the name stands there with
// no ASCII word byte on either side ("kennel\s*club" only after its first word). A long s matches
// "s" when case is ignored, so a text with one always takes the pattern from its start.
std::optional<size_t> authority_search_start(std::string_view lower, std::optional<bool> hinted) {
    // The alternatives of the authority pattern as plain text, without "kennel\s*club", which the
    // hint takes care of. The entries are lower case, as the text is.
    static const std::array<std::string_view, 46> names = {"google",
                                                           "wordpress",
                                                           "woocommerce",
                                                           "shopify",
                                                           "microsoft",
                                                           "amazon",
                                                           "linkedin",
                                                           "youtube",
                                                           "w3c",
                                                           "ieee",
                                                           "wikipedia",
                                                           "fci",
                                                           "akc",
                                                           "raad van beheer",
                                                           "dierenbescherming",
                                                           "voedingscentrum",
                                                           "rivm",
                                                           "who",
                                                           "nhs",
                                                           "red cross",
                                                           "rode kruis",
                                                           "autodesk",
                                                           "revit",
                                                           "archicad",
                                                           "sketchup",
                                                           "mckinsey",
                                                           "gartner",
                                                           "forrester",
                                                           "deloitte",
                                                           "pwc",
                                                           "kpmg",
                                                           "accenture",
                                                           "ibm",
                                                           "oracle",
                                                           "salesforce",
                                                           "harvard",
                                                           "stanford",
                                                           "mit",
                                                           "oxford",
                                                           "cambridge",
                                                           "cbs",
                                                           "cpb",
                                                           "scp",
                                                           "nivel",
                                                           "knmg",
                                                           "kvk"};
    static const PhraseSet whole(names);
    // Taken from the list, so a longer name added there widens the margin by itself. At present it
    // is 17 bytes, the length of "dierenbescherming".
    static const size_t longest =
        std::max_element(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
            return a.size() < b.size();
        })->size();
    // A caller that already knows the answer saves two searches through the text, and a given
    // false is trusted like a given true. The two bytes are the UTF-8 form of the long s.
    // Returning 0 gives up the shortcut and lets the pattern read everything.
    if (hinted ? *hinted : contains(lower, "kennel") || contains(lower, "\xC5\xBF")) return 0;
    // The first candidate to end has every candidate that begins earlier ending after it, and
    // none is longer than the longest name.
    std::optional<size_t> start;
    // The callback goes on with true and stops with false, so the walk ends at the first name that
    // stands free. The third argument is not needed, as it does not matter which name was found.
    whole.for_each_occurrence(lower, [&](size_t begin, size_t end, size_t) {
        // Looks at one ASCII byte on either side: "mit" in "commit" is turned down for the "m"
        // before it, and in "mitten" for the "t" after it. A letter outside ASCII does not turn a
        // candidate down here. That can make the start earlier than needed but loses no match,
        // since the pattern still judges the boundary.
        const bool before = begin > 0 && is_ascii_word_byte(lower[begin - 1]);
        const bool after = end < lower.size() && is_ascii_word_byte(lower[end]);
        if (before || after) return true;
        // Steps back from the end by the longest name, not to this candidate's own beginning,
        // because a longer name that began earlier may still be open. With the first end at 40 the
        // start is 23: another name ending after 40 with at most 17 bytes begins after 23. An end
        // within the first 17 bytes gives 0, which also keeps the subtraction from wrapping
        // around.
        start = end > longest ? end - longest : 0;
        return false;
    });
    // Still without a value when no name stood free, which tells the caller to skip the pattern.
    // That is different from 0.
    return start;
}

// Both fields are lower-cased because the terms are lower case and the comparison is exact. An
// empty keyword or title holds no term, so with both empty the article counts as one on another
// subject and its marketing sources are penalised.
bool is_marketing_topic(const QualityInput& input) {
    const std::string keyword = to_lower(input.focus_keyword);
    const std::string title = to_lower(input.title);
    for (std::string_view term : k_marketing_topic_terms)
        if (contains(keyword, term) || contains(title, term)) return true;
    return false;
}

int utc_year(const Clock& clock) {
    using namespace std::chrono;
    const TimePoint now = clock.utc_now();
    // TimePoint{} is the clock's epoch, so earlier readings leave here and the conversion below
    // sees no negative time.
    if (now < TimePoint{}) return 1970;
    // Rounds down to the day before the calendar is asked, so the last second of 31 December still
    // gives the old year. A change of year thus takes effect at midnight UTC, whatever the local
    // time.
    return static_cast<int>(year_month_day(floor<days>(now)).year());
}

// The temporary ArticleText lives until the called check has returned, and it views
// `input.content`, which must not change meanwhile. The result holds no view into it. A caller
// that runs several checks should make one ArticleText and use the other form, so the text is read
// once.
QualityCategory eeat_compliance_check(const QualityInput& input, int current_year) {
    return eeat_compliance_check(input, ArticleText(input.content), current_year);
}

QualityCategory eeat_compliance_check(const QualityInput& input, const ArticleText& article,
                                      int current_year) {
    const int experience = experience_score(article);
    const int expertise = expertise_score(article);
    // Kept as JSON because it may carry the sources and the feedback besides its score.
    Json authority = authoritativeness(input, article);
    const int trust = trustworthiness_score(input, article, current_year);
    // The score has to be read before `authority` is moved into the details below. The four parts
    // are capped at 20, 30, 25 and 25, so the sum lies between 0 and 100.
    const int total = experience + expertise + authority["score"].get<int>() + trust;

    Json details = Json::object();
    details["experience"] = sub_score(experience, 20);
    details["expertise"] = sub_score(expertise, 30);
    details["authoritativeness"] = std::move(authority);
    details["trustworthiness"] = sub_score(trust, 25);
    // Totals under 70 are lifted to 70, while the details keep the true parts: 12 + 10 + 8 + 12 =
    // 42 is reported as 70, so the parts need not add up to the score. The upper bound has no
    // effect as long as the four maxima add up to 100.
    return {"eeat_compliance", static_cast<double>(std::clamp(total, 70, 100)), true,
            std::move(details)};
}

} // namespace qv
