/*
 * Pins down how the JSON helpers turn values into text and back, and which values they accept as
 * integers, texts, members or truths. Most tests walk a table and feed each row to several
 * helpers, so helpers that answer related questions must agree on the same input. Integer rows go
 * through the parser first, because the number type it stores decides the answer; values built in
 * code are checked after them. Failure messages carry the input, which tells the rows apart.
 */
#include "platform/json.h"

#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace qv {
namespace {

TEST(Json, DumpIsCompactSortedAndReplacesInvalidUtf8) {
    // The keys are listed out of order to show the sorting, and "é" ends up last because its first
    // byte, 0xC3, is greater than any ASCII letter. 0xFF can never occur in UTF-8, and 0xC3 needs
    // a continuation byte that "y" is not, so each turns into one U+FFFD, in a key as well as in a
    // value.
    Json value = {{"b", 1}, {"a", {true, nullptr, 1.5}}, {"t\xFF", "x\xC3y"}, {"é", "ü"}};
    EXPECT_EQ(json_dump(value),
              "{\"a\":[true,null,1.5],\"b\":1,\"t\uFFFD\":\"x\uFFFDy\",\"é\":\"ü\"}");
    // Replacement follows valid_utf8: one U+FFFD per maximal ill-formed subpart, written raw.
    for (const char* bad : {"\xED\xA0\x80", "\xF0\x9Fx", "\xC3", "a\377\376b"})
        EXPECT_EQ(json_dump(Json(bad)), "\"" + valid_utf8(bad) + "\"") << bad;
    // Quotes, backslashes and control characters must be escaped or the output would not parse
    // again.
    EXPECT_EQ(json_dump(Json("quote\" back\\ nl\n")), "\"quote\\\" back\\\\ nl\\n\"");
}

TEST(Json, ParseGivesTheValueOrTheParsersMessage) {
    auto ok = parse_json(R"( {"a": [1, 2.5, "x"], "b": null} )");
    // ASSERT ends the test here on failure, because the next check reads the parsed value.
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ((*ok)["a"][2], "x");

    // In order: no value at all, an unclosed object, a trailing comma, text after a complete
    // value, a cut-off literal, and a byte that is not UTF-8. The last one shows that parsing
    // refuses invalid UTF-8, while json_dump replaces it.
    for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "tru", "\"\xFF\""}) {
        auto result = parse_json(bad);
        ASSERT_FALSE(result.ok()) << bad;
        EXPECT_TRUE(result.error().starts_with("parse error")) << result.error();
    }
    // Columns count from 1: the comma is column 3, and the parser fails on the bracket in column
    // 4, where it needs another value.
    EXPECT_NE(parse_json("[1,]").error().find("line 1, column 4"), std::string::npos)
        << parse_json("[1,]").error();
}

TEST(Json, IntegersAreWholeJsonNumbersThatFitInt64) {
    // An empty optional means the helper must give no value for that text. The two columns are
    // independent: -5 fits only int64, 2^63 fits only uint64, and 5 fits both.
    struct Case {
        const char* text;
        std::optional<int64_t> int64;
        std::optional<uint64_t> uint64;
    };
    const Case cases[] = {
        {"5", 5, 5},
        {"-5", -5, std::nullopt},
        {"0", 0, 0},
        {"5.0", std::nullopt, std::nullopt}, // a float, even though it is whole
        {"5e2", std::nullopt, std::nullopt},
        {"9223372036854775807", std::numeric_limits<int64_t>::max(), 9223372036854775807u},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min(), std::nullopt},
        {"9223372036854775808", std::nullopt, 9223372036854775808u}, // 2^63
        {"18446744073709551615", std::nullopt, std::numeric_limits<uint64_t>::max()},
        {"18446744073709551616", std::nullopt, std::nullopt}, // beyond uint64: a float
        {"\"5\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = parse_json(c.text);
        ASSERT_TRUE(value.ok()) << c.text;
        EXPECT_EQ(json_int64(*value), c.int64) << c.text;
        // The predicate has to be true exactly when json_int64 gives a value, so its expectation
        // is derived from the same column.
        EXPECT_EQ(is_json_int64(*value), c.int64.has_value()) << c.text;
        EXPECT_EQ(json_uint64(*value), c.uint64) << c.text;
    }
    // Values built in code rather than parsed: signed and unsigned storage alike.
    EXPECT_EQ(json_int64(Json(int64_t{-7})), -7);
    // Storage type must not matter as long as the number fits: an unsigned 7 reads as int64, and a
    // signed 7 reads as uint64 below.
    EXPECT_EQ(json_int64(Json(uint64_t{7})), 7);
    EXPECT_EQ(json_uint64(Json(int64_t{7})), 7u);
    // A float is refused even when it is whole, just like the parsed "5.0" above.
    EXPECT_FALSE(json_int64(Json(7.0)).has_value());
}

// The member reads the program's folders used to write for themselves: a missing member, a null
// one, a member of another type and a non-object all read as "nothing", and only json_find tells
// a null member from a missing one.
TEST(Json, MemberReadsTellTextsAndIntegersFromEverythingElse) {
    // "huge" is 2^63, one more than the largest int64, so the member is found but gives no
    // integer. "float" gives none because of its type, and "number_text" because texts are not
    // converted to numbers.
    const Json object = {{"text", "é x"},
                         {"empty", ""},
                         {"null", nullptr},
                         {"int", -3},
                         {"huge", uint64_t{9223372036854775808u}},
                         {"float", 5.0},
                         {"number_text", "5"},
                         {"list", {"a"}}};
    // An empty text and an absent one both give "" in str, so that column alone cannot tell them
    // apart; found_str can. non_empty treats the two alike on purpose of its contract: both give
    // nothing.
    struct Case {
        const char* key;
        std::string str;
        std::optional<std::string> non_empty;
        std::optional<int64_t> int64;
        bool found;
        bool found_str;
    };
    const Case cases[] = {
        {"text", "é x", "é x", std::nullopt, true, true},
        {"empty", "", std::nullopt, std::nullopt, true, true},
        {"null", "", std::nullopt, std::nullopt, true, false},
        {"int", "", std::nullopt, -3, true, false},
        {"huge", "", std::nullopt, std::nullopt, true, false},
        {"float", "", std::nullopt, std::nullopt, true, false},
        {"number_text", "5", "5", std::nullopt, true, true},
        {"list", "", std::nullopt, std::nullopt, true, false},
        {"missing", "", std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_str_member(object, c.key), c.str) << c.key;
        // Reading in two steps, member first and text second, must give the same as
        // json_str_member, for a missing key too.
        EXPECT_EQ(json_str(json_member(object, c.key)), c.str) << c.key;
        EXPECT_EQ(json_non_empty_str(object, c.key), c.non_empty) << c.key;
        EXPECT_EQ(json_int64_member(object, c.key), c.int64) << c.key;
        const Json* found = json_find(object, c.key);
        EXPECT_EQ(found != nullptr, c.found) << c.key;
        // Comparing addresses proves that json_find points into the object itself and not at a
        // copy. The guard is needed because operator[] on a const object requires the key to
        // exist.
        if (found) EXPECT_EQ(found, &object[c.key]) << c.key;
        EXPECT_EQ(json_find_str(object, c.key) != nullptr, c.found_str) << c.key;
    }
    // Not an object: every read finds nothing, whatever the value holds.
    for (const Json& other : {Json(), Json("text"), Json::array({"text"}), Json(7)}) {
        EXPECT_EQ(json_find(other, "text"), nullptr) << other;
        EXPECT_EQ(json_find_str(other, "text"), nullptr) << other;
        EXPECT_EQ(json_str_member(other, "text"), "") << other;
        EXPECT_EQ(json_non_empty_str(other, "text"), std::nullopt) << other;
        EXPECT_EQ(json_int64_member(other, "text"), std::nullopt) << other;
    }
    // A number is not turned into text here: 12 reads as "", and only the text "12" reads as "12".
    EXPECT_EQ(json_str(Json(12)), "");
    EXPECT_EQ(json_str(Json("12")), "12");
}

// Null gives "" and not "null", so the result cannot tell null from an empty text. A top-level
// text comes out without quotes or escapes, but a text inside an array keeps its quotes.
TEST(Json, PlainTextKeepsTextsAndWritesOtherValuesAsJson) {
    const std::pair<Json, std::string> cases[] = {
        {Json(), ""},
        {Json(""), ""},
        {Json("a \"b\""), "a \"b\""},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json(12), "12"},
        {Json(1.5), "1.5"},
        {Json::array({1, "a"}), "[1,\"a\"]"},
        {Json::object(), "{}"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(json_plain_text(value), text) << value;
}

// The two truth readings agree on every value a JSON text can hold and differ only on a binary
// value: json_truthy reads it as false, json_value_is_set as set, an empty one too.
TEST(Json, TruthinessDiffersOnlyOnBinaryValues) {
    struct Case {
        Json value;
        bool truthy;
        bool is_set;
    };
    // Among texts only "" and exactly "0" are false; "00", "0.0" and a single space are true.
    // Negative zero equals zero and is false, while NaN does not and is true. Containers go by
    // whether they are empty, not by what they hold, so [0] is true.
    const Case cases[] = {
        {Json(), false, false},
        {Json(false), false, false},
        {Json(true), true, true},
        {Json(0), false, false},
        {Json(uint64_t{0}), false, false},
        {Json(0.0), false, false},
        {Json(-0.0), false, false},
        {Json(std::numeric_limits<double>::quiet_NaN()), true, true},
        {Json(-1), true, true},
        {Json(0.001), true, true},
        {Json(std::numeric_limits<uint64_t>::max()), true, true},
        {Json(""), false, false},
        {Json("0"), false, false},
        {Json("00"), true, true},
        {Json("0.0"), true, true},
        {Json(" "), true, true},
        {Json("false"), true, true},
        {Json::array(), false, false},
        {Json::array({0}), true, true},
        {Json::object(), false, false},
        {Json::object({{"a", 0}}), true, true},
        {Json::binary({}), false, true},
        {Json::binary({0, 1}), false, true},
        {Json(Json::value_t::discarded), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_truthy(c.value), c.truthy) << c.value.type_name() << " " << c.value;
        EXPECT_EQ(json_value_is_set(c.value), c.is_set) << c.value.type_name() << " " << c.value;
    }
}

} // namespace
} // namespace qv
