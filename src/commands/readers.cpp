/*
 * Reads command arguments out of the call's JSON and turns each mismatch into an error text that
 * names the command and the key. Small converters check one JSON value each; the public readers
 * pair a converter with either the required path, which needs the key to be present, or the
 * optional path, which takes absent and null as none. A converter knows only the value, so the
 * command and key are added by the wrapper around it.
 */
#include "commands/readers.h"

#include <limits>

#include "records/decode_errors.h"

namespace qv {

namespace {

bool is_integer(const Json& v) {
    return v.is_number_integer();
} // signed or unsigned, no float

// Signed 64-bit integers, and the error when the value is of another kind or out of range.
Result<int64_t> to_int64(const Json& v) {
    // The kind is checked before the range, so the two faults read differently: "5" is an invalid
    // type, while the integer 9223372036854775808, one above the largest i64, is an invalid value.
    if (!is_integer(v)) return Error(invalid_type(v, "i64"));
    if (auto i = json_int64(v)) return *i;
    return Error(invalid_value(v, "i64"));
}

// A negative number such as -1 passes the integer check and is then refused as an invalid value,
// not as an invalid type.
Result<uint64_t> to_uint64(const Json& v) {
    if (!is_integer(v)) return Error(invalid_type(v, "u64"));
    if (auto u = json_uint64(v)) return *u;
    return Error(invalid_value(v, "u64"));
}

// The value is read as 64 bits and compared before the cast; without that, 4294967296 would
// silently become 0.
Result<uint32_t> to_uint32(const Json& v) {
    if (!is_integer(v)) return Error(invalid_type(v, "u32"));
    auto u = json_uint64(v);
    if (!u || *u > std::numeric_limits<uint32_t>::max()) return Error(invalid_value(v, "u32"));
    return static_cast<uint32_t>(*u);
}

// Whole numbers are accepted too: 5 gives 5.0. Integers beyond 2^53 may lose their last digits in
// a double.
Result<double> to_number(const Json& v) {
    if (!v.is_number()) return Error(invalid_type(v, "f64"));
    return v.get<double>();
}

Result<bool> to_bool(const Json& v) {
    if (!v.is_boolean()) return Error(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

Result<std::string> to_text(const Json& v) {
    if (!v.is_string()) return Error(invalid_type(v, "a string"));
    return v.get<std::string>();
}

// Cannot fail, so it lets null through; whether null ever gets here depends on the required or
// optional path.
Result<Json> json_as_is(const Json& v) {
    return v;
}

// Converts the elements in order and stops at the first bad one, so a caller gets the whole list
// or an error, never a part. For [1,"a"] read as integers the error describes "a", without its
// position.
template <typename T, typename Item> Result<std::vector<T>> to_list(const Json& v, Item item) {
    if (!v.is_array()) return Error(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        QV_ASSIGN_OR_RETURN(T x, item(e));
        out.push_back(std::move(x));
    }
    return out;
}

// Each value must be a string: {"a":1} is refused rather than turned into "1". The result is
// ordered by key, whatever order the caller used.
Result<std::map<std::string, std::string>> to_text_map(const Json& v) {
    if (!v.is_object()) return Error(invalid_type(v, "a map"));
    std::map<std::string, std::string> out;
    for (const auto& [k, e] : v.items()) {
        QV_ASSIGN_OR_RETURN(std::string text, to_text(e));
        out.emplace(k, std::move(text));
    }
    return out;
}

// Optional kinds: absent and null give none; anything else must convert.
template <typename T, typename Convert>
Result<std::optional<T>> read_optional(const CommandCall& call, std::string_view key,
                                       Convert convert) {
    // Without JSON arguments required_member fails on its first check, so its error can be taken
    // unchecked, and both paths word a bytes payload alike.
    if (!call.args()) return Error(detail::required_member(call, key).error());
    const Json& args = *call.args();
    // Arguments that are no object hold no keys, so the key counts as absent; the required path
    // reports a missing key in that case.
    if (!args.is_object()) return std::optional<T>();
    auto it = args.find(key);
    // Null ends here, before the converter, so even the optional JSON reader never hands out a
    // null value.
    if (it == args.end() || it->is_null()) return std::optional<T>();
    Result<T> converted = convert(*it);
    if (!converted.ok()) return Error(detail::invalid_args(call, key, converted.error()));
    return std::optional<T>(std::move(converted).value());
}

} // namespace

// The JSON reader's words for a mismatch: what was found and what was expected.
std::string invalid_type(const Json& found, std::string_view expected) {
    return decode_errors::invalid_type(decode_errors::found(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return decode_errors::invalid_value(decode_errors::found(found), expected);
}

namespace detail {

// A null member counts as present and is left to the converter: to_text refuses it, json_as_is
// accepts it.
Result<const Json*> required_member(const CommandCall& call, std::string_view key) {
    if (!call.args()) {
        return Error("command " + std::string(call.command()) + " expected a value for key " +
                     std::string(key) + " but the IPC call used a bytes payload");
    }
    const Json& args = *call.args();
    if (args.is_object()) {
        auto it = args.find(key);
        // Points into the call's own arguments without a copy, so the pointer must not outlive
        // them.
        if (it != args.end()) return &*it;
    }
    return Error("command " + std::string(call.command()) + " missing required key " +
                 std::string(key));
}

// For the key count of topic_expand sent as "5" the text is: invalid args `count` for command
// `topic_expand`: invalid type: string "5", expected u64.
std::string invalid_args(const CommandCall& call, std::string_view key, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(call.command()) +
           "`: " + why;
}

} // namespace detail

Result<int64_t> read_int_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<int64_t>(call, key, to_int64);
}
Result<uint64_t> read_count_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<uint64_t>(call, key, to_uint64);
}
Result<double> read_number_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<double>(call, key, to_number);
}
Result<bool> read_bool_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<bool>(call, key, to_bool);
}
Result<std::string> read_text_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<std::string>(call, key, to_text);
}
Result<Json> read_json_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<Json>(call, key, json_as_is);
}
Result<std::map<std::string, std::string>> read_text_map_arg(const CommandCall& call,
                                                             std::string_view key) {
    return read_arg_with<std::map<std::string, std::string>>(call, key, to_text_map);
}
// The lambda fixes the element converter, because read_arg_with calls its converter with the value
// alone.
Result<std::vector<int64_t>> read_int_list_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<std::vector<int64_t>>(
        call, key, [](const Json& v) { return to_list<int64_t>(v, to_int64); });
}
Result<std::vector<std::string>> read_text_list_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<std::vector<std::string>>(
        call, key, [](const Json& v) { return to_list<std::string>(v, to_text); });
}
Result<std::vector<Json>> read_json_list_arg(const CommandCall& call, std::string_view key) {
    return read_arg_with<std::vector<Json>>(
        call, key, [](const Json& v) { return to_list<Json>(v, json_as_is); });
}

Result<std::optional<int64_t>> read_optional_int_arg(const CommandCall& call,
                                                     std::string_view key) {
    return read_optional<int64_t>(call, key, to_int64);
}
Result<std::optional<uint32_t>> read_optional_count_arg(const CommandCall& call,
                                                        std::string_view key) {
    return read_optional<uint32_t>(call, key, to_uint32);
}
Result<std::optional<double>> read_optional_number_arg(const CommandCall& call,
                                                       std::string_view key) {
    return read_optional<double>(call, key, to_number);
}
Result<std::optional<bool>> read_optional_bool_arg(const CommandCall& call, std::string_view key) {
    return read_optional<bool>(call, key, to_bool);
}
Result<std::optional<std::string>> read_optional_text_arg(const CommandCall& call,
                                                          std::string_view key) {
    return read_optional<std::string>(call, key, to_text);
}
// Absent and null both give none; a command that has to see an explicit null needs read_json_arg,
// which in turn insists on the key.
Result<std::optional<Json>> read_optional_json_arg(const CommandCall& call, std::string_view key) {
    return read_optional<Json>(call, key, json_as_is);
}
Result<std::optional<std::vector<std::string>>> read_optional_text_list_arg(const CommandCall& call,
                                                                            std::string_view key) {
    // Only the list as a whole may be null: ["a",null] is refused, because its elements go through
    // to_text.
    return read_optional<std::vector<std::string>>(
        call, key, [](const Json& v) { return to_list<std::string>(v, to_text); });
}

} // namespace qv
