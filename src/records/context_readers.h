#pragma once
// Readers that turn query rows into the records and lines of the writing prompt, the rewrite
// instructions, the cluster plan and the internal-links pass. Each gives one output element per
// input element, in order, and never fails: a missing or mistyped member takes its default.

#include "platform/json.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A learned rule; `similarity` is 0 until the prompt builder scores it against its query.
struct RuleText {
    float similarity = 0;
    std::string rule;
    int64_t id = 0;
};

// Lesson rows {id, rule, ...} as rules with similarity 0.
std::vector<RuleText> collect_rule_texts(std::span<const Json> rows);

// "- {check_type} (score {score as JSON}): {details}", one line per failed-check row.
std::vector<std::string> collect_failed_checks(std::span<const Json> rows);

// The four known search intents replaced by their angle labels; other values copied.
std::vector<std::string> intent_angle_labels(std::span<const std::string> intents);

// The "link" text of each organic search result, empty where it has none.
std::vector<std::string> collect_result_links(std::span<const Json> results);

// A stored keyword list: the member's text parsed as a JSON array of strings; a member that is
// no text reads as "[]", and anything but such an array gives the empty list.
std::vector<std::string> read_keyword_list(const Json& row, std::string_view key);

} // namespace qv
