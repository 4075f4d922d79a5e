#pragma once
// The message forms of the record readers ("missing field `id`", "invalid type: null, expected a
// string", ...), shared by the typed-record codecs and the command argument readers.

#include "platform/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::decode_errors {

// The value found, in the reader's words: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string found(const Json& value);

std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

} // namespace qv::decode_errors
