/*
 * Checks how two review objects, seo and eeat, become one numbered list of edits for the rewriting
 * prompt, and how suggested titles become extra lines. The expected text is compared whole, so a
 * changed heading, blank line or number shows up. The member readers at the end supply the
 * tolerance the rest relies on: a value of the wrong type reads as empty.
 */
#include "refine/review_feedback.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ReviewFeedbackText, EmptyOrNonObjectReviewsGiveNothing) {
    EXPECT_EQ(review_feedback_text(Json::object(), Json::object()), "");
    EXPECT_EQ(review_feedback_text(nullptr, Json::array()), "");
    // This lower-case "none" means nothing is lacking. The comparison is exact: the next test
    // passes "None" and gets a section for it.
    EXPECT_EQ(review_feedback_text(Json::object(), Json{{"missing_expert_guidance", "none"}}), "");
    EXPECT_EQ(suggested_meta(Json::object(), "T"), "");
}

TEST(ReviewFeedbackText, NumbersRunAcrossSections) {
    Json seo = Json::parse(R"({
        "weak_headings": [{"current": "Intro", "suggested": "Why it costs more", "reason": "vague"}],
        "issues": [
            {"area": "Meta tags", "severity": "high", "problem": "too long", "fix": "cut", "section": "head"},
            {"severity": "low", "problem": "p"}
        ]
    })");
    // Holds the odd values: an empty list that must not print a heading, a section given as the
    // number 3, which prints as "3", and one given as an object, which prints as "undefined".
    Json eeat = Json::parse(R"({
        "language_errors": [
            {"broken": "gemiddele", "corrected": "gemiddelde", "section": "Kosten"},
            {"broken": "teh", "corrected": "the"}
        ],
        "ai_phrases_found": ["in today's world"],
        "promotional_mentions": [],
        "thin_sections": [3, {"h": 1}],
        "missing_expert_guidance": "None",
        "fact_check_issues": [{"claim": "80% save money"}],
        "issues": [{"area": "meta tags", "problem": "dup", "fix": "merge"}]
    })");
    // One counter runs from 1 to 11 through all sections, and the section order is fixed, not that
    // of the JSON keys. The general issues come last, seo before eeat. "Meta tags" and "meta tags"
    // are not joined, so META TAGS appears twice. Absent values differ by place: a claim without a
    // fix is to be removed, an issue without a fix gets an empty line, an absent severity prints
    // UNDEFINED, and an absent section drops its line.
    const std::string expected =
        "\n### LANGUAGE ERRORS (fix ALL of these)\n"
        "1. [HIGH] \"gemiddele\" → \"gemiddelde\" (in section: Kosten)\n"
        "2. [HIGH] \"teh\" → \"the\" (in section: unknown)\n"
        "\n### WEAK HEADINGS (replace with better versions)\n"
        "3. \"Intro\" → \"Why it costs more\" (reason: vague)\n"
        "\n### AI PHRASES TO REPLACE (rewrite each with natural, specific text)\n"
        "4. \"in today's world\" → replace with concrete, specific information. Do NOT use "
        "generic alternatives.\n"
        "\n### THIN SECTIONS (expand to 400-600+ words with 3-5 paragraphs of SPECIFIC facts)\n"
        "5. Section \"3\" — add specific numbers, measurements, concrete examples, or actionable "
        "steps. NO generic statements.\n"
        "   BAD: \"Gezonde voeding is belangrijk voor honden\"\n"
        "   GOOD: \"Volwassen honden hebben voeding nodig met 18-22% eiwit en 5-8% vet\"\n"
        "6. Section \"undefined\" — add specific numbers, measurements, concrete examples, or "
        "actionable steps. NO generic statements.\n"
        "   BAD: \"Gezonde voeding is belangrijk voor honden\"\n"
        "   GOOD: \"Volwassen honden hebben voeding nodig met 18-22% eiwit en 5-8% vet\"\n"
        "\n### MISSING EXPERT GUIDANCE\n"
        "7. None\n"
        "   → Add a paragraph explaining when to consult a professional (doctor, vet, "
        "specialist, etc.) with specific warning signs.\n"
        "   Example: \"Neem contact op met een dierenarts wanneer je hond plotseling minder eet, "
        "koorts heeft of gedragsveranderingen vertoont.\"\n"
        "\n### FACT-CHECK ISSUES (HIGHEST PRIORITY — factual accuracy)\n"
        "8. [HIGH] CLAIM: \"80% save money\"\n"
        "   → PROBLEM: \n"
        "   → APPLY FIX: remove the claim entirely\n"
        "\n### META TAGS\n"
        "9. [HIGH] too long\n"
        "   → FIX: cut\n"
        "   → SECTION: head\n"
        "\n### UNDEFINED\n"
        "10. [LOW] p\n"
        "   → FIX: \n"
        "\n### META TAGS\n"
        "11. [UNDEFINED] dup\n"
        "   → FIX: merge\n";
    EXPECT_EQ(review_feedback_text(seo, eeat), expected);
}

TEST(ReviewFeedbackText, SeverityUsesFullUpperCase) {
    Json eeat =
        Json::parse(R"({"issues": [{"area": "straße", "severity": "groß", "problem": "x"}]})");
    // Upper case has to work on Unicode text: "ß" becomes "SS", so "straße" with 6 letters turns
    // into "STRASSE" with 7. A conversion letter by letter could not do that. The null seo review
    // adds nothing.
    EXPECT_EQ(review_feedback_text(nullptr, eeat), "\n### STRASSE\n1. [GROSS] x\n   → FIX: \n");
}

TEST(SuggestedMeta, TitleOnlyWhenItDiffers) {
    Json seo = {{"suggested_title", "Solar Panels"},
                {"suggested_meta_title", "Meta"},
                {"suggested_meta_description", ""}};
    // The suggested title equals the current one and the description is empty, so both lines are
    // left out.
    EXPECT_EQ(suggested_meta(seo, "Solar Panels"), "\n- USE META TITLE: \"Meta\"");
    // Titles are compared with case, so a change of capitals alone is still a suggestion.
    EXPECT_EQ(suggested_meta(seo, "solar panels"),
              "\n- CHANGE TITLE TO: \"Solar Panels\"\n- USE META TITLE: \"Meta\"");
}

TEST(MemberReaders, TypedOrEmpty) {
    // One member of each kind, so that a reader can be pointed at the wrong type: "name" is no
    // array and "n" is no string. Both then give an empty value, and 3 is not turned into "3".
    Json review = {{"issues", Json::array({1, 2})}, {"name", "x"}, {"n", 3}};
    EXPECT_EQ(json_array_member(review, "issues").size(), 2u);
    EXPECT_EQ(json_array_member(review, "name"), Json::array());
    EXPECT_EQ(json_array_member(Json(5), "issues"), Json::array());
    EXPECT_EQ(json_str_member(review, "name"), "x");
    EXPECT_EQ(json_str_member(review, "n"), "");
}

} // namespace
} // namespace qv
