#include "platform/json.h"

#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qv {
namespace {

TEST(Json, DumpIsCompactSortedAndReplacesInvalidUtf8) {
    Json value = {{"b", 1}, {"a", {true, nullptr, 1.5}}, {"t\xFF", "x\xC3y"}, {"é", "ü"}};
    EXPECT_EQ(json_dump(value),
              "{\"a\":[true,null,1.5],\"b\":1,\"t\uFFFD\":\"x\uFFFDy\",\"é\":\"ü\"}");
    // Replacement follows valid_utf8: one U+FFFD per maximal ill-formed subpart, written raw.
    for (const char* bad : {"\xED\xA0\x80", "\xF0\x9Fx", "\xC3", "a\377\376b"})
        EXPECT_EQ(json_dump(Json(bad)), "\"" + valid_utf8(bad) + "\"") << bad;
    EXPECT_EQ(json_dump(Json("quote\" back\\ nl\n")), "\"quote\\\" back\\\\ nl\\n\"");
}

TEST(Json, ParseGivesTheValueOrTheParsersMessage) {
    auto ok = parse_json(R"( {"a": [1, 2.5, "x"], "b": null} )");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ((*ok)["a"][2], "x");

    for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "tru", "\"\xFF\""}) {
        auto result = parse_json(bad);
        ASSERT_FALSE(result.ok()) << bad;
        EXPECT_TRUE(result.error().starts_with("parse error")) << result.error();
    }
    EXPECT_NE(parse_json("[1,]").error().find("line 1, column 4"), std::string::npos)
        << parse_json("[1,]").error();
}

TEST(Json, IntegersAreWholeJsonNumbersThatFitInt64) {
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
        EXPECT_EQ(is_json_int64(*value), c.int64.has_value()) << c.text;
        EXPECT_EQ(json_uint64(*value), c.uint64) << c.text;
    }
    // Values built in code rather than parsed: signed and unsigned storage alike.
    EXPECT_EQ(json_int64(Json(int64_t{-7})), -7);
    EXPECT_EQ(json_int64(Json(uint64_t{7})), 7);
    EXPECT_EQ(json_uint64(Json(int64_t{7})), 7u);
    EXPECT_FALSE(json_int64(Json(7.0)).has_value());
}

} // namespace
} // namespace qv
