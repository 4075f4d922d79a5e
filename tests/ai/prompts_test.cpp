/*
 * Pins the embedded prompt catalogue and the functions that choose texts from it. The first tests
 * read the catalogue itself, parsed or as raw text, and check its keys, placeholders, headings and
 * markup. The later ones call the lookup functions, with the embedded catalogue and with small
 * hand-made ones that reach the fallbacks. The embedded catalogue is one shared, constant object,
 * so a test that needs a different one builds it and passes it in.
 */
#include "ai/prompts.h"

#include "platform/embedded.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using qv::PageKind;

const std::vector<std::string> k_languages = {"nl", "en", "es", "de", "fr", "pt", "it"};

// Gives two keys per language, "nl0" and "nl2" for "nl", so 7 languages make 14 keys. Suffix 0 is
// chosen for zero external links, suffix 2 when links are asked for.
std::vector<std::string> entry_keys() {
    std::vector<std::string> keys;
    for (const auto& l : k_languages) {
        keys.push_back(l + "0");
        keys.push_back(l + "2");
    }
    return keys;
}

// EXPECT_TRUE records a failure but runs on, so the result is tested again before it is
// dereferenced; a missing file then gives an empty text.
std::string raw_catalogue() {
    auto file = qv::find_embedded(qv::prompt_files(), "/prompts.json");
    EXPECT_TRUE(file.has_value());
    return file ? qv::decompress(*file) : std::string();
}

// The result is const, and operator[] on a const json must not be given a missing key: it inserts
// nothing and the behaviour is undefined. Callers therefore use keys that the catalogue has to
// hold.
const json& library() {
    return qv::load_prompt_library();
}

std::string system_prompt(const char* kind, const std::string& language) {
    return library()[kind][language + "0"]["system_prompt"].get<std::string>();
}

// English stands for all languages here; another test checks that the seven languages share one
// user template per kind.
std::string user_template(const char* kind) {
    return library()[kind]["en0"]["user_prompt_template"].get<std::string>();
}

// Every single-brace name in a text, with how often it stands there.
std::map<std::string, int> placeholders(const std::string& text) {
    // The name must follow the brace at once and be closed directly, so the braces of a JSON
    // example, followed by a line break or a quote, are not counted. The keys keep their braces:
    // "{title} or {title}" gives "{title}" with 2.
    static const std::regex pattern(R"(\{[A-Za-z_][A-Za-z0-9_]*\})");
    std::map<std::string, int> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        ++found[it->str()];
    return found;
}

// The example answer object of a system prompt: the lines from a line that is exactly "{" to
// the next line that is exactly "}".
json answer_example(const std::string& prompt) {
    auto start = prompt.find("\n{\n");
    if (start == std::string::npos) return nullptr;
    auto end = prompt.find("\n}\n", start);
    if (end == std::string::npos) return nullptr;
    // start points at the line break before "{" and end at the one before "}", so the piece runs
    // from start + 1 to end + 1: with start 10 and end 50 that is 41 characters, both braces
    // included. Parsing without exceptions gives a discarded value on bad JSON, which fails
    // is_object() just as null does.
    return json::parse(prompt.substr(start + 1, end - start + 1), nullptr, false);
}

TEST(PromptCatalogue, CarriedFileHasTheFiveMembersInOrder) {
    std::string raw = raw_catalogue();
    // A plain json sorts its members by key, so the order in the file shows only through
    // ordered_json.
    auto ordered = nlohmann::ordered_json::parse(raw);
    std::vector<std::string> members;
    for (const auto& item : ordered.items()) members.push_back(item.key());
    EXPECT_EQ(members,
              (std::vector<std::string>{"article", "product", "intents", "names", "external"}));
    // placeholders() would count the inner part of a doubled brace as a name, so the catalogue
    // must not hold doubled opening braces.
    EXPECT_EQ(raw.find("{{"), std::string::npos);
}

TEST(PromptCatalogue, ArticleAndProductHoldExactlyTheFourteenEntries) {
    for (const char* kind : {"article", "product"}) {
        SCOPED_TRACE(kind);
        const auto& section = library()[kind];
        std::set<std::string> keys;
        for (const auto& item : section.items()) keys.insert(item.key());
        auto expected = entry_keys();
        EXPECT_EQ(keys, std::set<std::string>(expected.begin(), expected.end()));
        for (const auto& key : expected) {
            SCOPED_TRACE(key);
            const auto& entry = section[key];
            ASSERT_TRUE(entry.is_object());
            EXPECT_EQ(entry.size(), 2u);
            ASSERT_TRUE(entry["system_prompt"].is_string());
            ASSERT_TRUE(entry["user_prompt_template"].is_string());
            EXPECT_FALSE(entry["system_prompt"].get<std::string>().empty());
        }
    }
}

TEST(PromptCatalogue, IntentsNamesAndExternalBlocks) {
    std::set<std::string> intents;
    for (const auto& item : library()["intents"].items()) {
        ASSERT_TRUE(item.value().is_string());
        EXPECT_FALSE(item.value().get<std::string>().empty());
        intents.insert(item.key());
    }
    EXPECT_EQ(intents, (std::set<std::string>{"commercial", "commercial_hard", "comparison",
                                              "informational"}));
    std::set<std::string> texts;
    for (const auto& item : library()["intents"].items()) texts.insert(item.value());
    EXPECT_EQ(texts.size(), 4u);

    EXPECT_EQ(library()["names"], json({{"nl", "Dutch"},
                                        {"en", "English"},
                                        {"es", "Spanish"},
                                        {"de", "German"},
                                        {"fr", "French"},
                                        {"pt", "Portuguese"},
                                        {"it", "Italian"}}));

    const auto& external = library()["external"];
    ASSERT_TRUE(external.is_array());
    ASSERT_EQ(external.size(), 3u);
    // Positions 0 and 2 hold the same "Up to 2" text and position 1 its "Up to 1" counterpart. The
    // space after the digit in the searches below keeps "Up to 20" from passing as "Up to 2".
    EXPECT_EQ(external[0], external[2]);
    EXPECT_NE(external[0], external[1]);
    EXPECT_NE(external[0].get<std::string>().find("Up to 2 "), std::string::npos);
    EXPECT_NE(external[1].get<std::string>().find("Up to 1 "), std::string::npos);
    // The English system prompts carry the first block word for word.
    EXPECT_NE(system_prompt("article", "en").find(external[0].get<std::string>()),
              std::string::npos);
    EXPECT_NE(system_prompt("product", "en").find(external[0].get<std::string>()),
              std::string::npos);
}

// As long as this holds, the number of external links does not change which text the embedded
// catalogue gives; the suffix makes a difference only for a catalogue whose two entries differ, as
// in the hand-made one below.
TEST(PromptCatalogue, VariantTwoEqualsVariantZero) {
    for (const char* kind : {"article", "product"})
        for (const auto& l : k_languages)
            EXPECT_TRUE(library()[kind][l + "2"] == library()[kind][l + "0"]) << kind << " " << l;
}

TEST(PromptCatalogue, UserTemplateIsOneTextPerKindAndSystemPromptsArePerLanguage) {
    for (const char* kind : {"article", "product"}) {
        std::set<std::string> systems;
        for (const auto& l : k_languages) {
            EXPECT_TRUE(library()[kind][l + "0"]["user_prompt_template"] == user_template(kind))
                << kind << " " << l;
            systems.insert(system_prompt(kind, l));
        }
        EXPECT_EQ(systems.size(), k_languages.size()) << kind;
    }
    EXPECT_NE(user_template("article"), user_template("product"));
}

TEST(PromptCatalogue, PlaceholdersStandWhereAndAsOftenAsTheWritingRunFillsThem) {
    struct Row {
        std::string name;
        int in_article_template;
        int in_product_template;
    };
    // A count says how often the name stands in the template, and 0 that it is absent there.
    // {focus_keyword} stands 2 times in the article template and 5 times in the product one, so
    // filling it means replacing every occurrence.
    const std::vector<Row> table = {
        {"{title}", 1, 1},
        {"{focus_keyword}", 2, 5},
        {"{keyword_frequency_rule}", 1, 1},
        {"{secondary_keywords}", 1, 1},
        {"{article_type}", 1, 0},
        {"{language}", 1, 1},
        {"{target_audience}", 1, 0},
        {"{angle_type}", 1, 0},
        {"{angle_statement}", 1, 0},
        {"{brief_content}", 1, 1},
        {"{content_intent_instructions}", 1, 0},
        {"{tone_instructions}", 1, 1},
        {"{style_reference}", 1, 1},
        {"{product_data}", 0, 1},
        {"{current_year}", 2, 3},
        {"{previous_year}", 1, 0},
    };
    std::map<std::string, int> article_expected, product_expected;
    for (const auto& row : table) {
        // placeholders() has no entry for a name it did not find, so a row with 0 is left out; an
        // entry with value 0 would make the maps differ. {article_type} thus enters only the
        // article map. The maps are compared whole, so a name that the table lacks fails too.
        if (row.in_article_template) article_expected[row.name] = row.in_article_template;
        if (row.in_product_template) product_expected[row.name] = row.in_product_template;
    }
    EXPECT_EQ(placeholders(user_template("article")), article_expected);
    EXPECT_EQ(placeholders(user_template("product")), product_expected);

    // The product system prompt has a placeholder too, so filling only the user template would
    // leave this one standing.
    const std::map<std::string, int> product_system = {{"{keyword_frequency_rule}", 1}};
    for (const auto& l : k_languages) {
        EXPECT_TRUE(placeholders(system_prompt("article", l)).empty()) << l;
        EXPECT_EQ(placeholders(system_prompt("product", l)), product_system) << l;
    }
    for (const auto& item : library()["intents"].items())
        EXPECT_TRUE(placeholders(item.value()).empty()) << item.key();
}

TEST(PromptCatalogue, SystemPromptsDemandTheLiteralHeadingsOfTheirLanguage) {
    struct Row {
        std::string code, conclusion, faq, verdict, buying_guide, head_to_head;
    };
    // German has "Fazit" as both conclusion and verdict. That causes no mix-up, because the
    // conclusion is looked up in the article prompt and the verdict in the product prompt.
    const std::vector<Row> table = {
        {"nl", "Conclusie", "Veelgestelde vragen", "Eindoordeel",
         "Koopgids: waar moet je op letten", "Directe vergelijking: [Product A] vs [Product B]"},
        {"en", "Conclusion", "Frequently Asked Questions", "Final Verdict",
         "Buying Guide: What to Look For", "Direct Comparison: [Product A] vs [Product B]"},
        {"es", "Conclusión", "Preguntas frecuentes", "Veredicto final",
         "Guía de compra: qué tener en cuenta", "Comparación directa: [Product A] vs [Product B]"},
        {"de", "Fazit", "Häufig gestellte Fragen", "Fazit",
         "Kaufratgeber: worauf Sie achten sollten", "Direktvergleich: [Product A] vs [Product B]"},
        {"fr", "Conclusion", "Questions fréquentes", "Verdict final",
         "Guide d'achat : les critères essentiels",
         "Comparaison directe: [Product A] vs [Product B]"},
        {"pt", "Conclusão", "Perguntas frequentes", "Veredito final",
         "Guia de compra: o que considerar", "Comparação direta: [Product A] vs [Product B]"},
        {"it", "Conclusione", "Domande frequenti", "Verdetto finale",
         "Guida all'acquisto: cosa considerare", "Confronto diretto: [Product A] vs [Product B]"},
    };
    auto h2 = [](const std::string& text) { return "<h2>" + text + "</h2>"; };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        std::string article = system_prompt("article", row.code);
        auto conclusion_at = article.find(h2(row.conclusion));
        auto faq_at = article.find(h2(row.faq));
        ASSERT_NE(conclusion_at, std::string::npos);
        ASSERT_NE(faq_at, std::string::npos);
        EXPECT_LT(conclusion_at, faq_at) << "the conclusion comes directly before the FAQ";

        std::string product = system_prompt("product", row.code);
        for (const auto& heading : {row.faq, row.verdict, row.buying_guide, row.head_to_head})
            EXPECT_NE(product.find(h2(heading)), std::string::npos) << heading;
    }
}

TEST(PromptCatalogue, PromptsAskForEveryMarkupThatLaterStepsReadBack) {
    // The same pattern the source-resolving step uses to find its placeholders.
    const std::regex source(R"(<source\s+name=["']([^"']+)["']\s+query=["']([^"']+)["']\s*/>)",
                            std::regex::icase);
    // The bar needs a space on both sides, as in [INTERNAL_LINK: anchor text | related topic], and
    // neither part may be empty.
    const std::regex link_marker(R"(\[INTERNAL_LINK: [^|\]]+ \| [^\]]+\])");
    const std::vector<std::string> faq_markup = {
        R"(<div class="faq-section" itemscope itemtype="https://schema.org/FAQPage">)",
        R"(<div itemscope itemprop="mainEntity" itemtype="https://schema.org/Question">)",
        R"(<h3 itemprop="name">)",
        R"(<div itemscope itemprop="acceptedAnswer" itemtype="https://schema.org/Answer">)",
        R"(<p itemprop="text">)",
    };
    for (const auto& l : k_languages) {
        SCOPED_TRACE(l);
        std::string article = system_prompt("article", l);
        std::string product = system_prompt("product", l);
        EXPECT_TRUE(std::regex_search(article, link_marker));
        EXPECT_TRUE(std::regex_search(article, source));
        EXPECT_TRUE(std::regex_search(product, source));
        EXPECT_NE(article.find(R"(<p class="featured-snippet">)"), std::string::npos);
        EXPECT_NE(product.find("[PRODUCT_BLOCK: exact product name]"), std::string::npos);
        for (const auto& piece : faq_markup) {
            EXPECT_NE(article.find(piece), std::string::npos) << piece;
            EXPECT_NE(product.find(piece), std::string::npos) << piece;
        }
    }
    EXPECT_NE(user_template("article").find("[INTERNAL_LINK: anchor text | related topic]"),
              std::string::npos);
    EXPECT_NE(user_template("product").find("[PRODUCT_BLOCK: exact product name]"),
              std::string::npos);
}

TEST(PromptCatalogue, SystemPromptsShowTheAnswerObjectTheWriteStepParses) {
    const std::set<std::string> members = {"title",      "content",          "excerpt",
                                           "meta_title", "meta_description", "slug",
                                           "faq_items",  "final_check"};
    for (const char* kind : {"article", "product"})
        for (const auto& l : k_languages) {
            SCOPED_TRACE(std::string(kind) + " " + l);
            json example = answer_example(system_prompt(kind, l));
            ASSERT_TRUE(example.is_object()) << "the example answer must itself be valid JSON";
            std::set<std::string> keys;
            for (const auto& item : example.items()) keys.insert(item.key());
            EXPECT_EQ(keys, members);
            // example is not const, so operator[] adds null for a missing key and the check fails
            // in the ordinary way. faq_items is an array and is checked apart.
            for (const auto& key : members) {
                if (key == "faq_items") continue;
                EXPECT_TRUE(example[key].is_string()) << key;
            }
            ASSERT_TRUE(example["faq_items"].is_array());
            // Without this an empty array would pass, because the loop below would have nothing to
            // check.
            ASSERT_FALSE(example["faq_items"].empty());
            for (const auto& item : example["faq_items"]) {
                EXPECT_TRUE(item["question"].is_string());
                EXPECT_TRUE(item["answer"].is_string());
                EXPECT_EQ(item.size(), 2u);
            }
        }
}

TEST(PromptCatalogue, SystemPromptsKeepTheirSectionsInOrder) {
    auto sections_in_order = [](const std::string& prompt, int last) {
        // at carries the place of the last heading found into the next search, so a heading that
        // stands too early is not found. The dot in the search text keeps section 1 from matching
        // section 10.
        size_t at = 0;
        for (int n = 1; n <= last; ++n) {
            at = prompt.find("\n## " + std::to_string(n) + ". ", at);
            if (at == std::string::npos) return false;
        }
        // Searches from the start again: a section numbered last + 1, such as 23 for articles,
        // must not stand anywhere.
        return prompt.find("\n## " + std::to_string(last + 1) + ". ") == std::string::npos;
    };
    for (const auto& l : k_languages) {
        EXPECT_TRUE(sections_in_order(system_prompt("article", l), 22)) << l;
        EXPECT_TRUE(sections_in_order(system_prompt("product", l), 8)) << l;
    }
}

TEST(PromptTemplates, LanguageAndVariantSelection) {
    struct Case {
        std::string language;
        PageKind kind;
        unsigned external_links;
        const char* section;
        std::string entry;
    };
    // Both 1 and 3 external links lead to suffix 2, giving "de2" and "nl2", while 0 leads to
    // suffix 0.
    const std::vector<Case> cases = {
        {"pl", PageKind::Article, 0, "article", "en0"}, // not served: English
        {"NL", PageKind::Article, 0, "article", "en0"}, // codes are case-sensitive
        {"", PageKind::Product, 0, "product", "en0"},
        {"nl", PageKind::Product, 3, "product", "nl2"},
        {"de", PageKind::Article, 1, "article", "de2"},
        {"it", PageKind::Product, 0, "product", "it0"},
        {"fr", PageKind::Article, 0, "article", "fr0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + c.entry);
        auto pair = qv::prompt_templates(c.language, c.kind, c.external_links);
        const auto& entry = library()[c.section][c.entry];
        EXPECT_EQ(pair.system_prompt, entry["system_prompt"].get<std::string>());
        EXPECT_EQ(pair.user_prompt_template, entry["user_prompt_template"].get<std::string>());
    }
    EXPECT_NE(qv::prompt_templates("pl", PageKind::Article, 0).system_prompt,
              qv::prompt_templates("nl", PageKind::Article, 0).system_prompt);
}

TEST(PromptTemplates, OnlyNamesDecidesAndMissingMembersGiveEmptyTexts) {
    // The entries have different texts, so an expected value tells which entry was read: with 5
    // links, "en2 user" can come only from en2.
    json catalogue = {
        {"names", {{"en", "English"}, {"xx", "Test"}}},
        {"article",
         {{"en0", {{"system_prompt", "en system"}, {"user_prompt_template", "en user"}}},
          {"pl0", {{"system_prompt", "pl system"}, {"user_prompt_template", "pl user"}}},
          {"en2", {{"system_prompt", 7}, {"user_prompt_template", "en2 user"}}}}},
    };
    struct Case {
        std::string language;
        unsigned links;
        std::string system, user;
    };
    const std::vector<Case> cases = {
        {"pl", 0, "en system", "en user"}, // an entry alone does not serve a language
        {"xx", 0, "", ""},                 // served by "names", but without an entry
        {"en", 5, "", "en2 user"},         // a non-text member reads as empty
    };
    for (const auto& c : cases) {
        auto pair = qv::prompt_templates(catalogue, c.language, PageKind::Article, c.links);
        EXPECT_EQ(pair.system_prompt, c.system) << c.language;
        EXPECT_EQ(pair.user_prompt_template, c.user) << c.language;
    }
    // This catalogue has no "product" section, and the last check passes a catalogue that is no
    // object at all; both give empty texts and no exception.
    auto product = qv::prompt_templates(catalogue, "en", PageKind::Product, 0);
    EXPECT_EQ(product.system_prompt, "");
    EXPECT_EQ(product.user_prompt_template, "");
    EXPECT_EQ(qv::prompt_templates(json("not an object"), "en", PageKind::Article, 0).system_prompt,
              "");
}

TEST(IntentInstructions, KnownIntentsAndTheInformationalFallback) {
    const auto& intents = library()["intents"];
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"informational", "informational"},
        {"commercial", "commercial"},
        {"commercial_hard", "commercial_hard"},
        {"comparison", "comparison"},
        {"Commercial", "informational"},
        {"comercial", "informational"},
        {"", "informational"},
    };
    for (const auto& [intent, key] : cases)
        EXPECT_EQ(qv::intent_instructions(intent), intents[key].get<std::string>()) << intent;

    // The fallback goes further for odd catalogues: "commercial" is not a text here, so
    // "informational" is read; when that is missing as well, the result is empty.
    json odd = {{"intents", {{"commercial", 3}, {"informational", "info"}}}};
    EXPECT_EQ(qv::intent_instructions(odd, "commercial"), "info");
    EXPECT_EQ(qv::intent_instructions(json::object({{"intents", {{"x", "y"}}}}), "z"), "");
    EXPECT_EQ(qv::intent_instructions(json::object(), "informational"), "");
}

TEST(LanguageName, TheTwentySixCodesAndEverythingElseUnchanged) {
    // More languages have a name than have prompts: "pl" is Polish here, while prompt_templates
    // gives it the English texts. The code is matched whole and by letter case, so "nl-BE" is not
    // cut down to "nl" but comes back as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nl", "Dutch"},     {"en", "English"},    {"fr", "French"},     {"de", "German"},
        {"es", "Spanish"},   {"pt", "Portuguese"}, {"it", "Italian"},    {"el", "Greek"},
        {"pl", "Polish"},    {"ro", "Romanian"},   {"hu", "Hungarian"},  {"cs", "Czech"},
        {"sv", "Swedish"},   {"bg", "Bulgarian"},  {"da", "Danish"},     {"fi", "Finnish"},
        {"sk", "Slovak"},    {"hr", "Croatian"},   {"lt", "Lithuanian"}, {"lv", "Latvian"},
        {"sl", "Slovenian"}, {"et", "Estonian"},   {"mt", "Maltese"},    {"ga", "Irish"},
        {"no", "Norwegian"}, {"is", "Icelandic"},  {"NL", "NL"},         {"", ""},
        {"eng", "eng"},      {"n", "n"},           {"xx", "xx"},         {"nl-BE", "nl-BE"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(qv::language_name(code), name) << code;
}

TEST(LoadPromptLibrary, ParsedOnceAndSharedByConcurrentCallers) {
    // Each thread writes its own element, and the vector has its full size before the first thread
    // starts, so no lock is needed and no element moves.
    std::vector<const json*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &qv::load_prompt_library(); });
    // Joining first makes the writes of the threads visible to the loop that reads seen.
    for (auto& t : threads) t.join();
    for (const json* p : seen) EXPECT_EQ(p, &qv::load_prompt_library());
}

// googletest runs suites whose name ends in DeathTest before the others, which keeps the death
// check ahead of tests that start threads.
TEST(LoadPromptLibraryDeathTest, TextThatDoesNotParseAborts) {
    // Parsing checks the syntax, not the members: a catalogue with only "names" is accepted.
    EXPECT_EQ(qv::parse_prompt_library(R"({"names": {}})"), json({{"names", json::object()}}));
    EXPECT_DEATH(qv::parse_prompt_library(R"({"article": )"), "^prompts\\.json: ");
}

} // namespace
