/*
 * Picks the words that make the polish prompts sound native in one language and lays them out as
 * placeholder pairs. language_style_for turns a language code into a style and the code to print
 * beside it, and fill_refine_placeholders takes both, with the article's own values, to build the
 * table. Both are pure lookups and copies with no shared mutable state.
 */
#include "refine/polish_context.h"

#include "platform/text.h"

namespace qv {

namespace {

struct StyleRow {
    std::string_view code;
    LanguageStyle style;
};

// The transitions and rhetorical texts carry their own quote marks because the rewrite prompt
// inserts them bare. The filler has none, since the prompt already puts quotes around its
// placeholder.
constexpr StyleRow k_styles[] = {
    {"en",
     {"English", "you", "actually", "'still', 'at the same time', 'that said'",
      "'Why exactly?', 'Makes sense, right?'"}},
    {"de",
     {"German", "du/Sie", "eigentlich", "'übrigens', 'dennoch', 'gleichzeitig'",
      "'Warum eigentlich?', 'Klingt logisch, oder?'"}},
    {"fr",
     {"French", "tu/vous", "en fait", "'d\\'ailleurs', 'pourtant', 'en même temps'",
      "'Pourquoi au juste?', 'Logique, non?'"}},
    {"es",
     {"Spanish", "tú/usted", "en realidad", "'por cierto', 'sin embargo', 'al mismo tiempo'",
      "'¿Por qué exactamente?', '¿Tiene sentido, no?'"}},
    {"it",
     {"Italian", "tu/Lei", "in realtà", "'del resto', 'eppure', 'allo stesso tempo'",
      "'Perché esattamente?', 'Ha senso, no?'"}},
    {"pt",
     {"Portuguese", "tu/você", "na verdade", "'aliás', 'porém', 'ao mesmo tempo'",
      "'Por que exatamente?', 'Faz sentido, não?'"}},
};

// Kept outside k_styles because it is the fallback: "nl" matches no row and arrives here just as
// "sv" does.
constexpr LanguageStyle k_dutch = {"Dutch", "je/jij", "eigenlijk",
                                   "'overigens', 'toch', 'tegelijkertijd'",
                                   "'Waarom eigenlijk?', 'Klinkt logisch, toch?'"};

} // namespace

std::pair<LanguageStyle, std::string> language_style_for(std::string_view code) {
    std::string key = to_lower(trim(code));
    // The match is on the whole code, so " EN " becomes "en" and finds English, while "en-GB"
    // finds no row and gets Dutch.
    for (const StyleRow& row : k_styles)
        if (row.code == key) return {row.style, key};
    // Returns "nl" instead of the unmatched key, so the prompt never names Dutch beside another
    // language's code.
    return {k_dutch, "nl"};
}

// Of vars only focus_keyword is read; the title and the secondary keywords come from the separate
// arguments, already in the form the prompt should show.
PlaceholderTable fill_refine_placeholders(const LanguageStyle& style, std::string_view code,
                                          std::string_view title, const BriefFacts& vars,
                                          std::string_view secondary, std::string_view content) {
    return {
        {"LANG_NAME", std::string(style.name)},
        {"LANG_CODE", std::string(code)},
        {"PRONOUN", std::string(style.pronoun)},
        {"FILLER", std::string(style.filler)},
        {"TRANSITIONS", std::string(style.transitions)},
        {"RHETORICAL", std::string(style.rhetorical)},
        {"TITLE", std::string(title)},
        {"FOCUS", vars.focus_keyword},
        {"SECONDARY", std::string(secondary)},
        {"CONTENT", std::string(content)},
    };
}

} // namespace qv
