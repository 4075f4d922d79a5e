#pragma once
// The scorer's inputs that the benches share: a generated article of any length in Dutch or
// English and a hostile megabyte.

#include <algorithm>
#include <string>
#include <vector>

#include "quality/quality.h"
#include "quality/varied_articles.h"

namespace qv::bench {

enum class Language { Dutch, English };

// An article of about `words` words, generated from word lists with a fixed seed: headings,
// paragraphs between blank lines, lists, links and FAQ blocks, and sentences that never repeat,
// so that no cache of a sentence or a word is flattered by repetition.
inline std::string scorer_article(size_t words, Language language = Language::Dutch) {
    testing::ArticleOptions options;
    options.words = words;
    return testing::varied_article_html(
        testing::vocabulary(language == Language::Dutch ? "nl" : "en"), 2024 + words, options);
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
