/*
 * Pins down how suggestions and categories are read from JSON and how quality categories are
 * written, error messages included. Suggestions are read from a value that parse has already
 * built, so their messages name no position. Categories are read straight from text through a
 * position that the reader moves, which lets several be taken from one string and lets errors name
 * line and column. Tables of input and expected message hold most of the refusals. Written reports
 * are compared as dumped text, so key order and number format count.
 */
#include "records/codecs.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Reports bad JSON in the test's own input and then goes on with a null value. The check cannot be
// a fatal one, because those return without a value and this function has to return one.
Json parse(std::string_view text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : Json();
}

// Missing members take defaults, but a member given as null is refused. The word count must fit 32
// unsigned bits: 4294967295 passes and 4294967296 does not. An array may stop early, yet ten
// elements are one too many.
TEST(SuggestionCodec, ReaderMessagesAndDefaults) {
    struct Case {
        const char* json;
        // Null means that the reader must accept the input.
        const char* error;
    };
    const Case cases[] = {
        {R"({})", nullptr},
        {R"([])", nullptr},
        {R"({"estimated_word_count":1500.5})",
         "invalid type: floating point `1500.5`, expected u32"},
        {R"({"estimated_word_count":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"estimated_word_count":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"estimated_word_count":"1500"})", "invalid type: string \"1500\", expected u32"},
        {R"({"estimated_word_count":null})", "invalid type: null, expected u32"},
        {R"({"estimated_word_count":4294967295})", nullptr},
        {R"({"title":null})", "invalid type: null, expected a string"},
        {R"({"title":"T","unknown":[1]})", nullptr},
        {R"(["1","2","3","4","5","6",7,"8","9"])", nullptr},
        {R"(["1","2","3","4","5","6",7,"8","9","10"])",
         "invalid length 10, expected fewer elements in array"},
        {R"(["1",2])", "invalid type: integer `2`, expected a string"},
        {R"(5)", "invalid type: integer `5`, expected struct Suggestion"},
        {R"("s")", "invalid type: string \"s\", expected struct Suggestion"},
    };
    for (const auto& c : cases) {
        auto s = read_suggestion(parse(c.json));
        if (c.error) {
            ASSERT_FALSE(s.ok()) << c.json;
            EXPECT_EQ(s.error(), c.error) << c.json;
        } else {
            // The streamed error is evaluated only when the expectation fails, so error() is not
            // called on a good result.
            EXPECT_TRUE(s.ok()) << c.json << ": " << s.error();
        }
    }
}

TEST(SuggestionCodec, FieldsByNameAndByPosition) {
    auto empty = read_suggestion(Json::object());
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->title, "");
    EXPECT_EQ(empty->estimated_word_count, 0u);

    auto named = read_suggestion(parse(R"({"id":"s1","title":"T","focus_keyword":"k",
        "search_intent":"si","content_intent":"ci","description":"d","estimated_word_count":1500,
        "article_type":"guide","status":"approved"})"));
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->id, "s1");
    EXPECT_EQ(named->content_intent, "ci");
    EXPECT_EQ(named->estimated_word_count, 1500u);
    EXPECT_EQ(named->status, "approved");

    // Seven elements fill the fields in order up to the word count; what comes after keeps its
    // default, as the empty article_type shows.
    auto positional = read_suggestion(parse(R"(["i","t","k","si","ci","d",900])"));
    ASSERT_TRUE(positional.ok());
    EXPECT_EQ(positional->id, "i");
    EXPECT_EQ(positional->description, "d");
    EXPECT_EQ(positional->estimated_word_count, 900u);
    EXPECT_EQ(positional->article_type, "");
}

// Reads from the start of the text and drops the end position, so text after the value goes
// unnoticed here. The test on longer texts checks the position.
Result<Category> read_one(std::string_view text) {
    size_t pos = 0;
    return read_category(text, pos);
}

TEST(CategoryCodec, ReaderAcceptsObjectsAndFourElementArrays) {
    auto object = read_one(R"({"id":"c1","name":"Bikes","has_children":false})");
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(object->id, "c1");
    EXPECT_EQ(object->name, "Bikes");
    EXPECT_FALSE(object->has_children);
    EXPECT_FALSE(object->product_count.has_value());

    // An array needs its fourth element even when there is no count, while an object may leave
    // product_count out. Both end as an empty optional.
    auto with_null = read_one(R"(["c1","Bikes",false,null])");
    ASSERT_TRUE(with_null.ok()) << with_null.error();
    EXPECT_FALSE(with_null->product_count.has_value());

    auto with_count = read_one(" [ \"c\" , \"n\" , true , 12 ] ");
    ASSERT_TRUE(with_count.ok()) << with_count.error();
    EXPECT_TRUE(with_count->has_children);
    EXPECT_EQ(with_count->product_count, Json(12));

    // The unknown member holds a closing brace inside a string, so skipping it by counting braces
    // would end too early. The count may be of another JSON type and is kept as it came, and the
    // members may stand in another order.
    auto extra = read_one(R"({"extra":{"deep":[1,{"x":"}"}]},"product_count":"many",
        "name":"N","has_children":true,"id":"I"})");
    ASSERT_TRUE(extra.ok()) << extra.error();
    EXPECT_EQ(extra->product_count, Json("many"));
    EXPECT_EQ(extra->id, "I");

    // The raw literal hands the backslashes to the reader, which must turn the escapes into a
    // quote and an é.
    auto escaped = read_one(R"({"id":"a\"b\u00e9","name":"","has_children":true})");
    ASSERT_TRUE(escaped.ok()) << escaped.error();
    EXPECT_EQ(escaped->id, "a\"b\u00E9");
}

// Lines count from 1, and the column is that of the last character read. The array of three
// elements fails at its closing bracket, column 20, and a missing field at the closing brace. A
// repeated key is reported at the start of its second value: column 16 for the second id. Empty
// text gives column 0.
TEST(CategoryCodec, ReaderMessagesCarryTheirPosition) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"(["c1","Bikes",false])",
         "invalid length 3, expected struct Category with 4 elements at line 1 column 20"},
        {R"([])", "invalid length 0, expected struct Category with 4 elements at line 1 column 2"},
        {R"({"id":7})", "invalid type: integer `7`, expected a string at line 1 column 7"},
        {R"({"name":"x","has_children":true})", "missing field `id` at line 1 column 32"},
        {R"({"id":"a","has_children":true})", "missing field `name` at line 1 column 30"},
        {R"({"id":"a","name":"x"})", "missing field `has_children` at line 1 column 21"},
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 16"},
        {R"({"product_count":null,"product_count":1})",
         "duplicate field `product_count` at line 1 column 39"},
        {R"({"id":"a","name":"x","has_children":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 37"},
        {R"({"id":"a","name":"x","has_children":"true"})",
         "invalid type: string \"true\", expected a boolean at line 1 column 42"},
        {R"("x")", "invalid type: string \"x\", expected struct Category at line 1 column 3"},
        {R"(42)", "invalid type: integer `42`, expected struct Category at line 1 column 2"},
        {"\n\n  {\"id\": null}", "invalid type: null, expected a string at line 3 column 13"},
        {R"(["a","b",true,null,5])", "trailing characters at line 1 column 20"},
        {R"(["a","b",true,null,])", "trailing comma at line 1 column 20"},
        {R"({"id":"a",})", "trailing comma at line 1 column 11"},
        {R"({"id" "a"})", "expected `:` at line 1 column 7"},
        {R"({"id":"a" "name":"b"})", "expected `,` or `}` at line 1 column 11"},
        {R"({id:"a"})", "key must be a string at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
        {R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
        {R"({"id":tru})", "expected ident at line 1 column 10"},
        {R"({"id":-})", "invalid number at line 1 column 8"},
    };
    for (const auto& c : cases) {
        auto category = read_one(c.text);
        ASSERT_FALSE(category.ok()) << c.text;
        EXPECT_EQ(category.error(), c.error) << c.text;
    }
}

// After a good read the position stands just behind the value. The caller steps over brackets and
// commas itself, while the reader skips blanks before a value, as the one before the second
// category.
TEST(CategoryCodec, ReaderMovesPastOneValueInALongerText) {
    std::string text = R"([{"id":"a","name":"A","has_children":false}, ["b","B",true,3]])";
    size_t pos = 1;
    auto first = read_category(text, pos);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->id, "a");
    EXPECT_EQ(text[pos], ',');
    pos += 1;
    auto second = read_category(text, pos);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second->id, "b");
    EXPECT_EQ(text.substr(pos), "]");

    // A failed read leaves the position where it was.
    size_t at = 0;
    EXPECT_FALSE(read_category("[1]", at).ok());
    EXPECT_EQ(at, 0u);
}

// The nesting sits in product_count, which takes any JSON value. A hundred levels must pass and
// 100000 must fail with a message; the exact limit is left open, which is why only the start of
// the message is compared.
TEST(CategoryCodec, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    std::string deep = R"({"id":"a","name":"b","has_children":true,"product_count":)" +
                       std::string(100000, '[') + std::string(100000, ']') + "}";
    auto category = read_one(deep);
    ASSERT_FALSE(category.ok());
    EXPECT_TRUE(category.error().starts_with("recursion limit exceeded at line 1 column "))
        << category.error();

    std::string fine = R"({"id":"a","name":"b","has_children":true,"product_count":)" +
                       std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(read_one(fine).ok());
}

// A whole score keeps its decimal, 70.0 and not 70, and null details are written as null instead
// of being left out. The overload for a list gives an array in the order of its input.
TEST(QualityCategoryCodec, WritesFourMembersInKeyOrder) {
    QualityCategory seo{"seo", 70.0, true, Json{{"missing", Json::array({"h1"})}}};
    EXPECT_EQ(json_dump(quality_category_to_json(seo)),
              R"({"check_type":"seo","details":{"missing":["h1"]},"passed":true,"score":70.0})");
    std::vector<QualityCategory> report = {seo, {"tone", 61.25, false, nullptr}};
    Json array = quality_category_to_json(report);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(json_dump(array[1]),
              R"({"check_type":"tone","details":null,"passed":false,"score":61.25})");
}

} // namespace
} // namespace qv
