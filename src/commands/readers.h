#pragma once
// Argument readers: each takes the call and an argument key and gives the value or the error
// text of the first failing read. No reader converts between kinds: "5" is no integer, 1 is no
// boolean and 5.0 is no integer. Optional readers treat an absent key and null alike.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"

namespace qv {

Result<int64_t> read_int_arg(const CommandCall& call, std::string_view key);
Result<uint64_t> read_count_arg(const CommandCall& call, std::string_view key);
Result<double> read_number_arg(const CommandCall& call, std::string_view key);
Result<bool> read_bool_arg(const CommandCall& call, std::string_view key);
Result<std::string> read_text_arg(const CommandCall& call, std::string_view key);
// Any value, null included; also the reader of record arguments.
Result<Json> read_json_arg(const CommandCall& call, std::string_view key);
Result<std::map<std::string, std::string>> read_text_map_arg(const CommandCall& call,
                                                             std::string_view key);
Result<std::vector<int64_t>> read_int_list_arg(const CommandCall& call, std::string_view key);
Result<std::vector<std::string>> read_text_list_arg(const CommandCall& call, std::string_view key);
Result<std::vector<Json>> read_json_list_arg(const CommandCall& call, std::string_view key);

Result<std::optional<int64_t>> read_optional_int_arg(const CommandCall& call, std::string_view key);
// An integer from 0 to 4,294,967,295.
Result<std::optional<uint32_t>> read_optional_count_arg(const CommandCall& call,
                                                        std::string_view key);
Result<std::optional<double>> read_optional_number_arg(const CommandCall& call,
                                                       std::string_view key);
Result<std::optional<bool>> read_optional_bool_arg(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> read_optional_text_arg(const CommandCall& call,
                                                          std::string_view key);
Result<std::optional<Json>> read_optional_json_arg(const CommandCall& call, std::string_view key);
Result<std::optional<std::vector<std::string>>> read_optional_text_list_arg(const CommandCall& call,
                                                                            std::string_view key);

// Row ids (SiteId, BriefId, ArticleId): read as read_int_arg and friends read an integer, with
// the same errors, and typed here at the edge so that nothing past the command mixes them up.
template <typename Id> Result<Id> read_id_arg(const CommandCall& call, std::string_view key);
template <typename Id>
Result<std::optional<Id>> read_optional_id_arg(const CommandCall& call, std::string_view key);
template <typename Id>
Result<std::vector<Id>> read_id_list_arg(const CommandCall& call, std::string_view key);

// For readers of typed records: `convert` turns a present, non-null value into T or answers
// the JSON reader's description of the mismatch, which is wrapped in the "invalid args" text.
template <typename T, typename Convert>
Result<T> read_arg_with(const CommandCall& call, std::string_view key, Convert convert);

// The JSON reader's words for a mismatch, for typed readers' converters
// ("invalid type: string \"5\", expected i64").
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

// ---- implementation of the template ----

namespace detail {
// The member under `key`: an error for a bytes payload or an absent key, else the value (which
// may be null).
Result<const Json*> required_member(const CommandCall& call, std::string_view key);
std::string invalid_args(const CommandCall& call, std::string_view key, const std::string& why);
} // namespace detail

template <typename T, typename Convert>
Result<T> read_arg_with(const CommandCall& call, std::string_view key, Convert convert) {
    QV_ASSIGN_OR_RETURN(const Json* value, detail::required_member(call, key));
    Result<T> converted = convert(*value);
    if (!converted.ok()) return Error(detail::invalid_args(call, key, converted.error()));
    return converted;
}

template <typename Id> Result<Id> read_id_arg(const CommandCall& call, std::string_view key) {
    QV_ASSIGN_OR_RETURN(int64_t value, read_int_arg(call, key));
    return Id(value);
}

template <typename Id>
Result<std::optional<Id>> read_optional_id_arg(const CommandCall& call, std::string_view key) {
    QV_ASSIGN_OR_RETURN(std::optional<int64_t> value, read_optional_int_arg(call, key));
    if (!value) return std::optional<Id>();
    return std::optional<Id>(Id(*value));
}

template <typename Id>
Result<std::vector<Id>> read_id_list_arg(const CommandCall& call, std::string_view key) {
    QV_ASSIGN_OR_RETURN(std::vector<int64_t> values, read_int_list_arg(call, key));
    return std::vector<Id>(values.begin(), values.end());
}

} // namespace qv
