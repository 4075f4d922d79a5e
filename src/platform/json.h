#pragma once
// JSON on nlohmann::json: objects keep their members in ascending key order, which is the order
// the program's answers and request bodies are written in.

#include "platform/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

using Json = nlohmann::json;

// Compact JSON text; bytes that are not valid UTF-8 in strings or keys become U+FFFD instead of
// throwing, so a stray byte in fetched text never breaks an answer.
std::string json_dump(const Json& value);

// The deepest nesting of arrays and objects that the program reads from outside text. nlohmann
// parses iteratively, but copying, comparing and writing a value recurse once per level, so a
// deeper value (a request body of 60,000 brackets) would overflow the stack later on.
inline constexpr size_t k_max_json_depth = 256;

// True when `text`, read as JSON, opens more than `limit` arrays and objects inside one another.
// One pass over the text without recursion: brackets inside strings do not count, and the text
// need not be valid JSON.
bool json_nesting_exceeds(std::string_view text, size_t limit = k_max_json_depth);

// The JSON value of `text`, or the parser's description of the first error. A text nested
// deeper than k_max_json_depth is refused before it is parsed.
Result<Json> parse_json(std::string_view text);

// True for a JSON integer that fits in a signed 64-bit value. A float such as 5.0 is no integer,
// and neither is 2^63 or larger.
bool is_json_int64(const Json& value);

// The value of a JSON integer that fits in int64_t, else nullopt.
std::optional<int64_t> json_int64(const Json& value);

// The value of a non-negative JSON integer that fits in uint64_t, else nullopt.
std::optional<uint64_t> json_uint64(const Json& value);

// The member `key` of an object, or a null value when `object` is no object or lacks it.
const Json& json_member(const Json& object, std::string_view key);

// The member `key` of an object, or nullptr when `object` is no object or lacks it; unlike
// json_member, a member that is present and null is told apart from a missing one.
const Json* json_find(const Json& object, std::string_view key);
// The same, but only a member that is a JSON text; nullptr for any other.
const Json* json_find_str(const Json& object, std::string_view key);

// The value when it is a JSON text; the empty text otherwise.
std::string json_str(const Json& value);

// The member `key` of an object when it is a JSON text; the empty text otherwise.
std::string json_str_member(const Json& object, std::string_view key);

// The member `key` of an object when it is a JSON integer that fits in int64_t, else nullopt.
std::optional<int64_t> json_int64_member(const Json& object, std::string_view key);

// The member `key` of an object when it is a JSON text; nullopt otherwise.
std::optional<std::string> json_optional_str(const Json& object, std::string_view key);

// The member `key` of an object when it is a JSON text that is not empty; nullopt otherwise.
std::optional<std::string> json_non_empty_str(const Json& object, std::string_view key);

// Plain text of a value: null the empty text, a JSON text as it is, any other value as its compact
// JSON ("true", "12", "[1,2]").
std::string json_plain_text(const Json& value);

// Truthiness as loosely typed sites and model answers mean it: null, false, 0, 0.0, "", "0",
// an empty array and an empty object are false; every other value is true (NaN among them).
// The two differ only on a binary value, which no JSON text holds: json_truthy counts it false,
// json_value_is_set counts it set (true), an empty one too. A discarded value is false in both.
bool json_truthy(const Json& value);
bool json_value_is_set(const Json& value);

} // namespace qv
