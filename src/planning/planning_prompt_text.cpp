/*
 * Quotes text for the planning prompts and tells blank text from visible text.
 */
#include "planning/planning_prompt_text.h"

#include "platform/text.h"

namespace qv {

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool has_visible_text(std::string_view text) {
    return !trim(text).empty();
}

} // namespace qv
