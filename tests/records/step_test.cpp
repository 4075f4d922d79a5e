/*
 * Exercises reading and writing of a Step in its two JSON shapes, an object with named members and
 * an array with elements by position. Reading goes through read_step, read_step_ref and the list
 * reader, and error texts are compared word for word. Writing has two routes: text appended to a
 * string in declaration order, and a Json value whose keys come out sorted. Several tests send
 * written output back through the reader to show that the two sides agree.
 */
#include "records/step.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Bad JSON in a test case is recorded as a failure with its text, and a null value is returned so
// that the calling test can go on.
Json parse(std::string_view text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : Json();
}

TEST(StepCodec, ReadStepsKeepsTheStepsThatReadInOrder) {
    // The second element has no id and the third is a number. Both are dropped without an error,
    // and the surviving step gets the defaults: empty label, enabled, null config.
    auto steps = read_steps(
        parse(R"([{"id":"a","type":"write"},{"type":"images"},5])").get<Json::array_t>());
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], (Step{"a", "write", "", true, nullptr}));
}

TEST(StepCodec, ReaderMessages) {
    struct Case {
        const char* json;
        const char* error; // nullptr: reads
    };
    // The array shape needs at least id and type, and takes at most five elements. Shorter arrays
    // are reported with the expected length of 5, although two elements already read. With both
    // required members absent, the missing id is reported first. Unknown object members such as
    // "extra" are ignored.
    const Case cases[] = {
        {R"({"id":"a","type":"w","enabled":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"a","type":"w","extra":{"x":1}})", nullptr},
        {R"(["a","b"])", nullptr},
        {R"(["a"])", "invalid length 1, expected struct Step with 5 elements"},
        {R"([])", "invalid length 0, expected struct Step with 5 elements"},
        {R"(["a","b","",true,null,1])", "invalid length 6, expected fewer elements in array"},
        {R"(["a","b","L",false,{"k":1}])", nullptr},
        {R"({"type":"w"})", "missing field `id`"},
        {R"({})", "missing field `id`"},
        {R"({"id":"a"})", "missing field `type`"},
        {R"(5)", "invalid type: integer `5`, expected struct Step"},
        {R"(-2)", "invalid type: integer `-2`, expected struct Step"},
        {R"("x")", "invalid type: string \"x\", expected struct Step"},
        {R"(null)", "invalid type: null, expected struct Step"},
        {R"(true)", "invalid type: boolean `true`, expected struct Step"},
        {R"({"id":5,"type":"w"})", "invalid type: integer `5`, expected a string"},
        {R"({"id":"a","type":"w","label":null})", "invalid type: null, expected a string"},
        {R"({"id":"a","type":["w"]})", "invalid type: sequence, expected a string"},
        {R"({"id":{},"type":"w"})", "invalid type: map, expected a string"},
        // Members are read in key order, so a bad "enabled" is found before the missing "id".
        {R"({"enabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        // Elements are read before the length is judged.
        {R"([5])", "invalid type: integer `5`, expected a string"},
        {R"(["a","b","",1.5])", "invalid type: floating point `1.5`, expected a boolean"},
        {R"(["a","b","",true,null,1,2])", "invalid length 7, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        auto step = read_step(parse(c.json));
        if (c.error) {
            // The error may be read only after this check has shown that there is one; a case that
            // wrongly succeeds ends the test here.
            ASSERT_FALSE(step.ok()) << c.json;
            EXPECT_EQ(step.error(), c.error) << c.json;
        } else {
            EXPECT_TRUE(step.ok()) << c.json << ": " << step.error();
        }
        // The by-reference reader follows the same rules.
        auto by_ref = read_step_ref(parse(c.json));
        EXPECT_EQ(by_ref.ok(), step.ok()) << c.json;
        if (!by_ref.ok() && !step.ok()) {
            EXPECT_EQ(by_ref.error(), step.error());
        }
    }
}

TEST(StepCodec, ReadFillsEveryMemberAndDefaults) {
    // The members are given in key order while Step is compared in declaration order, so a mix-up
    // between the two would show.
    auto full = read_step(parse(R"({"config":{"n":2},"enabled":false,"id":"i","label":"L",
                                    "type":"t"})"));
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(*full, (Step{"i", "t", "L", false, Json{{"n", 2}}}));

    auto pair = read_step(parse(R"(["a","b"])"));
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(*pair, (Step{"a", "b", "", true, nullptr}));

    // Null is a valid config, unlike null for enabled or label, which the reader rejects. An
    // explicit null and an absent config therefore end up the same.
    auto config_null = read_step(parse(R"({"id":"a","type":"b","config":null})"));
    ASSERT_TRUE(config_null.ok());
    EXPECT_TRUE(config_null->config.is_null());
}

TEST(StepCodec, ReadStepRefLeavesTheCallersValueIntact) {
    // The nested array gives the config something that would be visibly gone if the reader moved
    // it out of the caller's value instead of copying it.
    const Json value = parse(R"({"id":"a","type":"b","config":{"big":[1,2,3]}})");
    const Json copy = value;
    auto step = read_step_ref(value);
    ASSERT_TRUE(step.ok());
    EXPECT_EQ(value, copy);
    EXPECT_EQ(step->config, copy["config"]);
}

TEST(StepCodec, WritersUseDeclarationOrderOnlyForText) {
    // The same step is written three ways. The text and OrderedJson keep id, type, label, enabled,
    // config, while step_to_json sorts the keys and starts with config.
    Step step{"a", "write", "", true, nullptr};
    std::string text;
    write_step_text(step, text);
    EXPECT_EQ(text, R"({"id":"a","type":"write","label":"","enabled":true,"config":null})");
    EXPECT_EQ(json_dump(step_to_json(step)),
              R"({"config":null,"enabled":true,"id":"a","label":"","type":"write"})");
    EXPECT_EQ(OrderedJson(step).dump(), text);
}

TEST(StepCodec, WriteStepTextEscapesLikeJsonAndWritesConfigCompactly) {
    // The "prefix:" shows that the writer appends and leaves earlier content alone. Quotes,
    // backslashes and control characters are escaped, but the accented letter stays as raw UTF-8.
    // Config keys come out sorted, so "a" precedes "b".
    Step step{"x\"y", "t", "a\\b\n\x01\u00E9", false, Json{{"b", 1}, {"a", Json::array({2.5})}}};
    std::string text = "prefix:";
    write_step_text(step, text);
    EXPECT_EQ(text, "prefix:{\"id\":\"x\\\"y\",\"type\":\"t\",\"label\":\"a\\\\b\\n\\u0001\u00E9\","
                    "\"enabled\":false,\"config\":{\"a\":[2.5],\"b\":1}}");

    // The prefix is 7 bytes long, so substr(7) leaves just the JSON for the round trip.
    auto back = read_step(parse(text.substr(7)));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, step);
}

TEST(StepCodec, ListsOfSteps) {
    std::vector<Step> steps = {{"a", "write", "", true, nullptr},
                               {"b", "images", "Pics", false, 3}};
    std::string text;
    write_step_text(steps, text);
    EXPECT_EQ(text, R"([{"id":"a","type":"write","label":"","enabled":true,"config":null},)"
                    R"({"id":"b","type":"images","label":"Pics","enabled":false,"config":3}])");
    // An empty list must still write "[]", since writing nothing would not be valid JSON.
    std::string empty;
    write_step_text(std::vector<Step>{}, empty);
    EXPECT_EQ(empty, "[]");

    Json array = step_to_json(steps);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[1]["label"], "Pics");
    EXPECT_EQ(read_steps(array.get<Json::array_t>()), steps);
}

TEST(StepCodec, InvalidUtf8InAStepIsReplacedWhenWritten) {
    // The byte 0xFF can never occur in UTF-8. It is replaced by U+FFFD, so writing succeeds and
    // the text stays valid, but such a label does not survive a round trip unchanged.
    Step step{"a", "b", "bad\xFF", true, nullptr};
    std::string text;
    write_step_text(step, text);
    EXPECT_EQ(text, "{\"id\":\"a\",\"type\":\"b\",\"label\":\"bad\uFFFD\",\"enabled\":true,"
                    "\"config\":null}");
}

} // namespace
} // namespace qv
