/*
 * Checks how JSON values become text and numbers. Several conversions look alike but differ on
 * null, text, reals and containers, so one table runs the same values through five of them side by
 * side. The other tests cover lookups built on JSON rows, the reading of unsigned numbers, and
 * price formatting, mostly at the edges where a conversion gives up, saturates or rounds.
 */
#include "records/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace qv {
namespace {

// The five value-to-text rules side by side: the same values, five different answers.
TEST(JsonText, FiveRulesGiveTheirOwnTextForTheSameValue) {
    struct Case {
        Json value;
        std::string plain, display, to_string;
        std::optional<std::string> scalar;
        std::string value_text;
    };
    // The columns part in four places. Null is "null", empty or absent; 20.0 loses its fraction
    // only in display; text keeps its quotes and escapes only in value_text; arrays and objects
    // become "undefined", compact JSON or nothing. Object members come out in key order, so b
    // before a in the input prints as a before b.
    const Case cases[] = {
        {nullptr, "null", "", "", std::nullopt, "null"},
        {true, "true", "true", "true", "true", "true"},
        {false, "false", "false", "false", "false", "false"},
        {7, "7", "7", "7", "7", "7"},
        {-3, "-3", "-3", "-3", "-3", "-3"},
        {20.0, "20.0", "20", "20.0", "20.0", "20.0"},
        {19.9, "19.9", "19.9", "19.9", "19.9", "19.9"},
        {"abc", "abc", "abc", "abc", "abc", "\"abc\""},
        {"", "", "", "", "", "\"\""},
        {"say \"hi\"", "say \"hi\"", "say \"hi\"", "say \"hi\"", "say \"hi\"",
         "\"say \\\"hi\\\"\""},
        {Json::array({1, "a"}), "undefined", "[1,\"a\"]", "[1,\"a\"]", std::nullopt, "[1,\"a\"]"},
        {Json{{"b", 1}, {"a", 2}}, "undefined", "{\"a\":2,\"b\":1}", "{\"a\":2,\"b\":1}",
         std::nullopt, "{\"a\":2,\"b\":1}"},
    };
    for (const auto& c : cases) {
        // The value is added to any failure message, since the loop would otherwise not tell which
        // row failed.
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(json_value_plain_text(c.value), c.plain);
        EXPECT_EQ(json_value_display(c.value), c.display);
        // This conversion takes a list, so the single value is wrapped, and at(0) throws if the
        // result came back empty.
        EXPECT_EQ(json_values_to_strings(std::vector<Json>{c.value}).at(0), c.to_string);
        EXPECT_EQ(json_scalar_text(c.value), c.scalar);
        EXPECT_EQ(json_value_text(c.value), c.value_text);
    }
}

TEST(JsonText, ValuesToStringsKeepsLengthAndOrder) {
    std::vector<Json> values = {nullptr, "s", 3, true, Json::array({"x"})};
    EXPECT_EQ(json_values_to_strings(values),
              (std::vector<std::string>{"", "s", "3", "true", "[\"x\"]"}));
    EXPECT_TRUE(json_values_to_strings({}).empty());
}

TEST(JsonText, JsonValueTextOfTwoTextsIsNineCharacters) {
    EXPECT_EQ(json_value_text(Json::array({"a", "b"})), "[\"a\",\"b\"]");
    // Brackets, quotes and the comma count towards the size: 1 + 3 + 1 + 3 + 1 = 9.
    EXPECT_EQ(json_value_text(Json::array({"a", "b"})).size(), 9u);
}

TEST(JsonText, DisplayWritesDoublesInPlainDecimal) {
    struct Case {
        double value;
        const char* text;
    };
    // No exponent is written at either end of the scale, and the digits are the shortest that read
    // back as the same double, which is why 0.1 + 0.2 shows its trailing 4.
    const Case cases[] = {
        {20.0, "20"},
        {0.0, "0"},
        {0.5, "0.5"},
        {-19.9, "-19.9"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_value_display(Json(c.value)), c.text) << c.value;
    // 1.5e300 is 15 times 10 to the power 299, hence the two digits followed by 299 zeros.
    EXPECT_EQ(shortest_decimal(1.5e300), "15" + std::string(299, '0'));
}

TEST(JsonText, TextFieldTakesTheFirstNonBlankScalarMember) {
    Json row = {{"blank", "   "},
                {"count", 5},
                {"name", " Bike "},
                {"none", nullptr},
                {"list", Json::array({"x"})}};
    // The order of the names decides, not the order in the row. Blank text, null and the list are
    // passed over, and count is reached before name, so the number 5 is returned as text.
    EXPECT_EQ(json_text_field(row, {"blank", "none", "list", "count", "name"}), "5");
    EXPECT_EQ(json_text_field(row, {"name"}), "Bike");
    EXPECT_EQ(json_text_field(row, {"blank", "missing", "none", "list"}), std::nullopt);
    // A value that is not an object has no members, so the result is absent even though its text
    // equals the name asked for.
    EXPECT_EQ(json_text_field(Json("name"), {"name"}), std::nullopt);
}

TEST(JsonText, UnsignedReadsIntegersRealsAndDigitTexts) {
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    struct Case {
        Json value;
        std::optional<uint64_t> expected;
    };
    // Reals are cut towards zero and capped, so 3.9 gives 3 and 1e30 gives the maximum, but any
    // negative is refused, even -0.5, which would cut to 0. Texts are not capped: one above the
    // maximum gives no value. Surrounding blanks and a leading plus are accepted; a sign without
    // digits is not.
    const Case cases[] = {
        {5, 5},
        {0, 0},
        {-1, std::nullopt},
        {Json(max), max},
        {3.9, 3},
        {-0.5, std::nullopt},
        {1e30, max},
        {"42", 42},
        {" +7 ", 7},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"-3", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"18446744073709551615", max},
        {"18446744073709551616", std::nullopt},
        {"\u0663", std::nullopt}, // an Arabic-Indic digit is no decimal digit here
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(json_unsigned(c.value), c.expected) << c.value.dump();
}

TEST(JsonText, AdditionalAttributeMatchesNamesIgnoringAsciiCase) {
    Json product = {{"additional", Json::array({Json{{"name", 5}, {"value", "no"}},
                                                Json{{"name", "EAN"}, {"value", 8712345}},
                                                Json{{"name", "ean"}, {"value", "other"}}})}};
    // The entry whose name is the number 5 is skipped without an error. "EAN" comes before "ean",
    // so its number is returned, as text.
    EXPECT_EQ(additional_attribute(product, "ean"), "8712345");
    EXPECT_EQ(additional_attribute(product, "colour"), std::nullopt);

    // A lone object in place of the array is read as a list of one entry.
    Json single = {{"additional", {{"name", "Color"}, {"value", "red"}}}};
    EXPECT_EQ(additional_attribute(single, "COLOR"), "red");

    // The first matching entry decides, even when its value has no text.
    Json null_first = {{"additional", Json::array({Json{{"name", "ean"}, {"value", nullptr}},
                                                   Json{{"name", "ean"}, {"value", "9"}}})}};
    EXPECT_EQ(additional_attribute(null_first, "ean"), std::nullopt);

    EXPECT_EQ(additional_attribute(Json{{"additional", "ean"}}, "ean"), std::nullopt);
    EXPECT_EQ(additional_attribute(Json::array(), "ean"), std::nullopt);
    // ASCII-only folding: a non-ASCII capital does not match its lower case.
    Json accented = {{"additional", {{"name", "\u00C9TAT"}, {"value", "x"}}}};
    EXPECT_EQ(additional_attribute(accented, "\u00E9tat"), std::nullopt);
}

TEST(JsonText, FormatPriceGroupsThousandsAndRoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        const char* text;
    };
    // The sign is decided after rounding: -0.001 rounds to zero and loses its minus, while -0.005
    // rounds away from zero to -0.01. Rounding can also add a digit group, as 999999.999 becomes
    // 1,000,000.00, so grouping has to work on the rounded number.
    const Case cases[] = {
        {1234.5, "1,234.50"},
        {-0.001, "0.00"},
        {0, "0.00"},
        {-0.0, "0.00"},
        {12.5, "12.50"},
        {100, "100.00"},
        {999.994, "999.99"},
        {1000, "1,000.00"},
        {-1234567.891, "-1,234,567.89"},
        {0.005, "0.01"},
        {-0.005, "-0.01"},
        {999999.999, "1,000,000.00"},
        {1e15, "1,000,000,000,000,000.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_price(c.value), c.text) << c.value;
}

} // namespace
} // namespace qv
