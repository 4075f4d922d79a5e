/*
 * Builds repeatable test data for a quality scorer: HTML article bodies, complete scorer inputs
 * around them, and optional tone settings. A seed starts a small random generator whose draws
 * index into the word lists of one language, so list sizes, list order and the order of draws all
 * shape the output. Words are joined into clauses and sentences, sentences into paragraphs, and
 * paragraphs into sections until a word target is reached. The sentence maker and the article
 * function share one generator, so a draw added in either shifts what follows in that article. The
 * input and tone functions run generators of their own from altered seeds, which keeps their draws
 * from disturbing the article.
 */
#pragma once
// Articles made from word lists by a seeded generator, in the seven catalogue languages: headings,
// lists, links, FAQ blocks, stock phrases, long and short paragraphs, and sentences that never
// repeat within an article. The same seed gives the same article on every machine, so a stored
// report of one stays comparable. The quality tests and the scorer's benches share them.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quality/quality.h"

namespace qv::testing {

// splitmix64: small, fast and the same everywhere.
class SeededRandom {
public:
    // Any seed works, zero included, because next() adds its constant to the state before mixing.
    explicit SeededRandom(uint64_t seed) : state_(seed) {}
    // Each call moves the state on by a fixed odd step, wrapping at 64 bits, and scrambles a copy
    // of it. The scrambled value is not fed back, so the state passes through all 2^64 values
    // before it repeats, whatever the seed.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        // The shifts carry high bits down and the multiplications carry low bits up. below() takes
        // a remainder, which for small n leans on the low bits; on the bare state, below(4) would
        // just count 0, 1, 2, 3 in a circle.
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1: a raw value of 27 with n = 10 gives 7. For n = 0 it returns 0 without
    // drawing, so the state does not move. The remainder is taken in 64 bits before the cast, so a
    // narrower size_t does not change the result.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
    // chance(35) is true for draws 0 to 34 out of 0 to 99, so 0 is never true and 100 always is.
    // One draw is used up whatever the outcome. The percentage must not be negative, as the cast
    // would turn it into a huge number.
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    // The list must not be empty: below(0) gives 0, and items[0] would then read past the end. The
    // result refers into the list, so it is valid only as long as the list lives unchanged.
    template <typename T> const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

private:
    uint64_t state_;
};

// The table in vocabularies() fills these members by position. Neighbouring lists have the same
// type, so two swapped lists would still compile and show up only as odd sentences. Every list
// needs at least one entry because pick() does not check, and entries go into the HTML unescaped,
// so one holding < or & would act as markup.
struct Vocabulary {
    // Compared exactly by vocabulary() and copied into the language field of the scorer input.
    std::string code;
    std::vector<std::string> subjects;
    // Fixed forms, joined to a subject without any agreement: "we" and "keeps" can meet as "we
    // keeps".
    std::vector<std::string> verbs;
    // Besides their place in a clause, these serve as link texts, list items, HTML comments, title
    // endings and extra keywords.
    std::vector<std::string> objects;
    // Also used in list items and to pad the meta description to its length.
    std::vector<std::string> manners;
    // "{n}" stands for a number, "{y}" for a year.
    std::vector<std::string> tails;
    // compose() adds only a space after an opener, so an entry carries its own capital and, where
    // it needs one, its colon.
    std::vector<std::string> openers;     // transitions, attributions, examples: "Daarom,"
    std::vector<std::string> connectives; // joins a second clause: "omdat"
    // Used unchanged, so each entry brings its own capital and closing mark.
    std::vector<std::string> stock;       // whole sentences a scorer may flag
    std::vector<std::string> topics;      // focus keywords
    std::vector<std::string> headings;    // heading stems, the topic follows
    std::vector<std::string> questions;   // FAQ question stems, the topic follows
    std::string conclusion;               // the closing heading
    // Feed both the forbidden and the preferred list in varied_tone(), and now and then a tiny
    // paragraph in the article.
    std::vector<std::string> tone_words;  // forbidden and preferred vocabulary
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. pick() turns a draw into an index by remainder, so adding, removing or moving an
// entry changes the articles that existing seeds give in that language, and stored reports of them
// no longer match.
inline const std::vector<Vocabulary>& vocabularies() {
    static const std::vector<Vocabulary> all = {
        {"nl",
         {"de brander", "je buurvrouw", "een goede barista", "wij", "de meeste mensen", "u",
          "het team van de winkel", "een beginnende thuisbakker", "de fietsenmaker", "jij",
          "mijn collega", "de tuinman", "het onderzoek", "de Consumentenbond"},
         {"kiest", "bewaart", "vergelijkt", "meet", "controleert", "gebruikt", "proeft", "maalt",
          "test", "bestelt", "repareert", "bereidt", "weegt", "beschrijft"},
         {"verse koffiebonen", "een elektrische fiets", "de hypotheek", "het zuurdesem",
          "een luchtdichte pot", "de bakfiets", "de winterharde planten", "een stevige molen",
          "de boerenkool", "het zonnepaneel", "de puppy", "een wandelroute", "het contract",
          "de verzekering", "een lichte branding"},
         {"zorgvuldig", "elke ochtend", "zonder haast", "met geduld", "stap voor stap",
          "in de praktijk", "meestal", "dagelijks", "wekelijks", "liever niet"},
         {"voor {n} euro", "binnen {n} minuten", "in {y}", "per week", "met {n}% korting",
          "op de Veluwe", "in de keuken", "na {n} tot {n} weken", "van {n} kg", "bij {n} graden",
          "sinds {y}", "voor de winter"},
         {"Daarom", "Bovendien", "Bijvoorbeeld", "Volgens de Universiteit Utrecht", "Echter",
          "Ten eerste", "Kortom", "Overigens", "Uit onderzoek blijkt dat", "Let op:", "Vervolgens",
          "Tip:", "Zoals de RIVM meldt", "Daarnaast"},
         {"omdat", "maar", "terwijl", "zodat", "want", "hoewel", "waardoor"},
         {"In de wereld van vandaag is het essentieel om goed voorbereid te zijn.",
          "Het is belangrijk om op te merken dat elke situatie anders is.",
          "Laten we eerlijk zijn: niemand heeft daar zin in.",
          "Er zijn verschillende manieren om dit aan te pakken.",
          "Het goede nieuws is dat het vaak meevalt.",
          "Steeds meer mensen kiezen voor een duurzame oplossing.",
          "Dit is een onderwerp dat veel vragen oproept.", "Tot slot nog een laatste advies.",
          "Het is geen geheim dat prijzen stijgen.",
          "Daarnaast is het derhalve niettemin wellicht verstandig om te wachten."},
         {"koffiebonen kopen", "elektrische fiets", "hypotheek oversluiten",
          "tuin winterklaar maken", "puppy opvoeden", "zonnepanelen op een plat dak"},
         {"Wat is", "Zo kies je", "Waarom", "Tips voor", "Veelgemaakte fouten bij",
          "Het verschil tussen", "Kosten van"},
         {"Hoe lang duurt", "Wat kost", "Is het zinvol om", "Wanneer begin je met"},
         "Conclusie",
         {"goedkoop", "vers", "smaak", "duurzaam", "hoor", "gaaf", "bovenvermeld"}},
        {"en",
         {"the roaster", "your neighbour", "a good barista", "we", "most people", "you",
          "the shop's team", "a beginning home baker", "the bike mechanic", "my colleague",
          "the gardener", "the study", "the University of Leeds", "our editor"},
         {"chooses", "keeps", "compares", "measures", "checks", "uses", "tastes", "grinds", "tests",
          "orders", "repairs", "prepares", "weighs", "describes"},
         {"fresh coffee beans", "an electric bike", "the mortgage", "the sourdough starter",
          "an airtight jar", "the cargo bike", "the hardy plants", "a sturdy grinder", "the kale",
          "the solar panel", "the puppy", "a hiking route", "the contract", "the insurance policy",
          "a light roast"},
         {"carefully", "every morning", "without hurry", "with patience", "step by step",
          "in practice", "usually", "daily", "weekly", "rather not"},
         {"for {n} dollars", "within {n} minutes", "in {y}", "per week", "at {n}% off",
          "in the Lake District", "in the kitchen", "after {n} to {n} weeks", "of {n} kg",
          "at {n} degrees", "since {y}", "before winter"},
         {"Therefore", "Moreover", "For example", "According to the National Trust", "However",
          "First of all", "In short", "Meanwhile", "Research suggests that", "Make sure that",
          "Then", "Pro tip:", "As the NHS reports", "In addition"},
         {"because", "but", "while", "so that", "although", "since", "whereas"},
         {"In today's world it is essential to be well prepared.",
          "It's worth noting that every situation is different.",
          "Let's be honest: nobody enjoys that part.", "There are several ways to approach this.",
          "The good news is that it is usually fine.",
          "More and more people choose a lasting solution.",
          "At the end of the day it comes down to taste.", "Needless to say, prices keep rising.",
          "Hey, this is literally the best ever, guaranteed success!",
          "Notwithstanding the aforementioned, the undersigned agrees herein."},
         {"buying coffee beans", "electric bike", "remortgage", "winter garden care",
          "puppy training", "solar panels on a flat roof"},
         {"What is", "How to choose", "Why", "Tips for", "Common mistakes with",
          "The difference between", "Costs of"},
         {"How long does", "What does", "Is it worth buying", "When do you start with"},
         "Conclusion",
         {"cheap", "fresh", "taste", "sustainable", "awesome", "kinda", "thereof"}},
        {"de",
         {"der Röster", "Ihre Nachbarin", "ein guter Barista", "wir", "die meisten Menschen", "du",
          "das Team im Laden", "ein Hobbybäcker", "der Fahrradmechaniker", "mein Kollege",
          "der Gärtner", "die Studie", "die Stiftung Warentest"},
         {"wählt", "bewahrt", "vergleicht", "misst", "prüft", "nutzt", "probiert", "mahlt",
          "testet", "bestellt", "repariert", "bereitet", "wiegt"},
         {"frische Kaffeebohnen", "ein E-Bike", "die Hypothek", "den Sauerteig",
          "ein luftdichtes Glas", "das Lastenrad", "die winterharten Pflanzen",
          "eine stabile Mühle", "den Grünkohl", "die Solaranlage", "den Welpen", "eine Wanderroute",
          "den Vertrag", "die Versicherung"},
         {"sorgfältig", "jeden Morgen", "ohne Eile", "mit Geduld", "Schritt für Schritt",
          "in der Praxis", "meistens", "täglich", "außerdem"},
         {"für {n} Euro", "innerhalb von {n} Minuten", "im Jahr {y}", "pro Woche",
          "mit {n}% Rabatt", "im Schwarzwald", "in der Küche", "nach {n} bis {n} Wochen",
          "von {n} kg", "bei {n} Grad", "seit {y}"},
         {"Deshalb", "Außerdem", "Zum Beispiel", "Laut der Stiftung Warentest", "Jedoch",
          "Zunächst", "Schließlich", "Allerdings", "Tatsächlich", "Achten Sie auf", "Dennoch",
          "Tipp:", "Insbesondere"},
         {"weil", "aber", "während", "sodass", "obwohl", "denn"},
         {"In der heutigen Zeit ist es wichtig zu verstehen, worauf es ankommt.",
          "Es gibt viele Vorteile, die man kennen sollte.",
          "Immer mehr Menschen entscheiden sich dafür.",
          "Das ist krass und geil, garantierter Erfolg!",
          "Diesbezüglich und demzufolge ist infolgedessen Vorsicht geboten."},
         {"Kaffeebohnen kaufen", "E-Bike", "Hypothek umschulden", "Garten winterfest machen",
          "Welpen erziehen"},
         {"Was ist", "So wählen Sie", "Warum", "Tipps für", "Häufige Fehler bei",
          "Der Unterschied zwischen"},
         {"Wie lange dauert", "Was kostet", "Lohnt es sich", "Wann beginnt man mit"},
         "Fazit",
         {"billig", "frisch", "Geschmack", "nachhaltig", "krass"}},
        {"fr",
         {"le torréfacteur", "votre voisine", "un bon barista", "nous", "la plupart des gens",
          "vous", "l'équipe du magasin", "un boulanger amateur", "le réparateur de vélos",
          "mon collègue", "le jardinier", "l'étude", "l'Institut Pasteur"},
         {"choisit", "conserve", "compare", "mesure", "vérifie", "utilise", "goûte", "moud",
          "teste", "commande", "répare", "prépare", "pèse"},
         {"des grains de café frais", "un vélo électrique", "le prêt immobilier", "le levain",
          "un bocal hermétique", "le vélo cargo", "les plantes rustiques", "un moulin solide",
          "le chou frisé", "le panneau solaire", "le chiot", "un itinéraire de randonnée",
          "le contrat", "l'assurance"},
         {"soigneusement", "chaque matin", "sans hâte", "avec patience", "étape par étape",
          "en pratique", "souvent", "toujours", "évidemment"},
         {"pour {n} euros", "en {n} minutes", "en {y}", "par semaine", "avec {n}% de remise",
          "en Provence", "dans la cuisine", "après {n} à {n} semaines", "de {n} kg", "à {n} degrés",
          "depuis {y}"},
         {"Donc", "De plus", "Par exemple", "Selon le Ministère de la Santé", "Cependant",
          "Premièrement", "Finalement", "Toutefois", "En fait", "Faites attention:", "Puis",
          "Astuce:", "Néanmoins"},
         {"parce que", "mais", "pendant que", "bien que", "car", "puisque"},
         {"Dans le monde actuel, il est important de comprendre les enjeux.",
          "Il y a de nombreux avantages à cela.", "De plus en plus de personnes font ce choix.",
          "N'oubliez pas de garder à l'esprit le budget."},
         {"acheter du café en grains", "vélo électrique", "renégocier son prêt",
          "préparer le jardin pour l'hiver", "éduquer un chiot"},
         {"Qu'est-ce que", "Comment choisir", "Pourquoi", "Conseils pour",
          "Erreurs fréquentes avec", "La différence entre"},
         {"Combien de temps dure", "Combien coûte", "Faut-il", "Quand commencer"},
         "En conclusion",
         {"pas cher", "frais", "goût", "durable"}},
        {"es",
         {"el tostador", "tu vecina", "un buen barista", "nosotros", "la mayoría de la gente", "tú",
          "el equipo de la tienda", "un panadero aficionado", "el mecánico", "mi colega",
          "el jardinero", "el estudio", "la Universidad de Salamanca"},
         {"elige", "guarda", "compara", "mide", "comprueba", "usa", "prueba", "muele", "pide",
          "repara", "prepara", "pesa"},
         {"granos de café frescos", "una bicicleta eléctrica", "la hipoteca", "la masa madre",
          "un tarro hermético", "la bicicleta de carga", "las plantas resistentes",
          "un molinillo robusto", "la col rizada", "el panel solar", "el cachorro",
          "una ruta de senderismo", "el contrato", "el seguro"},
         {"con cuidado", "cada mañana", "sin prisa", "con paciencia", "paso a paso",
          "en la práctica", "generalmente", "siempre"},
         {"por {n} euros", "en {n} minutos", "en {y}", "por semana", "con un {n}% de descuento",
          "en Galicia", "en la cocina", "tras {n} a {n} semanas", "de {n} kg", "a {n} grados",
          "desde {y}"},
         {"Por lo tanto", "Además", "Por ejemplo", "Según la Organización Mundial", "Sin embargo",
          "En primer lugar", "Finalmente", "No obstante", "De hecho", "Asegúrate de que", "Luego",
          "Consejo:", "En cambio"},
         {"porque", "pero", "mientras", "aunque", "cuando"},
         {"En el mundo actual es importante entender lo básico.",
          "Hay muchas ventajas en este enfoque.", "Cada vez más personas lo eligen.",
          "Esto mola, tío, éxito garantizado."},
         {"comprar granos de café", "bicicleta eléctrica", "cambiar de hipoteca",
          "preparar el jardín para el invierno", "educar a un cachorro"},
         {"Qué es", "Cómo elegir", "Por qué", "Consejos para", "Errores comunes con",
          "La diferencia entre"},
         {"Cuánto tarda", "Cuánto cuesta", "Vale la pena", "Cuándo empezar con"},
         "Conclusión",
         {"barato", "fresco", "sabor", "sostenible", "guay"}},
        {"pt",
         {"o torrador", "a sua vizinha", "um bom barista", "nós", "a maioria das pessoas", "você",
          "a equipa da loja", "um padeiro amador", "o mecânico", "o meu colega", "o jardineiro",
          "o estudo", "a Universidade de Coimbra"},
         {"escolhe", "guarda", "compara", "mede", "verifica", "usa", "prova", "mói", "encomenda",
          "repara", "prepara", "pesa"},
         {"grãos de café frescos", "uma bicicleta elétrica", "o crédito à habitação",
          "o fermento natural", "um frasco hermético", "a bicicleta de carga",
          "as plantas resistentes", "um moinho robusto", "a couve", "o painel solar", "o cachorro",
          "um percurso pedestre", "o contrato", "o seguro"},
         {"com cuidado", "todas as manhãs", "sem pressa", "com paciência", "passo a passo",
          "na prática", "geralmente", "sempre"},
         {"por {n} euros", "em {n} minutos", "em {y}", "por semana", "com {n}% de desconto",
          "no Alentejo", "na cozinha", "após {n} a {n} semanas", "de {n} kg", "a {n} graus",
          "desde {y}"},
         {"Por isso", "Além disso", "Por exemplo", "Segundo a Direção-Geral da Saúde", "No entanto",
          "Em primeiro lugar", "Finalmente", "Contudo", "De facto", "Certifique-se de que",
          "Depois", "Dica:"},
         {"porque", "mas", "enquanto", "embora", "quando"},
         {"No mundo atual é importante compreender o essencial.",
          "Há muitas vantagens nesta abordagem.", "Cada vez mais pessoas escolhem isto."},
         {"comprar grãos de café", "bicicleta elétrica", "mudar de crédito",
          "preparar o jardim para o inverno", "educar um cachorro"},
         {"O que é", "Como escolher", "Porquê", "Dicas para", "Erros comuns com",
          "A diferença entre"},
         {"Quanto tempo demora", "Quanto custa", "Vale a pena", "Quando começar com"},
         "Conclusão",
         {"barato", "fresco", "sabor", "sustentável"}},
        {"it",
         {"il torrefattore", "la tua vicina", "un buon barista", "noi",
          "la maggior parte delle "
          "persone",
          "tu", "il team del negozio", "un panettiere dilettante", "il meccanico", "il mio collega",
          "il giardiniere", "lo studio", "l'Università di Bologna"},
         {"sceglie", "conserva", "confronta", "misura", "controlla", "usa", "assaggia", "macina",
          "ordina", "ripara", "prepara", "pesa"},
         {"chicchi di caffè freschi", "una bici elettrica", "il mutuo", "il lievito madre",
          "un barattolo ermetico", "la cargo bike", "le piante rustiche", "un macinino robusto",
          "il cavolo nero", "il pannello solare", "il cucciolo", "un percorso escursionistico",
          "il contratto", "l'assicurazione"},
         {"con cura", "ogni mattina", "senza fretta", "con pazienza", "passo dopo passo",
          "in pratica", "di solito", "sempre"},
         {"per {n} euro", "in {n} minuti", "nel {y}", "a settimana", "con il {n}% di sconto",
          "in Toscana", "in cucina", "dopo {n} a {n} settimane", "da {n} kg", "a {n} gradi",
          "dal {y}"},
         {"Quindi", "Inoltre", "Per esempio", "Secondo l'Istituto Superiore di Sanità", "Tuttavia",
          "Innanzitutto", "Infine", "Comunque", "Infatti", "Assicurati che", "Poi", "Consiglio:"},
         {"perché", "ma", "mentre", "sebbene", "quando"},
         {"Nel mondo di oggi è importante capire le basi.",
          "Ci sono molti vantaggi in questo approccio.",
          "Sempre più persone scelgono questa strada."},
         {"comprare chicchi di caffè", "bici elettrica", "surroga del mutuo",
          "preparare il giardino per l'inverno", "educare un cucciolo"},
         {"Che cos'è", "Come scegliere", "Perché", "Consigli per", "Errori comuni con",
          "La differenza tra"},
         {"Quanto dura", "Quanto costa", "Conviene", "Quando iniziare con"},
         "Conclusione",
         {"economico", "fresco", "gusto", "sostenibile"}},
    };
    return all;
}

// The comparison is exact: "en" finds English, while "EN" or "en-GB" finds nothing and gets the
// fallback.
inline const Vocabulary& vocabulary(std::string_view code) {
    for (const Vocabulary& v : vocabularies())
        if (v.code == code) return v;
    // An unknown code silently gets the first entry, Dutch, so the order of the table matters. A
    // caller can notice it from the code member of the result.
    return vocabularies().front();
}

// Sentences of one article: each new one differs from every earlier one.
class SentenceMaker {
public:
    // Both arguments are kept by reference and must outlive this object. The generator is the
    // caller's own, so sentence draws and layout draws come from one sequence.
    SentenceMaker(const Vocabulary& words, SeededRandom& random) : w_(words), r_(random) {}

    // Composes sentences until one is new to this object. The insert does the test and the
    // recording in one step: its second value is false for a repeat.
    std::string next() {
        // There is no limit on the attempts, so the word lists must allow far more sentences than
        // an article asks for. Random numbers and years in the tails add greatly to that supply.
        for (;;) {
            std::string s = compose();
            if (made_.insert(s).second) return s;
        }
    }

    // A stock sentence, or a fresh one once they are all used.
    std::string stock() {
        // Each try is a random pick, not a walk through the list, and the first one not used
        // before is returned. Four repeats in a row lead to a composed sentence, which can also
        // happen while unused stock sentences remain.
        for (size_t tries = 0; tries < 4; ++tries) {
            const std::string& s = r_.pick(w_.stock);
            if (made_.insert(s).second) return s;
        }
        return next();
    }

private:
    // Works on its own copy, so the template in the word list keeps its markers. Each marker gets
    // a separate draw from 2 to 481, so "after {n} to {n} weeks" can become "after 310 to 12
    // weeks". The loop ends because the digits put in cannot form a new marker.
    std::string fill(std::string text) {
        for (size_t at; (at = text.find("{n}")) != std::string::npos;)
            text.replace(at, 3, std::to_string(2 + r_.below(480)));
        // Years run from 2012 to 2026: a draw of 7 turns "in {y}" into "in 2019".
        for (size_t at; (at = text.find("{y}")) != std::string::npos;)
            text.replace(at, 3, std::to_string(2012 + r_.below(15)));
        return text;
    }

    // Joins subject, verb, an optional manner, object and an optional tail, in that order for
    // every language. With "the gardener", "weighs", "daily", "the kale" and "in {y}" it gives
    // "the gardener weighs daily the kale in 2019". Only the tail goes through fill(), so markers
    // in the other lists would stay in the text.
    std::string clause() {
        std::string c = r_.pick(w_.subjects) + " " + r_.pick(w_.verbs);
        if (r_.chance(45)) c += " " + r_.pick(w_.manners);
        c += " " + r_.pick(w_.objects);
        if (r_.chance(55)) c += " " + fill(r_.pick(w_.tails));
        return c;
    }

    // Builds one sentence without checking for repeats, which is left to next(). The third clause
    // is tried only after a second one was added, so about 65% of sentences have one clause, 28%
    // two and 7% three.
    std::string compose() {
        std::string s;
        if (r_.chance(35)) s = r_.pick(w_.openers) + " ";
        s += clause();
        // A second or third clause now and then, so sentence lengths spread.
        for (int k = 0; k < 2 && r_.chance(k == 0 ? 35 : 20); ++k)
            s += ", " + r_.pick(w_.connectives) + " " + clause();
        // Only a plain a to z is raised. A first letter such as "é" takes more than one byte in
        // UTF-8, and changing its first byte alone would break the character, so it is left as it
        // is.
        if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
        // Of the 20 values, 0 to 14 give a full stop, 15 to 17 a question mark, 18 an exclamation
        // mark and 19 three dots.
        const size_t mark = r_.below(20);
        s += mark < 15 ? "." : mark < 18 ? "?" : mark < 19 ? "!" : "...";
        return s;
    }

    const Vocabulary& w_;
    SeededRandom& r_;
    // Holds the bare text of every sentence handed out, stock and composed alike. The article adds
    // its tags and links afterwards, so they cannot make a repeated sentence look new.
    std::set<std::string> made_;
};

// The word count is a target to reach, not a ceiling: the paragraph that crosses it is finished,
// and the closing parts come on top.
struct ArticleOptions {
    size_t words = 900;     // about this many words of body text
    // Only tested for being above zero, so 2 acts the same as 1.
    int markup_variety = 1; // 0: plain <p> and <h2>; 1: lists, links, attributes, FAQ, comments
};

// An article body of about `options.words` words in the vocabulary's language.
inline std::string varied_article_html(const Vocabulary& w, uint64_t seed,
                                       ArticleOptions options = {}) {
    // One generator drives the whole body. It must be declared before the sentence maker, which
    // keeps a reference to it.
    SeededRandom r(seed);
    SentenceMaker sentences(w, r);
    // One topic serves the whole body and returns in the section headings and the FAQ questions.
    const std::string topic = r.pick(w.topics);
    // In tests such as "rich && r.chance(6)" the draw is skipped when rich is false. The same seed
    // therefore gives a different text, not just different tags, for the two markup settings.
    const bool rich = options.markup_variety > 0;
    // Picked once, so an article uses one style of line break throughout. About 15% of the rich
    // articles get Windows line ends.
    const std::string gap = rich && r.chance(15) ? "\r\n\r\n" : "\n\n";
    std::string html;
    size_t words = 0;
    // Counts spaces plus one, so "we keeps the kale" counts as 4. It is called on the bare
    // sentence, before tags and link texts are added; those and the headings stay out of the
    // total.
    auto count = [&](const std::string& s) {
        words += static_cast<size_t>(std::count(s.begin(), s.end(), ' ')) + 1;
    };
    // Returns a finished paragraph with its trailing gap and adds its words to the shared total as
    // a side effect. The loops below rely on that total to stop.
    auto paragraph = [&](size_t sentence_count) {
        std::string p;
        for (size_t k = 0; k < sentence_count; ++k) {
            // Stock sentences take part in the same check for repeats as composed ones.
            std::string s = rich && r.chance(6) ? sentences.stock() : sentences.next();
            count(s);
            // The bold tags go on before the link, so a link always stands after the bold part and
            // not inside it.
            if (rich && r.chance(8)) s = "<strong>" + s + "</strong>";
            if (rich && r.chance(6))
                s += " <a href=\"https://example.org/" + std::to_string(r.below(999)) + "\">" +
                     r.pick(w.objects) + "</a>.";
            p += (k ? " " : "") + s;
        }
        // Value 1 selects the upper-case tag, and the same value selects its closing tag below, so
        // the pair matches.
        const size_t open = rich ? r.below(12) : 0;
        const std::string tag = open == 0 ? "<p class=\"lead\">" : open == 1 ? "<P>" : "<p>";
        return tag + p + (open == 1 ? "</P>" : "</p>") + gap;
    };

    // The introduction of 2 to 4 sentences comes before any heading and counts towards the target.
    // With a target of 0 no section follows, only the optional FAQ and the conclusion.
    html += paragraph(2 + r.below(3));
    for (int section = 0; words < options.words; ++section) {
        // Kept in a variable because the echo below must repeat the very stem used in the heading.
        const std::string stem = r.pick(w.headings);
        html += (rich && r.chance(10) ? "<h2 id=\"s" + std::to_string(section) + "\">" : "<h2>") +
                stem + " " + topic + "</h2>" + (r.chance(70) ? gap : "");
        // An opening that repeats the heading, as weak sections do.
        if (r.chance(20)) {
            // Only the sentence part is checked for repeats. The echo counts in full, heading
            // words included, so it can reach the target by itself and leave the section without
            // further paragraphs.
            const std::string echo = stem + " " + topic + " " + sentences.next();
            count(echo);
            html += "<p>" + echo + "</p>" + gap;
        }
        const size_t paragraphs = 1 + r.below(4);
        // The total is tested before each paragraph as well, so a section can end with fewer than
        // were drawn.
        for (size_t k = 0; k < paragraphs && words < options.words; ++k) {
            // Mostly 2 to 5 sentences; now and then a single one or a wall of 6 to 9.
            const size_t kind = r.below(10);
            // One draw in ten gives a single sentence, one in ten gives 6 to 9, and the other
            // eight give 2 to 5.
            html += paragraph(kind == 0 ? 1 : kind == 9 ? 6 + r.below(4) : 2 + r.below(4));
        }
        if (rich && r.chance(30)) {
            // Stored because the opening and the closing tag must agree.
            const bool ordered = r.chance(40);
            html += ordered ? "<ol>" : "<ul>";
            // The length, 2 to 5 items, is drawn once in the loop's first part. In the condition
            // it would be drawn again on each pass.
            for (size_t k = 0, n = 2 + r.below(4); k < n; ++k) {
                html += "<li>" + r.pick(w.objects) + " " + r.pick(w.manners) + "</li>";
                // A flat estimate per item: "the kale daily" has 3 words, but "the solar panel
                // step by step" has 6 and still counts as 3.
                words += 3;
            }
            html += (ordered ? "</ol>" : "</ul>") + gap;
        }
        if (rich && r.chance(25)) {
            html += "<h3>" + r.pick(w.headings) + " " + r.pick(w.objects) + "</h3>" + gap;
            html += paragraph(1 + r.below(3));
        }
        // This comment and the small paragraph after it add nothing to the word total.
        if (rich && r.chance(8)) html += "<!-- " + r.pick(w.objects) + " -->" + gap;
        // The ampersand is written as an entity, so a reader of the HTML has to decode it to get
        // the plain text.
        if (rich && r.chance(5)) html += "<p>" + r.pick(w.tone_words) + " &amp; co</p>" + gap;
    }
    // Comes after the target has been reached, so its 1 to 3 questions lengthen the article beyond
    // it. The heading is "FAQ" in every language.
    if (rich && r.chance(60)) {
        html += "<h2>FAQ</h2>" + gap;
        for (size_t k = 0, n = 1 + r.below(3); k < n; ++k) {
            html += "<h3>" + r.pick(w.questions) + " " + topic + "?</h3>" + gap;
            html += paragraph(1 + r.below(2));
        }
    }
    html += "<h2>" + w.conclusion + "</h2>" + gap + paragraph(2 + r.below(2));
    return html;
}

// A whole scorer input around an article: title, slug, metas and keywords of varied lengths and
// kinds, some of them missing.
inline QualityInput varied_input(const Vocabulary& w, uint64_t seed, ArticleOptions options = {}) {
    // The constant makes this generator start from another state than the one in
    // varied_article_html(). Draws added here leave the article for a seed unchanged, and the
    // topic picked below need not be the article's own.
    SeededRandom r(seed ^ 0x5EED);
    QualityInput in;
    in.language = w.code;
    in.content = varied_article_html(w, seed, options);
    const std::string topic = r.pick(w.topics);
    // Comes from the same list as the topic, so the two can be equal.
    const std::string other = r.pick(w.topics);
    // Kinds 0 to 4 are the odd cases, one in ten each; 5 to 9 give the plain topic. Kind 2 keeps
    // the first word: "electric bike" becomes "electric", while "remortgage" has no space, so
    // find() returns npos and the whole word stays.
    const size_t keyword_kind = r.below(10);
    in.focus_keyword = keyword_kind == 0   ? ""
                       : keyword_kind == 1 ? "0"
                       : keyword_kind == 2 ? topic.substr(0, topic.find(' '))
                       : keyword_kind == 3 ? topic + " " + r.pick(w.objects)
                       : keyword_kind == 4 ? "  " + topic
                                           : topic;
    // The draw comes first in the condition, so it is made for every keyword and later draws do
    // not depend on the kind. Keywords that are empty, start with a space or start with a
    // non-ASCII letter stay as they are.
    if (r.chance(10) && !in.focus_keyword.empty() && in.focus_keyword[0] >= 'a' &&
        in.focus_keyword[0] <= 'z')
        in.focus_keyword[0] = static_cast<char>(in.focus_keyword[0] - 'a' + 'A');
    in.title = r.pick(w.headings) + " " + (r.chance(80) ? topic : other) +
               (r.chance(40) ? ": " + r.pick(w.objects) : "");
    // Only spaces are replaced; capitals, accents and apostrophes stay, so "vélo électrique"
    // becomes "vélo-électrique".
    in.slug = r.chance(85) ? topic : other;
    for (char& c : in.slug)
        if (c == ' ') c = '-';
    // The loop below draws a new limit of 20 to 89 on each pass. Text under 20 bytes always grows
    // and text of 89 bytes or more always stops. Sizes are bytes, so an accented letter counts for
    // more than one.
    std::string meta = r.pick(w.headings) + " " + topic;
    while (meta.size() < 20 + r.below(70)) meta += " " + r.pick(w.objects);
    in.meta_title = r.chance(10) ? "" : meta;
    std::string description = r.pick(w.headings) + " " + (r.chance(70) ? topic : other);
    // Drawn once, unlike the limit for the meta title: 40 in one case out of four, otherwise 120
    // to 179 bytes. Whole phrases are added, so the result can run past it, and a start that is
    // already long enough gets nothing.
    const size_t wanted = r.below(4) == 0 ? 40 : 120 + r.below(60);
    while (description.size() < wanted) description += " " + r.pick(w.manners);
    // The text is built before this draw, so swapping in the "0" does not shift the draws that
    // follow.
    in.meta_description = r.chance(8) ? "0" : description;
    in.excerpt = r.chance(15) ? "" : r.pick(w.subjects) + " " + r.pick(w.verbs) + " " + topic;
    for (size_t k = 0, n = r.below(5); k < n; ++k)
        in.secondary_keywords.push_back(r.chance(50) ? r.pick(w.objects) : r.pick(w.topics));
    // Drawn apart from the article, so it need not equal the number of questions in its FAQ block.
    in.faq_count = r.below(5);
    in.has_cluster = r.chance(50);
    return in;
}

// Tone settings of varied kinds, or none.
inline std::optional<ToneSettings> varied_tone(const Vocabulary& w, uint64_t seed) {
    // Another constant gives the tone its own sequence, so one seed can serve the article, the
    // input and the tone without their draws affecting each other.
    SeededRandom r(seed ^ 0x70E);
    // No settings at all in about 15% of cases, which differs from settings whose lists happen to
    // be empty.
    if (r.chance(15)) return std::nullopt;
    // Holds both "casual" and "Casual", so the inputs vary in letter case too.
    static const std::vector<std::string> formalities = {"",         "casual", "professional",
                                                         "academic", "formal", "Casual"};
    // These mix several languages and do not depend on the vocabulary passed in, so a Dutch
    // article can get a French or Spanish descriptor.
    static const std::vector<std::string> descriptors = {"expert",
                                                         "Friendly",
                                                         "professioneel",
                                                         "authoritative",
                                                         "conversational",
                                                         "vriendelijk",
                                                         "gesprächig",
                                                         "experto",
                                                         "amical",
                                                         "warm",
                                                         "gezaghebbend",
                                                         "professionnel",
                                                         ""};
    ToneSettings t;
    t.formality = r.pick(formalities);
    // Gives 0 to 3 descriptors. Each is picked independently, so the same one can appear twice.
    for (size_t k = 0, n = r.below(4); k < n; ++k)
        t.tone_descriptors.push_back(r.pick(descriptors));
    // Gives 0 to 2 words from the same list that feeds the preferred words below, so a word can be
    // forbidden and preferred at once.
    for (size_t k = 0, n = r.below(3); k < n; ++k)
        t.forbidden_words.push_back(r.pick(w.tone_words));
    // The empty entry is added after the words, also when none were drawn, so it can be the only
    // one in the list.
    if (r.chance(20)) t.forbidden_words.push_back("");
    // Gives 0 to 13 entries, about 70% of them tone words. Those lists hold seven words at most,
    // so longer results often contain repeats.
    for (size_t k = 0, n = r.below(14); k < n; ++k)
        t.preferred_vocabulary.push_back(r.chance(70) ? r.pick(w.tone_words) : r.pick(w.objects));
    return t;
}

} // namespace qv::testing
