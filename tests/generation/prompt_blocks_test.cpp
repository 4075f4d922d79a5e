/*
 * Pins the exact text that the prompt helpers return, so a changed word, line break or rule shows
 * up as a failed comparison. Every test passes literals straight to one helper, without a fixture,
 * a database or state carried between calls. The inputs lean on the edges: blank text, JSON of the
 * wrong type, repeated entries and characters longer than one byte. Prompts are compared whole
 * where their layout matters, and searched for a piece with its neighbours where only a label or a
 * limit does.
 */
#include "generation/prompt_blocks.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(PromptBlocks, KeywordDensityDependsOnTheNumberOfWords) {
    // Words are counted, not characters: up to two give 6-8, three give 4-5, four or more give
    // 2-3. Leading, trailing and doubled spaces add no words, so the third case still has two. The
    // no-break and ideographic spaces separate words as well; a split on the ASCII space alone
    // would see one word in the fifth case and answer 6-8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"seo", "6-8"},
        {"", "6-8"},
        {"  beste  seo  ", "6-8"},
        {"beste seo tool", "4-5"},
        {"beste\u00a0seo\u3000tool", "4-5"},
        {"beste seo tool voor bloggers", "2-3"},
        {"a b c d", "2-3"},
    };
    for (const auto& [keyword, times] : cases) {
        SCOPED_TRACE(keyword);
        EXPECT_EQ(keyword_density_rule(keyword),
                  "Use the (grammatically adapted) focus keyword maximum " + times +
                      " times in body text. More = keyword stuffing = rejection");
    }
}

TEST(PromptBlocks, QualityRewritePromptWithAndWithoutFeedback) {
    // With nothing to work from, the builder falls back to its own Dutch writer prompt and a
    // one-line request, and leaves out the feedback, article and keyword sections.
    const auto bare = build_quality_rewrite_prompt("", "", "", nullptr, "");
    EXPECT_EQ(bare.system,
              "You are an expert SEO content writer. Write comprehensive, well-structured "
              "articles in Dutch. Use HTML formatting (h2, h3, p, ul, ol, strong, em tags). The "
              "article must be at least 1500 words.\n\nIMPORTANT: You are REWRITING an existing "
              "article that failed quality checks. You must address ALL the quality feedback "
              "issues while keeping the good parts of the original article.");
    EXPECT_EQ(bare.user,
              "Rewrite and improve the following article in Dutch.\n\nPlease rewrite and improve "
              "this article addressing ALL the quality issues above.\n\n=== MANDATORY RESPONSE "
              "FORMAT ===\nYou MUST respond with a valid JSON object with these keys:\n"
              "{\"content\": \"<HTML article>\", \"meta_description\": \"<150-160 chars>\", "
              "\"meta_title\": \"<50-60 chars>\", \"slug\": \"<url-slug>\"}\n\nDo NOT wrap the "
              "JSON in markdown code blocks. Return ONLY the JSON object.");

    // Only the second check counts as passed and is left out; the text "0", false and a missing
    // `passed` all count as failed. The last two checks show how odd members print: a null type or
    // absent score as nothing, an object as JSON, a number or text as it stands.
    const Json context = {
        {"feedback", "Too short."},
        {"focus_keyword", "seo tips"},
        {"checks",
         Json::array({{{"type", "seo"}, {"score", 40.0}, {"passed", "0"}, {"details", "No H2"}},
                      {{"type", "tone"}, {"score", 90}, {"passed", 1}, {"details", "ok"}},
                      {{"type", nullptr}, {"passed", false}, {"details", {{"a", 1}}}},
                      {{"type", 7}, {"score", "n/a"}, {"details", ""}}})}};
    const auto full = build_quality_rewrite_prompt("SYS", "USER", "<p>Old</p>", context, "en");
    EXPECT_EQ(full.system,
              "SYS\n\nIMPORTANT: You are REWRITING an existing article that failed quality "
              "checks. You must address ALL the quality feedback issues while keeping the good "
              "parts of the original article.");
    // The order is part of the contract: feedback, failed checks, old article, request, response
    // format, keyword rules. The focus keyword brings in the last of these, which goes between the
    // format and the closing sentence about markdown, so that sentence stays at the end with or
    // without a keyword.
    EXPECT_EQ(full.user,
              "USER\n\n=== QUALITY FEEDBACK (fix these issues) ===\nToo short."
              "\n- SEO (score: 40/100): No H2"
              "\n-  (score: /100): {\"a\":1}"
              "\n- 7 (score: n/a/100): "
              "\n\n=== ORIGINAL ARTICLE ===\n<p>Old</p>"
              "\n\nPlease rewrite and improve this article addressing ALL the quality issues "
              "above.\n\n=== MANDATORY RESPONSE FORMAT ===\nYou MUST respond with a valid JSON "
              "object with these keys:\n{\"content\": \"<HTML article>\", \"meta_description\": "
              "\"<150-160 chars>\", \"meta_title\": \"<50-60 chars>\", \"slug\": "
              "\"<url-slug>\"}"
              "\n\nCRITICAL KEYWORD REQUIREMENTS (your article will be automatically scored):"
              "\n- The focus keyword is: \"seo tips\""
              "\n- You MUST use this EXACT phrase \"seo tips\" (copy-paste it!) at least 8-15 "
              "times in the content"
              "\n- The <h1> title MUST contain \"seo tips\""
              "\n- The first paragraph MUST contain \"seo tips\""
              "\n- At least 2 <h2> headings MUST contain \"seo tips\""
              "\n- The meta_description MUST contain \"seo tips\" and be EXACTLY 150-160 "
              "characters"
              "\n- The meta_title MUST contain \"seo tips\" and be 50-60 characters"
              "\n- Using individual words separately does NOT count - use the complete phrase "
              "as-is"
              "\n\nDo NOT wrap the JSON in markdown code blocks. Return ONLY the JSON object.");
}

TEST(PromptBlocks, QualityRewriteLanguageLabelsAndLimits) {
    struct Case {
        std::string language, label;
    };
    // Codes are matched by case: "nl" becomes Dutch but "NL" passes through unchanged, as does any
    // text that is no known code. Only the empty language turns into Dutch.
    for (const auto& c : std::vector<Case>{{"nl", "Dutch"},
                                           {"de", "German"},
                                           {"pt", "Portuguese"},
                                           {"xx", "xx"},
                                           {"NL", "NL"},
                                           {"", "Dutch"},
                                           {"Swedish", "Swedish"}}) {
        SCOPED_TRACE(c.language);
        EXPECT_TRUE(build_quality_rewrite_prompt("", "", "", nullptr, c.language)
                        .user.starts_with("Rewrite and improve the following article in " +
                                          c.label + ".\n\n"));
        EXPECT_NE(build_quality_rewrite_prompt("", "", "", nullptr, c.language)
                      .system.find("well-structured articles in " + c.label + ". Use HTML"),
                  std::string::npos);
    }
    // Limits count characters: 3,000 of the feedback, 500 of details, 15,000 of the article.
    std::string feedback;
    // One character over the limit. Each takes two bytes in UTF-8, so the 3,000 that stay are the
    // 6,000 bytes searched for below; a limit in bytes would keep only 1,500.
    for (int i = 0; i < 3001; ++i) feedback += "\u00e9";
    std::string article(15001, 'a');
    const Json context = {
        {"feedback", feedback},
        {"checks", Json::array({{{"type", "x"}, {"details", std::string(501, 'd')}}})}};
    const auto prompt = build_quality_rewrite_prompt("", "", article, context, "en");
    EXPECT_NE(prompt.user.find("===\n" + feedback.substr(0, 6000) + "\n- X"), std::string::npos);
    // The line break right after the 500th letter proves the cut; a 501st would stand in its
    // place.
    EXPECT_NE(prompt.user.find("/100): " + std::string(500, 'd') + "\n\n"), std::string::npos);
    EXPECT_NE(prompt.user.find("===\n" + std::string(15000, 'a') + "\n\n"), std::string::npos);
    // A blank feedback text adds nothing; a context that is an empty object is no context.
    EXPECT_EQ(
        build_quality_rewrite_prompt("", "", "", {{"feedback", "  "}}, "en").user.find("\n  "),
        std::string::npos);
    // The search depends on case: the closing request always says "quality issues" in small
    // letters, so only the feedback heading can match.
    EXPECT_EQ(build_quality_rewrite_prompt("", "", "", Json::object(), "en").user.find("QUALITY"),
              std::string::npos);
}

TEST(PromptBlocks, ToneBlockTakesTheFourTextSettings) {
    EXPECT_EQ(tone_instructions_block({{"formality", "formal"}, {"brand_voice", ""}}),
              "TONE OF VOICE:\nFormality: formal");
    // Lines come in the helper's own order, neither that of the input nor the alphabet. The number
    // under `formality` and the unknown key are skipped without an error.
    EXPECT_EQ(tone_instructions_block({{"brand_voice", "warm"},
                                       {"writing_style", "plain"},
                                       {"audience_type", "owners"},
                                       {"formality", 3},
                                       {"other", "x"}}),
              "TONE OF VOICE:\nTarget audience: owners\nWriting style: plain\nBrand voice: warm");
    // With no usable setting the heading goes too, so a caller gets an empty text and not a bare
    // title.
    EXPECT_EQ(tone_instructions_block({{"formality", ""}}), "");
    EXPECT_EQ(tone_instructions_block("formal"), "");
    EXPECT_EQ(tone_instructions_block(nullptr), "");
}

TEST(PromptBlocks, FillUserPromptTemplateReplacesInOrder) {
    // Pairs are applied one after another over the whole text. The first turns both titles into "A
    // {x}", the second then fills every {x}, also those just brought in; {y} has no pair and
    // stays.
    EXPECT_EQ(fill_user_prompt_template("{title} / {x} / {title} / {y}",
                                        {{"title", "A {x}"}, {"x", "B"}}),
              "A B / B / A B / {y}");
    EXPECT_EQ(fill_user_prompt_template("{{a}}{a}", {{"a", "1"}}), "{1}1");
    // A value holding its own placeholder is not scanned again within its pass, which would never
    // end. The later pair with the same key then finds it and gives "x".
    EXPECT_EQ(fill_user_prompt_template("{a}", {{"a", "{a}"}, {"a", "x"}}), "x");
}

TEST(PromptBlocks, ProductBlockMarkersAreAppendedOncePerProduct) {
    // A is already in the text and its repeat in the list adds nothing, so only B is appended.
    // Each marker brings its own line break in front, even when the text is empty.
    EXPECT_EQ(append_product_block_markers("Intro [PRODUCT_BLOCK: A]", {"A", "B", "A"}),
              "Intro [PRODUCT_BLOCK: A]\n[PRODUCT_BLOCK: B]");
    EXPECT_EQ(append_product_block_markers("", {"X"}), "\n[PRODUCT_BLOCK: X]");
    EXPECT_EQ(append_product_block_markers("text", {}), "text");
}

TEST(PromptBlocks, TruthinessOfJsonValues) {
    // Text is false only when empty or exactly "0", so "00" and "false" are true. A list or object
    // is judged by whether it has members, not by what they hold: [0] and {"a":null} are true.
    const std::vector<std::pair<Json, bool>> cases = {
        {nullptr, false},
        {false, false},
        {true, true},
        {0, false},
        {0.0, false},
        {-1, true},
        {0.5, true},
        {"", false},
        {"0", false},
        {"00", true},
        {"false", true},
        {Json::array(), false},
        {Json::array({0}), true},
        {Json::object(), false},
        {{{"a", nullptr}}, true},
    };
    for (const auto& [value, truthy] : cases) EXPECT_EQ(json_truthy(value), truthy) << value;
}

} // namespace
} // namespace qv
