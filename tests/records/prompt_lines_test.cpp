/*
 * Checks the builders that turn stored answers, names, FAQ items, paragraphs and search results
 * into numbered text lines or trimmed JSON. Expected output is written out literally, so a change
 * of wording, spacing or numbering fails here. Bad list elements usually keep their place with
 * empty text instead of being dropped, which keeps the numbers in line with the input. A value of
 * the wrong outer type gives an empty result.
 */
#include "records/prompt_lines.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PromptLines, SetupAnswersPairWithAtMostEightQuestions) {
    // Ten answers meet eight questions, so the last two are ignored. Answer 1 is only whitespace
    // and becomes "(no answer)", and answer 2 loses its padding.
    std::vector<std::string> ten(10, "x");
    ten[1] = "  \t ";
    ten[2] = "  Readers  ";
    auto entries = format_setup_answers(ten);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0], "Q: What is this website about? (the subject, what you offer or sell)\n"
                          "A: x");
    EXPECT_EQ(entries[1], "Q: Who are your readers or customers?\nA: (no answer)");
    EXPECT_EQ(entries[2], "Q: What should the articles achieve? (traffic, sales, authority)\n"
                          "A: Readers");
    EXPECT_EQ(entries[7], "Q: How many articles per week, and how involved do you want to be? "
                          "(check every article, only the weak ones, or let the AI publish)\nA: x");
    // The shorter list decides the count: three answers give three entries, with no placeholders
    // for the remaining questions.
    EXPECT_EQ(format_setup_answers(std::vector<std::string>(3, "a")).size(), 3u);
    EXPECT_EQ(setup_questions().size(), 8u);
}

TEST(PromptLines, ProductNamesUseTheDisplayRule) {
    // The whole number 12.0 is displayed without its fraction, and null becomes empty text but
    // still uses up number 5.
    Json names = Json::array({"Bike X", 12.0, 3, true, nullptr});
    EXPECT_EQ(format_product_name_lines(names),
              (std::vector<std::string>{"1. Bike X", "2. 12", "3. 3", "4. true", "5. "}));
    EXPECT_TRUE(format_product_name_lines(Json("Bike")).empty());
}

TEST(PromptLines, FaqLinesReadOnlyTextMembers) {
    // The loose string and the item with a numeric question both keep their numbers. A member that
    // is missing or not text leaves its half of the entry blank, while the other half is still
    // shown.
    Json items =
        Json::array({Json{{"question", "Why?"}, {"answer", "Because."}}, Json{{"question", "How?"}},
                     Json("loose"), Json{{"question", 5}, {"answer", "x"}}});
    EXPECT_EQ(format_faq_lines(items),
              (std::vector<std::string>{"1. Q: Why?\n   A: Because.", "2. Q: How?\n   A: ",
                                        "3. Q: \n   A: ", "4. Q: \n   A: x"}));
}

TEST(PromptLines, ParagraphLinesNumberFromZeroStripTagsAndCut) {
    std::string content;
    std::vector<ByteSpan> spans;
    // Each span covers the bytes between the paragraph tags, recorded while the content grows.
    // Paragraph 5 shows that tags are stripped before the cut: cutting to 450 first would spend
    // three places on the opening bold tag and leave 447 letters.
    for (int i = 0; i < 12; ++i) {
        content += "<p>";
        size_t begin = content.size();
        content += i == 5 ? "<b>" + std::string(600, 'w') + "</b>"
                          : "Para <i>" + std::to_string(i) + "</i>";
        spans.push_back({begin, content.size()});
        content += "</p>";
    }
    auto lines = format_paragraph_lines(content, spans);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "[0] Para 0");
    EXPECT_EQ(lines[11], "[11] Para 11");
    EXPECT_EQ(lines[5], "[5] " + std::string(450, 'w'));
}

TEST(PromptLines, ParagraphSpansPastTheContentAreCutAtItsEnd) {
    // The content is 10 bytes long. {3, 100} is cut to 3..10, where the closing tag is then
    // stripped, leaving "abc". A start past the end and an end before the start both give an empty
    // line.
    std::vector<ByteSpan> spans = {{3, 100}, {50, 60}, {3, 1}};
    EXPECT_EQ(format_paragraph_lines("<p>abc</p>", spans),
              (std::vector<std::string>{"[0] abc", "[1] ", "[2] "}));
}

TEST(PromptLines, SearchResultShapersKeepThreeTextMembers) {
    Json organic = Json::array(
        {Json{{"title", "T1"}, {"link", "https://a"}, {"snippet", nullptr}, {"position", 1}},
         Json{{"title", 7}, {"link", "https://b"}, {"snippet", "S2"}}});
    EXPECT_EQ(json_dump(shape_serp_results(organic)),
              "[{\"link\":\"https://a\",\"snippet\":\"\",\"title\":\"T1\"},"
              "{\"link\":\"https://b\",\"snippet\":\"S2\",\"title\":\"\"}]");
    EXPECT_EQ(json_dump(shape_step_search_results(organic)),
              "[{\"snippet\":\"\",\"title\":\"T1\",\"url\":\"https://a\"},"
              "{\"snippet\":\"S2\",\"title\":\"\",\"url\":\"https://b\"}]");

    // Seven results exceed both limits, five and three. The element that is not an object counts
    // towards the limit and becomes a row of empty texts, so the fifth row is still the one with
    // link "4".
    Json many = Json::array();
    for (int i = 0; i < 7; ++i) many.push_back(Json{{"link", std::to_string(i)}});
    many[1] = "not an object";
    Json five = shape_serp_results(many);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[1], (Json{{"link", ""}, {"snippet", ""}, {"title", ""}}));
    EXPECT_EQ(five[4]["link"], "4");
    EXPECT_EQ(shape_step_search_results(many).size(), 3u);
    EXPECT_EQ(shape_serp_results(Json::object()), Json::array());
}

} // namespace
} // namespace qv
