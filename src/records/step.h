#pragma once
// The pipeline step record: read from a stored or sent JSON value (an object by member name or
// an array by position), written as a JSON object or straight to text in declaration order.

#include "platform/json.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// JSON that keeps members in the order they were set (typed records in declaration order).
using OrderedJson = nlohmann::ordered_json;

struct Step {
    std::string id;
    std::string type;
    std::string label;
    bool enabled = true;
    Json config; // any value; null when absent

    bool operator==(const Step&) const = default;
};

// Reads a step, taking the value over. `id` and `type` are required; `label` defaults to "",
// `enabled` to true, `config` to null. Fails with the reader's message ("missing field `id`",
// "invalid length 1, expected struct Step with 5 elements", ...).
Result<Step> read_step(Json value);

// Reads a step from a value the caller keeps; the same rules as read_step.
Result<Step> read_step_ref(const Json& value);

// The steps that read, in order; elements that do not read are dropped silently.
std::vector<Step> read_steps(Json::array_t elements);

// A parsed object keeps only the last of two members of one name, so a step naming one of its
// fields twice shows only in the text. For the array of steps in `text` (with `member`, the array
// under that member of the outer object, the last one when the member repeats), one entry per
// element in order: the first step field that the element's object names twice, or none. Repeats
// inside a field's value and of other names are no concern of the step. Empty when `text` does
// not parse.
std::vector<std::optional<std::string>> repeated_step_fields(std::string_view text,
                                                             std::string_view member = {});

// {config, enabled, id, label, type} as an untyped object (written in sorted key order).
Json step_to_json(const Step& step);
// A JSON array of step_to_json, in list order.
Json step_to_json(std::span<const Step> steps);

// {id, type, label, enabled, config} in declaration order; found by OrderedJson(step).
void to_json(OrderedJson& out, const Step& step);

// Appends the step as compact JSON text with its members in declaration order.
void write_step_text(const Step& step, std::string& out);
// Appends "[step,step,...]"; "[]" for no steps.
void write_step_text(std::span<const Step> steps, std::string& out);

} // namespace qv
