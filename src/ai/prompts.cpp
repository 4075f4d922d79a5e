/*
 * Serves prompt texts from one JSON catalogue that is embedded in the executable and parsed on
 * first use. The short overloads hand the shared catalogue to the overloads that take a document,
 * so the lookup rules exist once and also work over a document the caller supplies. A catalogue
 * that is absent or does not parse ends the process, while a lookup that finds nothing falls back
 * to English, to the informational block or to empty text.
 */
#include "ai/prompts.h"

#include "platform/embedded.h"
#include "platform/json.h"
#include "records/languages.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace qv {

namespace {

// Being noreturn, it lets parse_prompt_library end its catch branch without a return value.
[[noreturn]] void abort_catalogue(const char* reason) {
    std::fprintf(stderr, "prompts.json: %s\n", reason);
    std::abort();
}

} // namespace

nlohmann::json parse_prompt_library(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        abort_catalogue(e.what());
    }
}

const nlohmann::json& load_prompt_library() {
    // A function-local static gives the one-time, thread-safe parse: concurrent first callers
    // block until the first has finished.
    static const nlohmann::json library = [] {
        auto file = find_embedded(prompt_files(), "/prompts.json");
        if (!file) abort_catalogue("not carried in this build");
        return parse_prompt_library(decompress(*file));
    }();
    return library;
}

PromptPair prompt_templates(std::string_view language, PageKind kind, unsigned external_links) {
    return prompt_templates(load_prompt_library(), language, kind, external_links);
}

PromptPair prompt_templates(const nlohmann::json& library, std::string_view language, PageKind kind,
                            unsigned external_links) {
    // Only the keys of "names" decide which languages are served, whatever the entries hold.
    std::string code(language);
    // The fallback comes before the key is built, so an unserved code with 3 links reads "en2". A
    // code that is listed in "names" but has no entry in the section gets empty texts, not the
    // English ones.
    if (!json_member(library, "names").contains(code)) code = "en";
    std::string key = code + (external_links != 0 ? "2" : "0");
    const char* section = kind == PageKind::Product ? "product" : "article";
    const auto& entry = json_member(json_member(library, section), key);
    return {json_str_member(entry, "system_prompt"),
            json_str_member(entry, "user_prompt_template")};
}

std::string intent_instructions(std::string_view intent) {
    return intent_instructions(load_prompt_library(), intent);
}

std::string intent_instructions(const nlohmann::json& library, std::string_view intent) {
    const auto& intents = json_member(library, "intents");
    const auto& chosen = json_member(intents, std::string(intent));
    if (chosen.is_string()) return chosen.get<std::string>();
    return json_str_member(intents, "informational");
}

std::string language_name(std::string_view code) {
    // Codes of any other length skip the table and come back unchanged.
    if (code.size() == 2)
        if (auto name = content_language_name(code)) return std::string(*name);
    return std::string(code);
}

} // namespace qv
