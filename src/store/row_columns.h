#pragma once
// Private to the row readers: a column of a row object as `query_json_rows` gives it, read with a
// fallback where it is missing or of another type, and the one-row read each reader makes; the
// plain reads are platform/json.h's (json_str_member, json_optional_str, json_int64_member).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"
#include "store/store.h"

namespace qv::row_columns {

inline std::string text_or(const Json& row, std::string_view column, std::string_view fallback) {
    return json_optional_str(row, column).value_or(std::string(fallback));
}

inline int64_t int_or(const Json& row, std::string_view column, int64_t fallback) {
    return json_int64_member(row, column).value_or(fallback);
}

inline std::optional<double> optional_real(const Json& row, std::string_view column) {
    const Json& value = json_member(row, column);
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

// The row that `sql` (one id bound as ?1) selects, as `Row::from_row` reads it, or none.
template <class Row>
Result<std::optional<Row>> find_one(Db::Locked& db, std::string_view sql, int64_t id) {
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(db, sql, {id}));
    if (rows.empty()) return std::optional<Row>();
    return std::optional<Row>(Row::from_row(rows.front()));
}

// The row found, or `missing` (kind NotFound) when there was none.
template <class Row> Result<Row> required(Result<std::optional<Row>> found, const char* missing) {
    if (!found.ok()) return Error(found.error(), found.error_kind());
    if (!*found) return Error(missing, ErrorKind::NotFound);
    return std::move(**found);
}

} // namespace qv::row_columns
