#pragma once
// The answers of the set-up questionnaire as a model pre-filled them.

#include <string>
#include <vector>

#include "platform/json.h"

namespace qv {

// One text per element of a JSON list, in order: a JSON string as it is, every other element
// (null, number, list, object ...) the empty text. Anything but a list gives no texts.
std::vector<std::string> collect_json_strings(const Json& list);

} // namespace qv
