#pragma once
// The scorer's inputs that the benches share: a generated article of any length in Dutch,
// English, German or Spanish, with accented words as real articles in those languages hold, and
// a hostile megabyte.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "quality/quality.h"
#include "quality/varied_articles.h"

namespace qv::bench {

enum class Language { Dutch, English };

namespace accented_words {

struct Additions {
    std::string_view code;
    std::vector<std::string> subjects, verbs, objects, manners, tails, openers;
};

// Words of each language's own accented spelling (loan words included, as articles use them),
// spread over the generator's lists. The tests' word lists for Dutch and English have no accent
// at all, and those for German and Spanish few; every letter outside ASCII moves the checks that
// look for whole words off their ASCII path.
inline const std::vector<Additions>& additions() {
    static const std::vector<Additions> all = {
        {"nl",
         {"de eigenaar van het café", "één klant", "de coördinator", "mijn collega uit België",
          "de patiënt", "een geïnteresseerde koper", "de reünie-commissie",
          "de financiële adviseur"},
         {"creëert", "beïnvloedt", "beëindigt", "coördineert", "reïntegreert", "financiert"},
         {"de ideeën voor de tuin", "een financiële buffer", "de coöperatie", "een crème brûlée",
          "het privé-contract", "de kopjes crème fraîche", "een café au lait", "de Rhônewijn",
          "het paté-recept", "een efficiënte ketel", "de geëmailleerde pan",
          "de aperitiefhapjes à "
          "la carte"},
         {"geïnspireerd", "overeenkomstig de knieën", "tweeëntwintig keer", "zeeën van tijd later",
          "naïef", "geïsoleerd"},
         {"in Curaçao", "voor {n} euro per één", "bij de Française", "in de reünie van {y}",
          "in Zürich", "op de Côte d'Azur"},
         {"Daarentegen, volgens de coördinator", "Één ding is zeker:", "Overigens, geïnspireerd"}},
        {"en",
         {"the café owner", "a naïve beginner", "my fiancée", "the protégé", "Zoë from next door",
          "the sommelier of the brasserie", "the señora at the market", "the coöperative"},
         {"sautés", "flambés", "purées", "critiques"},
         {"the crème brûlée", "a jalapeño sauce", "the façade", "a résumé", "the piñata",
          "a café au lait", "the crêpes", "the entrée", "the jalapeños", "the soufflé",
          "a half-finished pâté", "the Rhône wine"},
         {"à la carte", "with naïve optimism", "en route", "with finesse and élan", "façade first",
          "as a tête-à-tête"},
         {"in Curaçao", "at the café on the corner", "in Zürich", "for the soirée",
          "since {y}'s "
          "début"},
         {"Déjà vu:", "Voilà:", "As the maître d' says"}},
        {"de",
         {"die Größte der Köchinnen", "der Bürgermeister", "ein Österreicher", "die Übersetzerin"},
         {"überprüft", "wählt gemütlich", "öffnet", "begrüßt"},
         {"die Gewürze", "ein Frühstück", "die Brötchen", "das Gemüse", "die Kräuter",
          "einen Schlüssel", "die Spülmaschine"},
         {"gründlich", "ungefähr", "mühelos", "vorsichtig über Nacht"},
         {"in München", "für {n} Päckchen", "in Köln", "über {n} Tage"},
         {"Übrigens", "Natürlich", "Gemäß der Verbraucherzentrale"}},
        {"es",
         {"la señora del café", "el niño", "el pequeño jardinero", "la técnica", "el médico"},
         {"añade", "diseña", "envía", "continúa"},
         {"el azúcar", "la piña", "el café", "los frijoles de ñame", "la caña", "un camión",
          "el jamón", "la lección"},
         {"rápidamente", "según la temporada", "después de la cena", "fácilmente"},
         {"en León", "en Cádiz", "durante {n} días", "en el año {y} también"},
         {"Además,", "Según el médico", "También"}},
    };
    return all;
}

} // namespace accented_words

// The generator's word lists for `code` ("nl", "en", "de" or "es") with the accented words
// above added.
inline const testing::Vocabulary& accented_vocabulary(std::string_view code) {
    static const std::vector<testing::Vocabulary> all = [] {
        std::vector<testing::Vocabulary> out;
        for (const accented_words::Additions& a : accented_words::additions()) {
            testing::Vocabulary v = testing::vocabulary(a.code);
            auto add = [](std::vector<std::string>& list, const std::vector<std::string>& more) {
                list.insert(list.end(), more.begin(), more.end());
            };
            add(v.subjects, a.subjects);
            add(v.verbs, a.verbs);
            add(v.objects, a.objects);
            add(v.manners, a.manners);
            add(v.tails, a.tails);
            add(v.openers, a.openers);
            out.push_back(std::move(v));
        }
        return out;
    }();
    for (const testing::Vocabulary& v : all)
        if (v.code == code) return v;
    return all.front();
}

// An article of about `words` words, generated from word lists with a fixed seed: headings,
// paragraphs between blank lines, lists, links and FAQ blocks, and sentences that never repeat,
// so that no cache of a sentence or a word is flattered by repetition.
inline std::string scorer_article(size_t words, Language language = Language::Dutch) {
    testing::ArticleOptions options;
    options.words = words;
    return testing::varied_article_html(
        accented_vocabulary(language == Language::Dutch ? "nl" : "en"), 2024 + words, options);
}

// About a megabyte of markup that punishes scans which restart at every tag.
inline std::string hostile_megabyte() {
    std::string html;
    html.reserve(1 << 20);
    // 5,000 short paragraphs that share no long word, so every pair of them is compared.
    for (int i = 0; i < 5000; ++i)
        html += "<p>kort stuk kenmerk" + std::to_string(i) + " eigenschap" + std::to_string(i) +
                " zonder einde</p>\n\n";
    // Unclosed comments and tags, headings without an end, and bytes that are not UTF-8.
    while (html.size() < (1u << 20)) {
        html += "<!-- open <h2 kop zonder einde <p alinea <a href=x \xFF\xC3( tekst "
                "koffie bonen \xE2\x82 zonder punt ";
    }
    return html;
}

inline QualityInput scorer_input(std::string content, Language language = Language::Dutch) {
    QualityInput in;
    in.content = std::move(content);
    if (language == Language::Dutch) {
        in.title = "Koffiebonen kopen: waar let je op?";
        in.slug = "koffiebonen-kopen";
        in.excerpt = "Zo kies je goede bonen.";
        in.meta_title = "Koffiebonen kopen: de complete gids voor thuis";
        in.meta_description =
            "Koffiebonen kopen? Lees waar je op let bij branding, bewaren en malen, "
            "en haal elke ochtend het beste uit je kopje koffie.";
        in.focus_keyword = "koffiebonen kopen";
        in.secondary_keywords = {"branding", "molen", "robusta"};
    } else {
        in.title = "Buying coffee beans: what to look for";
        in.slug = "buying-coffee-beans";
        in.excerpt = "How to choose good beans.";
        in.meta_title = "Buying coffee beans: the complete guide for at home";
        in.meta_description = "Buying coffee beans? Read what to look for in roasting, storing "
                              "and grinding, and get the best out of your cup every morning.";
        in.focus_keyword = "buying coffee beans";
        in.secondary_keywords = {"roast", "grinder", "robusta"};
        in.language = "en";
    }
    in.faq_count = 3;
    in.has_cluster = true;
    return in;
}

inline ToneSettings scorer_tone() {
    ToneSettings t;
    t.formality = "casual";
    t.tone_descriptors = {"friendly", "expert"};
    t.forbidden_words = {"goedkoop"};
    t.preferred_vocabulary = {"vers", "smaak", "brander"};
    return t;
}

} // namespace qv::bench
