/*
 * Builds the texts of decoding errors. A caller describes the offending value with found and
 * passes that to invalid_type or invalid_value, which add what was expected; the other forms need
 * just a field name or a length. The functions return text without a position, and the category
 * reader appends line and column itself.
 */
#include "records/decode_errors.h"

#include <cstdio>

namespace qv::decode_errors {

namespace {

// A text as a debugging form shows it: quoted, with quotes, backslashes and control characters
// escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // With a signed char, UTF-8 bytes of 0x80 and above would be negative and count as control
        // characters below; as unsigned they are copied unchanged.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buffer[12];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                out += buffer;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string found(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Signed and unsigned storage share one wording, so a message does not reveal how the parser
    // kept the number.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + json_dump(value) + "`";
    case Json::value_t::number_float:
        return "floating point `" + json_dump(value) + "`";
    case Json::value_t::string:
        // The string is quoted in full, whatever its length, so the message grows with the input.
        return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        return "null";
    }
    // Reached for a type value outside the enumerators above; without it the function would end
    // without returning a string.
    return "null";
}

std::string missing_field(std::string_view field) {
    return "missing field `" + std::string(field) + "`";
}

std::string duplicate_field(std::string_view field) {
    return "duplicate field `" + std::string(field) + "`";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// For a value of the right type that is out of range, while invalid_type is for one of the wrong
// type.
std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

} // namespace qv::decode_errors
