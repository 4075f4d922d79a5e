/*
 * Reads a model's list position by position; unusable elements become blanks, so later answers
 * keep their place.
 */
#include "onboarding/setup_answers.h"

namespace qv {

std::vector<std::string> collect_json_strings(const Json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    out.reserve(list.size());
    for (const Json& element : list)
        out.push_back(element.is_string() ? element.get<std::string>() : std::string());
    return out;
}

} // namespace qv
