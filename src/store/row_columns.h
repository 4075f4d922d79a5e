#pragma once
// Private to the row readers: a column of a row object as `query_json_rows` gives it, read the way
// the callers always read them (a text that is not a string is empty, an integer that is not an
// integer is none).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace qv::row_columns {

inline std::string text(const Json& row, std::string_view column) {
    return json_str_member(row, column);
}

inline std::string text_or(const Json& row, std::string_view column, std::string_view fallback) {
    return json_optional_str(row, column).value_or(std::string(fallback));
}

inline std::optional<std::string> optional_text(const Json& row, std::string_view column) {
    return json_optional_str(row, column);
}

inline std::optional<int64_t> optional_int(const Json& row, std::string_view column) {
    return json_int64(json_member(row, column));
}

inline int64_t int_or(const Json& row, std::string_view column, int64_t fallback) {
    return optional_int(row, column).value_or(fallback);
}

inline std::optional<double> optional_real(const Json& row, std::string_view column) {
    const Json& value = json_member(row, column);
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

} // namespace qv::row_columns
