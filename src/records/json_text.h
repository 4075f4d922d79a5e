#pragma once
// The program's rules for turning one JSON value into text. They differ on purpose, each one
// matching what a caller's output has always looked like, so they are kept apart by name:
//
//   value        plain_text   display   to_text      scalar_text   value_text
//   null         "null"       ""        ""           none          "null"
//   true         "true"       "true"    "true"       "true"        "true"
//   7            "7"          "7"       "7"          "7"           "7"
//   20.0         "20.0"       "20"      "20.0"       "20.0"        "20.0"
//   "abc"        abc          abc       abc          abc           "abc" (quoted)
//   [1]          "undefined"  "[1]"     "[1]"        none          "[1]"

#include "platform/json.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Null "null", booleans, integers, doubles as the JSON writer writes them, a text unquoted,
// an array or an object "undefined".
std::string json_value_plain_text(const Json& value);

// Null the empty text, a text unquoted, numbers in plain decimal (a whole double without its
// fraction: 20.0 gives "20"), everything else its compact JSON text.
std::string json_value_display(const Json& value);

// One value as text: null empty, a string its text, anything else its compact JSON text.
std::string value_to_text(const Json& value);

// value_to_text of each value.
std::vector<std::string> json_values_to_strings(std::span<const Json> values);

// A string unchanged, a number as its JSON text, a boolean "true"/"false"; none for null, an
// array or an object.
std::optional<std::string> json_scalar_text(const Json& value);

// The compact JSON text of the value; a string keeps its quotation marks.
std::string json_value_text(const Json& value);

// The first of the named members whose json_scalar_text, trimmed, is not empty.
std::optional<std::string> json_text_field(const Json& value,
                                           std::initializer_list<std::string_view> names);

// A non-negative whole number read from an integer, a real (truncated, saturating), or a text
// of decimal digits with an optional leading "+"; none for anything else.
std::optional<uint64_t> json_unsigned(const Json& value);

// The text value of the product's "additional" entry whose "name" equals `name` ignoring ASCII
// case.
std::optional<std::string> additional_attribute(const Json& product, std::string_view name);

// A price with two decimals and thousands grouped by ",": 1234.5 gives "1,234.50"; a value that
// rounds to zero never carries a minus sign.
std::string format_price(double value);

// The shortest decimal digits that read back as `value`, written without an exponent
// (1e21 gives "1000000000000000000000", 0.5 gives "0.5", 20.0 gives "20").
std::string shortest_decimal(double value);

} // namespace qv
