/*
 * Flattens loosely typed query rows into plain strings and rule records for the text-building
 * steps. Each function is independent and keeps no state. Bad data is absorbed on the spot by a
 * default, so callers get no sign that a member was missing or mistyped.
 */
#include "records/context_readers.h"

#include "records/json_text.h"

namespace qv {

std::vector<std::string> read_keyword_list(const Json& row, std::string_view key) {
    std::string text = "[]";
    if (row.is_object()) {
        auto member = row.find(key);
        if (member != row.end() && member->is_string()) text = member->get<std::string>();
    }
    // The "[]" default takes the same path as stored text, so a missing member, malformed JSON and
    // a non-array all end in an empty list.
    auto parsed = parse_json(text);
    if (!parsed.ok() || !parsed->is_array()) return {};
    std::vector<std::string> keywords;
    keywords.reserve(parsed->size());
    for (const Json& element : *parsed) {
        // One element that is no string discards the whole list: ["a", 1] gives nothing, not "a".
        if (!element.is_string()) return {};
        keywords.push_back(element.get<std::string>());
    }
    return keywords;
}

std::vector<RuleText> collect_rule_texts(std::span<const Json> rows) {
    std::vector<RuleText> rules;
    rules.reserve(rows.size());
    for (const Json& row : rows) {
        int64_t id = 0;
        if (row.is_object()) {
            auto member = row.find("id");
            // An id that is missing or not readable as an integer becomes 0, so 0 does not
            // identify a row.
            if (member != row.end()) id = json_int64(*member).value_or(0);
        }
        rules.push_back({0.0f, json_str_member(row, "rule"), id});
    }
    return rules;
}

std::vector<std::string> collect_failed_checks(std::span<const Json> rows) {
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const Json& row : rows) {
        // A row without a score prints the same "null" as a row whose score is JSON null.
        std::string score = "null";
        if (row.is_object()) {
            auto member = row.find("score");
            if (member != row.end()) score = json_value_text(*member);
        }
        lines.push_back("- " + json_str_member(row, "check_type") + " (score " + score +
                        "): " + json_str_member(row, "details"));
    }
    return lines;
}

std::vector<std::string> intent_angle_labels(std::span<const std::string> intents) {
    std::vector<std::string> labels;
    labels.reserve(intents.size());
    for (const std::string& intent : intents) {
        // The match is exact and case-sensitive, so "Comparison" is copied as it stands. The
        // labels are raw strings because they hold quotes; a closing parenthesis directly followed
        // by a quote inside one would end the literal early.
        if (intent == "informational")
            labels.emplace_back(R"(Informational ("What is X", "How does X work"))");
        else if (intent == "comparison")
            labels.emplace_back(R"(Comparison ("X vs Y", "Best X"))");
        else if (intent == "checklist")
            labels.emplace_back(R"(Checklist ("X checklist", "X tips"))");
        else if (intent == "practical")
            labels.emplace_back(R"(Practical ("Step-by-step", "Guide"))");
        else
            labels.push_back(intent);
    }
    return labels;
}

std::vector<std::string> collect_result_links(std::span<const Json> results) {
    std::vector<std::string> links;
    links.reserve(results.size());
    // A result without a link still adds an empty entry, which keeps each link at the index of its
    // result.
    for (const Json& result : results) links.push_back(json_str_member(result, "link"));
    return links;
}

} // namespace qv
