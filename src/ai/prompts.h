#pragma once
// The prompt catalogue carried in the executable (prompts.json) and the lookups over it, plus
// the English language names that every prompt uses to name the article language.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qv {

enum class PageKind { Article, Product };

struct PromptPair {
    std::string system_prompt;
    std::string user_prompt_template;
};

// The parsed catalogue, shared read-only for the life of the process. The first call parses it
// (concurrent first callers wait); a catalogue that does not parse is a build fault and aborts.
const nlohmann::json& load_prompt_library();

// Parses catalogue text; aborts with "prompts.json: <reader's error>" when it does not parse.
nlohmann::json parse_prompt_library(std::string_view text);

// The system prompt and user prompt template for a language code. A code the catalogue does not
// serve (the keys of "names", exact and case-sensitive) gets the English pair; any external-link
// count other than zero selects the "2" variant. Missing or non-text members give empty texts.
PromptPair prompt_templates(std::string_view language, PageKind kind, unsigned external_links);

// The content-intent block; an unknown intent gets the informational block, else empty text.
std::string intent_instructions(std::string_view intent);

// The same two lookups over a given catalogue document instead of the carried one.
PromptPair prompt_templates(const nlohmann::json& library, std::string_view language, PageKind kind,
                            unsigned external_links);
std::string intent_instructions(const nlohmann::json& library, std::string_view intent);

// The English name of one of the 26 article-language codes (exact, case-sensitive), otherwise
// the code itself.
std::string language_name(std::string_view code);

} // namespace qv
