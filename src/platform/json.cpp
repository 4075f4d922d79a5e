/*
 * Turns text into JSON values and back, and reads values without assuming their type, so a missing
 * key or a wrong type gives null, nothing or an empty string instead of an exception. Parsing
 * first scans the raw text for excessive nesting and reports failures as an Error. The member
 * readers look a key up through json_member or json_find, then apply a type check to what they
 * got. The functions keep no state between calls apart from one constant null value.
 */
#include "platform/json.h"

#include <limits>

namespace qv {

std::string json_dump(const Json& value) {
    // Compact output with non-ASCII characters left as UTF-8. The replace handler matters: by
    // default nlohmann throws on ill-formed UTF-8 in a string, here such bytes become U+FFFD.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Counts open brackets in one pass without building anything. "[[1],[2]]" peaks at depth 2, so it
// passes a limit of 2 and exceeds a limit of 1 at its second bracket. Brackets inside strings
// don't count, and whether the text is valid JSON is left to the parser.
bool json_nesting_exceeds(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i; // the escaped character, a quote included, ends nothing
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
            // Malformed text may close more than it opened; the unsigned depth must not wrap below
            // 0.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

Result<Json> parse_json(std::string_view text) {
    // Must come before the parse, so that too deep a value is never built: nlohmann's dump
    // recurses once per level.
    if (json_nesting_exceeds(text))
        return Error("the JSON text is nested more than " + std::to_string(k_max_json_depth) +
                     " levels deep");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // nlohmann prefixes its messages with an id such as "[json.exception.parse_error.101] ";
        // the owner only needs the sentence after it.
        std::string_view message = e.what();
        if (message.starts_with("[json.exception.")) {
            size_t close = message.find("] ");
            if (close != std::string_view::npos) message.remove_prefix(close + 2);
        }
        return Error(std::string(message));
    }
}

bool is_json_int64(const Json& value) {
    return json_int64(value).has_value();
}

std::optional<int64_t> json_int64(const Json& value) {
    // Tested first because is_number_integer() is also true for unsigned values, and those above
    // the int64 maximum would come out negative. 9223372036854775807 passes, 9223372036854775808
    // gives none, and so does the float 1.0.
    if (value.is_number_unsigned()) {
        auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

std::optional<uint64_t> json_uint64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        auto n = value.get<int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<uint64_t>(n);
    }
    return std::nullopt;
}

const Json& json_member(const Json& object, std::string_view key) {
    // Shared by all failed lookups, so a reference can be returned. A found member's reference
    // points into `object` and lives no longer than it.
    static const Json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// Unlike json_member, tells an absent key (nullptr) from a member that is null.
const Json* json_find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* json_find_str(const Json& object, std::string_view key) {
    const Json* value = json_find(object, key);
    return value && value->is_string() ? value : nullptr;
}

std::string json_str(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string json_str_member(const Json& object, std::string_view key) {
    return json_str(json_member(object, key));
}

std::optional<int64_t> json_int64_member(const Json& object, std::string_view key) {
    return json_int64(json_member(object, key));
}

std::optional<std::string> json_optional_str(const Json& object, std::string_view key) {
    const Json& value = json_member(object, key);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::string> json_non_empty_str(const Json& object, std::string_view key) {
    const Json& value = json_member(object, key);
    // The type test must stay first, since get_ref throws on a value that is not a string.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
    return value.get<std::string>();
}

std::string json_plain_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return json_dump(value);
}

namespace {

// `binary` is the answer for binary values, the one case where the two callers differ.
bool truthy(const Json& value, bool binary) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0; // NaN too
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // Only the exact text "0" counts as false here; "00", "0.0" and "false" are true.
        return !text.empty() && text != "0";
    }
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    case Json::value_t::binary:
        return binary;
    }
    return false;
}

} // namespace

bool json_truthy(const Json& value) {
    return truthy(value, false);
}

bool json_value_is_set(const Json& value) {
    return truthy(value, true);
}

} // namespace qv
