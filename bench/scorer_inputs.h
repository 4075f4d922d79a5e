#pragma once
// The scorer's inputs that the benches share: an article of any length in Dutch or English
// (headings, paragraphs between blank lines, a list now and then) and a hostile megabyte.

#include <algorithm>
#include <string>
#include <vector>

#include "quality/quality.h"

namespace qv::bench {

enum class Language { Dutch, English };

inline const std::vector<std::string>& scorer_sentences(Language language) {
    static const std::vector<std::string> dutch = {
        "Wie eenmaal versgebrande koffiebonen heeft geproefd, wil vaak niet meer terug.",
        "Het verschil zit vooral in de geur en in de zachte, volle smaak van de koffie.",
        "Let op de datum waarop de bonen gebrand zijn, want die zegt meer dan de houdbaarheid.",
        "Bewaar je bonen in een luchtdichte pot, op een donkere en koele plek in de keuken.",
        "Volgens onderzoek van de Universiteit Utrecht verliest gemalen koffie binnen 15 minuten "
        "een groot deel van zijn aroma.",
        "Kies daarom voor een lokale brander en maal pas vlak voor het zetten.",
        "Een goede molen kost tussen de 80 en 250 euro, afhankelijk van het type.",
        "Robusta is bitterder en geeft een dikkere crema dan arabica.",
        "Daarnaast speelt het water een grote rol: te hard water maakt de smaak vlak.",
        "Zo haal je elke ochtend het beste uit je kopje, ook zonder dure machine.",
        "In 2025 kocht een gemiddeld huishouden ruim 6 kilo koffie per jaar.",
        "Probeer eens een lichte branding van Ethiopische bonen voor een fruitige smaak.",
    };
    static const std::vector<std::string> english = {
        "Anyone who has tasted freshly roasted coffee beans rarely wants to go back.",
        "The difference lies mostly in the smell and in the soft, full taste of the cup.",
        "Check the date on which the beans were roasted, because it says more than the expiry.",
        "Keep your beans in an airtight jar, in a dark and cool place in the kitchen.",
        "According to research by the University of Utrecht, ground coffee loses much of its "
        "aroma within 15 minutes.",
        "Choose a local roaster for that reason and grind just before brewing.",
        "A good grinder costs between 80 and 250 euros, depending on the type.",
        "Robusta is more bitter and gives a thicker crema than arabica.",
        "Water also plays a large part: water that is too hard makes the taste flat.",
        "That way you get the best out of your cup every morning, even without an expensive "
        "machine.",
        "In 2025 an average household bought more than 6 kilos of coffee a year.",
        "Try a light roast of Ethiopian beans for a fruity taste.",
    };
    return language == Language::Dutch ? dutch : english;
}

// An article of about `words` words.
inline std::string scorer_article(size_t words, Language language = Language::Dutch) {
    const auto& sentences = scorer_sentences(language);
    const bool dutch = language == Language::Dutch;
    std::string html;
    size_t counted = 0;
    size_t s = 0;
    for (int section = 1; counted < words; ++section) {
        html += "<h2>" + std::string(dutch ? "Onderdeel " : "Part ") + std::to_string(section) +
                (dutch ? ": koffiebonen kopen</h2>\n\n" : ": buying coffee beans</h2>\n\n");
        if (section % 3 == 0)
            html += dutch ? "<h3>Tips voor thuis</h3>\n\n<ul><li>Maal vers</li><li>Weeg "
                            "af</li></ul>\n\n"
                          : "<h3>Tips for at home</h3>\n\n<ul><li>Grind fresh</li><li>Weigh "
                            "it</li></ul>\n\n";
        for (int p = 0; p < 4 && counted < words; ++p) {
            html += "<p>";
            for (int k = 0; k < 4; ++k) {
                const std::string& sentence = sentences[s++ % sentences.size()];
                html += sentence + " ";
                counted +=
                    static_cast<size_t>(std::count(sentence.begin(), sentence.end(), ' ')) + 1;
            }
            html += "</p>\n\n";
        }
    }
    html += dutch
                ? "<h2>Conclusie</h2>\n\n<p>Goede koffiebonen kopen hoeft niet duur te zijn.</p>\n"
                : "<h2>Conclusion</h2>\n\n<p>Buying good coffee beans need not be "
                  "expensive.</p>\n";
    return html;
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
