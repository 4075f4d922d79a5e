/*
 * Checks the clean-up that turns raw model answers into usable data: cutting one JSON object out
 * of prose or code fences, taking XML wrappers off HTML, and joining the text blocks of a content
 * list. The tests call the functions directly and share no state, so a case can be added or moved
 * freely.
 */
#include "refine/answer_cleanup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv {
namespace {

struct ExtractCase {
    const char* name;
    std::string input;
    std::optional<std::string> object; // compact JSON of the expected object; none: must fail
    std::string error = {};            // expected error text, when fixed
};

TEST(ExtractJsonObject, EdgeTable) {
    // Trailing commas are repaired only after a first parse fails, and the repair does not know
    // about strings. So "x, ]" becomes "x]" when another comma forces the repair, and stays whole
    // when the text parses at once.
    const ExtractCase cases[] = {
        {"fenced json", "```json\n{\"a\": 1}\n```", R"({"a":1})"},
        {"fenced JSON", "```JSON\n{\"a\": 1}\n```", R"({"a":1})"},
        {"bare fence", "```\n{\"a\": 1}\n``````", R"({"a":1})"},
        {"mixed-case tag keeps the word", "```Json\n{\"a\": 1}\n```", R"({"a":1})"},
        {"prose around", "Here it is: {\"a\": [1, 2]} Hope that helps.", R"({"a":[1,2]})"},
        {"trailing commas", "{\"a\": [1, 2, ], \"b\": {\"c\": 3,}}", R"({"a":[1,2],"b":{"c":3}})"},
        {"repair reaches into strings", "{\"s\": \"x, ]\", \"t\": [1,]}", R"({"s":"x]","t":[1]})"},
        {"string untouched when first parse works", "{\"s\": \"x, ]\"}", R"({"s":"x, ]"})"},
        {"brace order reversed", "} then {", std::nullopt, "no JSON object found"},
        {"empty", "", std::nullopt, "no JSON object found"},
        {"white space only", " \n\t ", std::nullopt, "no JSON object found"},
        {"no braces", "I cannot do that.", std::nullopt, "no JSON object found"},
        {"two objects", "{\"a\": 1} and {\"b\": 2}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = extract_json_object(c.input);
        if (c.object) {
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_TRUE(got->is_object());
            EXPECT_EQ(got->dump(), *c.object);
        } else {
            ASSERT_FALSE(got.ok()) << got->dump();
            // The two-objects case has no fixed text: braces are found but the parse fails, so the
            // error must differ from the no-object one.
            if (!c.error.empty())
                EXPECT_EQ(got.error(), c.error);
            else
                EXPECT_NE(got.error(), "no JSON object found");
        }
    }
}

TEST(StripXmlWrappers, DeclarationAndCdataGo) {
    EXPECT_EQ(strip_xml_wrappers("<?XML VERSION=\"1.0\"?>\n<![CDATA[<p>Hallo</p>]]>\n"),
              "<p>Hallo</p>");
    // Stray CDATA markers go even when unpaired or reversed, and the outer white space goes with
    // them.
    EXPECT_EQ(strip_xml_wrappers("]]> <p>a</p> <![CDATA["), "<p>a</p>");
    // A declaration with a "?" inside is not one the pattern knows.
    EXPECT_EQ(strip_xml_wrappers("<?xml a?b ?><p>x</p>"), "<?xml a?b ?><p>x</p>");
}

TEST(JoinTextBlocks, OnlyTextBlocksWithTextCount) {
    // Wrongly typed fields (a text of 5, a type of 7) are skipped rather than throwing, and the
    // pieces are joined without a separator.
    Json content = Json::parse(R"([
        {"type": "text", "text": "Hello "},
        {"type": "tool_use", "name": "submit_rewrite", "input": {}},
        {"type": "text", "text": 5},
        {"type": 7, "text": "no"},
        {"type": "text", "text": "world"}
    ])");
    std::string out;
    join_text_blocks(content.get_ref<const Json::array_t&>(), out);
    EXPECT_EQ(out, "Hello world");

    Json tools_only = Json::parse(R"([{"type": "server_tool_use", "name": "web_search"}])");
    std::string none;
    join_text_blocks(tools_only.get_ref<const Json::array_t&>(), none);
    EXPECT_EQ(none, "");
}

} // namespace
} // namespace qv
