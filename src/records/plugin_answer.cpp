/*
 * Recognises the plugin's JSON answer by its shape and draws a readable message from a refusal's
 * body, giving none when there is nothing to show.
 */
#include "records/plugin_answer.h"

#include "platform/text.h"

namespace qv {

bool is_plugin_answer(const Json& answer) {
    // The order matters: operator[] on a const object requires the key to exist.
    return answer.is_object() && answer.contains("success") && answer["success"].is_boolean();
}

std::optional<std::string> receiver_error_message(std::string_view body) {
    auto parsed = parse_json(body);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    for (const char* key : {"message", "error"}) {
        const Json& said = json_member(*parsed, key);
        if (said.is_string() && !trim(said.get<std::string>()).empty())
            return trim(said.get<std::string>());
    }
    return std::nullopt;
}

} // namespace qv
