#include "planning/planning_prompt_text.h"

#include "platform/text.h"

namespace qv {

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(texts[i]);
    }
    return out;
}

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool has_visible_text(std::string_view text) {
    return !trim(text).empty();
}

} // namespace qv
