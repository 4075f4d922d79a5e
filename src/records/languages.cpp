/*
 * Holds the language table and answers from it, either as a whole or by code. The span and the
 * names point into constant data that lasts as long as the program, so callers may keep them.
 */
#include "records/languages.h"

namespace qv {

namespace {

constexpr ContentLanguage k_languages[] = {
    {"nl", "Dutch"},     {"en", "English"},   {"fr", "French"},     {"de", "German"},
    {"es", "Spanish"},   {"pt", "Portuguese"}, {"it", "Italian"},   {"el", "Greek"},
    {"pl", "Polish"},    {"ro", "Romanian"},  {"hu", "Hungarian"},  {"cs", "Czech"},
    {"sv", "Swedish"},   {"bg", "Bulgarian"}, {"da", "Danish"},     {"fi", "Finnish"},
    {"sk", "Slovak"},    {"hr", "Croatian"},  {"lt", "Lithuanian"}, {"lv", "Latvian"},
    {"sl", "Slovenian"}, {"et", "Estonian"},  {"mt", "Maltese"},    {"ga", "Irish"},
    {"no", "Norwegian"}, {"is", "Icelandic"},
};

} // namespace

std::span<const ContentLanguage> content_language_table() { return k_languages; }

std::optional<std::string_view> content_language_name(std::string_view code) {
    // Whole codes are compared byte for byte, so "NL" and "nl-BE" find nothing.
    for (const auto& l : k_languages)
        if (l.code == code) return l.name;
    return std::nullopt;
}

} // namespace qv
