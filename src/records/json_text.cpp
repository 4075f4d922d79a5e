/*
 * Turns JSON values into text by several deliberately different rules, reads text and whole
 * numbers back out of loosely typed members, and writes doubles as prices or plain decimals.
 * json_scalar_text is the shared gate for lookups: json_text_field and additional_attribute both
 * use it, so null, arrays and objects count as no text there. The functions keep no state, and a
 * value of the wrong kind gives an empty optional or a fixed text instead of an exception from the
 * JSON library.
 */
#include "records/json_text.h"

#include "platform/ascii.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

namespace {} // namespace

std::string json_value_plain_text(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_array() || value.is_object()) return "undefined";
    return json_dump(value);
}

std::string json_value_display(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get_ref<const std::string&>();
    // Only floats take this path; an integer sent through a double could lose digits above 2^53.
    if (value.is_number_float()) return shortest_decimal(value.get<double>());
    return json_dump(value);
}

std::string value_to_text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return json_dump(value);
}

std::vector<std::string> json_values_to_strings(std::span<const Json> values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const Json& value : values) texts.push_back(value_to_text(value));
    return texts;
}

std::optional<std::string> json_scalar_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return json_dump(value);
    return std::nullopt;
}

std::string json_value_text(const Json& value) {
    return json_dump(value);
}

std::optional<std::string> json_text_field(const Json& value,
                                           std::initializer_list<std::string_view> names) {
    if (!value.is_object()) return std::nullopt;
    for (std::string_view name : names) {
        auto member = value.find(name);
        if (member == value.end()) continue;
        auto text = json_scalar_text(*member);
        // A null, array, object or blank member does not end the search: for {"a": " ", "b": 7}
        // and the names a, b the result is "7".
        if (!text) continue;
        std::string trimmed = trim(*text);
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

std::optional<uint64_t> json_unsigned(const Json& value) {
    if (value.is_number_integer()) return json_uint64(value);
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The test comes before truncation, so -0.5 is refused and not turned into 0. NaN needs
        // its own check because each comparison with it is false, and casting it to an integer is
        // undefined.
        if (std::isnan(d) || d < 0) return std::nullopt;
        // 2^64 is exactly representable; anything at or above it saturates.
        if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(d);
    }
    if (value.is_string()) {
        std::string text = trim(value.get_ref<const std::string&>());
        std::string_view digits = text;
        // from_chars accepts no "+", so one is removed by hand: "+7" gives 7, "++7" nothing.
        // Requiring `end` to reach the last character refuses "12a" and "7.0". Digits beyond 64
        // bits give none, unlike a real, which saturates.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty()) return std::nullopt;
        uint64_t n = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

std::optional<std::string> additional_attribute(const Json& product, std::string_view name) {
    if (!product.is_object()) return std::nullopt;
    auto additional = product.find("additional");
    if (additional == product.end()) return std::nullopt;
    auto matches = [&](const Json& entry) {
        if (!entry.is_object()) return false;
        auto entry_name = entry.find("name");
        return entry_name != entry.end() && entry_name->is_string() &&
               equals_ignoring_ascii_case(entry_name->get_ref<const std::string&>(), name);
    };
    auto value_of = [](const Json& entry) -> std::optional<std::string> {
        auto v = entry.find("value");
        if (v == entry.end()) return std::nullopt;
        return json_scalar_text(*v);
    };
    if (additional->is_object()) {
        if (matches(*additional)) return value_of(*additional);
        return std::nullopt;
    }
    if (!additional->is_array()) return std::nullopt;
    // The first entry with the right name decides; if its value is missing or not a scalar, later
    // entries of the same name are not tried.
    for (const Json& entry : *additional)
        if (matches(entry)) return value_of(entry);
    return std::nullopt;
}

std::string format_price(double value) {
    // Rounded from the double's exact value, so an exact tie such as 19.125 goes to the even
    // digit (19.12) and 0.005, stored a little above, gives 0.01.
    double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude)) magnitude = 0;
    // The largest double has 309 digits before the point, so with the point, two decimals and the
    // closing NUL it needs 313 bytes.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.2f", magnitude);
    const std::string digits = buffer;
    const size_t dot = digits.find('.');
    const std::string whole = digits.substr(0, dot);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes where the digits still to come are a multiple of three: "1234567" gets one
        // before index 1 (six left) and index 4 (three left), giving "1,234,567".
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    std::string text = grouped + "." + digits.substr(dot + 1);
    // The rounded digits decide about the sign, so -0.004 gives "0.00"; negative infinity, set to
    // zero above, does too.
    if (value < 0 && digits != "0.00") text.insert(0, "-");
    return text;
}

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)error; // 64 bytes always hold a double in scientific form
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    std::string sign;
    if (text.starts_with('-')) {
        sign = "-";
        text.remove_prefix(1);
    }
    size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    // For 1234.5 the text is "1.2345e+03": the digits become "12345", stoi reads "+03" as 3, and
    // the point goes after four digits.
    int exponent = std::stoi(std::string(text.substr(e + 1)));
    // The digits are d.ddd × 10^exponent: the decimal point goes after exponent + 1 digits.
    int point = exponent + 1;
    std::string out;
    if (point <= 0) {
        // 0.05 arrives as "5e-02", so the point is -1 and one zero goes between "0." and "5".
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        // 20.0 arrives as "2e+01": one digit, but the point stands after two, so one zero is
        // added.
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + "." +
              digits.substr(static_cast<size_t>(point));
    }
    return sign + out;
}

} // namespace qv
