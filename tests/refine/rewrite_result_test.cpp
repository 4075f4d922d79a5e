/*
 * Checks how a model's rewrite answer is merged into an article: which fields replace the old
 * ones, how a text that was cut off is trimmed back to its last full sentence, and what record is
 * kept under quality_review. The merged article comes back as a return value, which the tests
 * compare field by field or feed into a second merge.
 */
#include "refine/rewrite_result.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Runs a merge in which content is the only field on both sides and hands back the merged text.
// The "old" start value would show up if the new text were rejected.
std::string merged_content(const std::string& content) {
    Json article = {{"content", "old"}};
    return apply_rewrite_result(article, Json{{"content", content}}, nullptr, nullptr)["content"];
}

TEST(ApplyRewriteResult, CutOffRepairTable) {
    // 60 bytes of sentence, then a tail; the last ending sits well past half the text.
    std::string body = "<p>The price went up sharply this year.</p><p>It is costly.";
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    // After trimming, a text ending in a closing tag or a full stop stays as it is. Otherwise it
    // is cut behind its last sentence ending, provided that lies past the middle, and one "</p>"
    // is added if a paragraph is open. For the "approx." row the stop is at index 18 of 35 bytes,
    // past 17.5, so the cut is made; for "<p>Short." it is at 8 of 41, so the text is kept.
    const Case cases[] = {
        {"ends with a closing tag", "  <p>a<ul><li>x</li></ul>  ", "<p>a<ul><li>x</li></ul>"},
        {"ends with a full stop", "<p>Done.", "<p>Done."},
        {"cut after 80 percent adds one </p>", body + " The costs are about", body + "</p>"},
        {"ending at 80 percent before </", "<p>One two three four five six seven.</p> costs",
         "<p>One two three four five six seven.</p>"},
        {"ending in the first half is left alone", "<p>Short. and then a long unfinished tail",
         "<p>Short. and then a long unfinished tail"},
        {"no ending at all", "<p>no sentence ending here at all",
         "<p>no sentence ending here at all"},
        {"two open paragraphs still get one </p>", "<p>aaaa <p>bbbb. cc", "<p>aaaa <p>bbbb.</p>"},
        {"abbreviation counts as an ending", "<p>It costs approx. 40 euros and so",
         "<p>It costs approx.</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merged_content(c.content), c.expected);
    }
}

TEST(ApplyRewriteResult, EndingAtExactlyHalfIsNotCut) {
    // "ab. " ending at byte 2 of a 4-byte text... padded: position 4 of 8.
    EXPECT_EQ(merged_content("abcd. xy"), "abcd. xy");
    // The stop is at index 5 of 8, past the middle at 4, so the tail goes. With the stop at 4, as
    // above, it stays. There is no open paragraph, hence no "</p>".
    EXPECT_EQ(merged_content("abcde. x"), "abcde.");
}

TEST(ApplyRewriteResult, FieldsAndQualityReview) {
    Json article = {{"title", "Old"},        {"meta_title", 5},       {"content", "old text"},
                    {"article_content", ""}, {"quality_review", "x"}, {"slug", "s"}};
    // An empty title and a blank content must not wipe the old values, and a field the merge does
    // not know must not reach the article.
    Json answer = {{"title", ""},
                   {"meta_description", "New description"},
                   {"content", "   "},
                   {"word_count", 1200},
                   {"unread", true}};
    Json seo = {{"overall_score", 70}};
    Json out = apply_rewrite_result(article, answer, seo, nullptr);
    EXPECT_EQ(out["title"], "Old");
    // The old value was the number 5 and the answer has no replacement, so the field is reset to
    // an empty string.
    EXPECT_EQ(out["meta_title"], "");
    EXPECT_EQ(out["meta_description"], "New description");
    EXPECT_EQ(out["content"], "old text");
    // The kept text is also copied here, because the article already had this key.
    EXPECT_EQ(out["article_content"], "old text");
    EXPECT_EQ(out["slug"], "s");
    EXPECT_FALSE(out.contains("unread"));
    EXPECT_EQ(out["quality_review"], Json::parse(R"({"seo": {"overall_score": 70}, "eeat": null,
                  "rewrite": {"changes_summary": null, "word_count": 1200,
                              "expected_scores": null}})"));
    // A second merge replaces the record instead of adding to it.
    Json again = apply_rewrite_result(out, Json{{"content", "<p>New.</p>"}}, nullptr, nullptr);
    // The scores of the first merge are gone: a null review is stored as null.
    EXPECT_EQ(again["quality_review"]["seo"], nullptr);
    EXPECT_EQ(again["content"], "<p>New.</p>");
    EXPECT_EQ(apply_rewrite_result(Json("x"), answer, seo, nullptr), Json("x"));
}

} // namespace
} // namespace qv
