// The product blocks of the writing prompt, byte for byte, and the price text they share.

#include <gtest/gtest.h>

#include <string>

#include "products/prompt_blocks.h"

namespace qv {
namespace {

// Begins with two line breaks, as the footer does, so the block can be appended to other prompt
// text without a separator. Both are compared byte for byte, dash included.
const std::string k_head = "\n\nPRODUCT RESEARCH (use these REAL specs and reviewer opinions — "
                           "they take priority over your training data):";
const std::string k_foot = "\n\nIMPORTANT: Use the real specs and pros/cons from the research "
                           "above. Do NOT invent specifications.";

// Takes only the items array as JSON text and wraps it in the object the block function expects.
std::string facts(const char* items) {
    return product_facts_block(Json{{"items", Json::parse(items)}});
}

TEST(FormatPrice, RoundsTheExactValueAndGroupsThousands) {
    // Rounding comes before grouping: 999.999 becomes 1000.00 and only then gets its comma. 19.125
    // is exact in binary, so it is a true tie and goes to the even digit, 19.12. A negative value
    // that rounds to zero loses its minus sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.00"},       {999.999, "1,000.00"},         {100, "100.00"},  {-1234.5, "-1,234.50"},
        {19.125, "19.12"}, {1234567.891, "1,234,567.89"}, {-0.004, "0.00"}, {-5, "-5.00"},
        {849.5, "849.50"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_price(c.value), c.text) << c.value;
}

TEST(JsonTexts, DisplayAndPlainTextDifferOnlyInHowNumbersAreWritten) {
    // The only row where the two columns differ is the double 4.0: display drops the empty
    // decimal, plain text keeps it. Null is empty text in both, and an array is written as its
    // JSON.
    const struct {
        Json value;
        const char* display;
        const char* plain;
    } cases[] = {
        {4.0, "4", "4.0"},   {4, "4", "4"},          {-3, "-3", "-3"},
        {nullptr, "", ""},   {true, "true", "true"}, {Json::array({"a"}), R"(["a"])", R"(["a"])"},
        {4.5, "4.5", "4.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_value_display(c.value), c.display) << c.value.dump();
        EXPECT_EQ(json_plain_text(c.value), c.plain) << c.value.dump();
    }
    // Far above the range of a 64-bit integer, the number is still written out in full, without an
    // exponent.
    EXPECT_EQ(json_value_display(1e21), "1000000000000000000000");
}

TEST(JsonTexts, NumberValueAndSetTest) {
    // Reading a number never fails: padding is trimmed, true is 1, and text without a number or an
    // array gives 0. A result of 0 therefore does not tell a real zero from unreadable input.
    EXPECT_EQ(json_number_value(" 19.5 "), 19.5);
    EXPECT_EQ(json_number_value("abc"), 0);
    EXPECT_EQ(json_number_value(true), 1);
    EXPECT_EQ(json_number_value(Json::array({1})), 0);
    // The text "0" counts as unset, just like the number 0, but "00" is set. An array is judged by
    // whether it has entries, not by what they are, so [0] is set.
    for (const Json& unset :
         {Json(nullptr), Json(false), Json(0), Json(""), Json("0"), Json::array(), Json::object()})
        EXPECT_FALSE(json_value_is_set(unset)) << unset.dump();
    for (const Json& set : {Json(true), Json(0.5), Json("00"), Json::array({0})})
        EXPECT_TRUE(json_value_is_set(set)) << set.dump();
}

TEST(ProductFactsBlock, IsEmptyWithoutItems) {
    EXPECT_EQ(facts("[]"), "");
    // Items that are no array, or are absent, give nothing at all. The heading and the closing
    // instruction are left out too, so the prompt never announces research that is not there.
    EXPECT_EQ(product_facts_block(Json{{"items", "x"}}), "");
    EXPECT_EQ(product_facts_block(Json::object()), "");
}

TEST(ProductFactsBlock, WritesEachItemsLinesInOrder) {
    // An empty item still gets its heading. Specs come out in key order, not input order, so
    // colour moves ahead of weight, and 4.0 keeps its decimal. A null inside a list keeps its
    // place as empty text ("a; ; b"), an empty list gives no line, and a field of the wrong type,
    // such as pros as text or summary as a list, is passed over.
    const struct {
        const char* items;
        std::string body;
    } cases[] = {
        {R"([{}])", "\n\n### "},
        {R"([{"product_name":"Lamp","key_specs":{"weight":1.5,"colour":"black","wifi":true,
             "watt":4.0}}])",
         "\n\n### Lamp\nKey Specs: colour: black, watt: 4.0, weight: 1.5, wifi: true"},
        {R"([{"product_name":"Lamp","pros":["a",null,"b"],"cons":[],"use_cases":["desk"]}])",
         "\n\n### Lamp\nPros (from real reviews): a; ; b\nBest for: desk"},
        {R"([{"product_name":"Lamp","pros":"good","summary":["x"]}])", "\n\n### Lamp"},
        {R"([{"product_name":"A","cons":["hot"],"summary":"Fine."},{"product_name":"B"}])",
         "\n\n### A\nCons (from real reviews): hot\nReviewer consensus: Fine.\n\n### B"},
    };
    for (const auto& c : cases) EXPECT_EQ(facts(c.items), k_head + c.body + k_foot) << c.items;
}

std::string comparison(const char* content) {
    return product_comparison_block(Json::parse(content));
}

TEST(ProductComparisonBlock, ListsNamesWhenTheBriefHasNoProducts) {
    EXPECT_EQ(comparison("{}"), "");
    // Names are numbered from 1 with no line break after the last one.
    EXPECT_EQ(comparison(R"({"product_names":["X","Y"]})"), "1. X\n2. Y");
    // Names given as text instead of a list count as no names.
    EXPECT_EQ(comparison(R"({"product_names":"X"})"), "");
}

TEST(ProductComparisonBlock, WritesProductsOffersAndTheSummary) {
    // The second product tests loose types. Its ean is the number 222 but must find the links
    // under "222", its brand "0" counts as unset and gives no line, and its offer has a text price
    // and no currency, which falls back to EUR. The amazon offer with a null price is left out of
    // the first product.
    const char* content = R"({
        "products": [
            {"title": "Laptop Pro", "brand": "Acme", "price": 1299, "rating": 4.5,
             "rating_count": 120, "category": "Laptops", "ean": "111"},
            {"title": "Laptop Air", "brand": "0", "price": 849.5, "rating": 4.0, "ean": 222,
             "rating_count": 300}
        ],
        "affiliate_links": {
            "111": {"bolcom": {"price": 1279, "currency": "EUR"},
                    "amazon": {"price": null, "currency": "EUR"}},
            "222": {"awin": {"price": "839.99"}}
        }})";
    // The summary is worked out from the products' own prices, not from the offers: 1299.00 -
    // 849.50 = 449.50, although the offers are cheaper. A rating of 4.0 is written as 4.
    EXPECT_EQ(comparison(content),
              "1. Laptop Pro\n"
              "   Brand: Acme\n"
              "   Price: EUR 1,299.00\n"
              "   Rating: 4.5/5 (120 reviews)\n"
              "   Category: Laptops\n"
              "   Also available at: bolcom: EUR 1,279.00\n"
              "   [SHORTCODE: PRODUCT_BLOCK: Laptop Pro]\n"
              "\n"
              "2. Laptop Air\n"
              "   Price: EUR 849.50\n"
              "   Rating: 4/5 (300 reviews)\n"
              "   Also available at: awin: EUR 839.99\n"
              "   [SHORTCODE: PRODUCT_BLOCK: Laptop Air]\n"
              "\n"
              "SUMMARY FOR COMPARISON:\n"
              "- Price range: EUR 849.50 – EUR 1,299.00\n"
              "- Price difference between cheapest and most expensive: EUR 449.50\n"
              "- Highest rated: 4.5/5\n"
              "- Lowest rated: 4/5\n"
              "- Most reviewed: 300 reviews");
}

TEST(ProductComparisonBlock, ReadsOddValuesAsTheirNeutralText) {
    // A price range needs two prices, and the rating lines need two ratings, equal ones included.
    // In the second case the prices 0, 5 and 0 give a range of 0.00 to 5.00, and D, which has no
    // price, is left out of it. Products given as an object are read in key order, so "a" comes
    // out as number 1 although "b" is written first.
    const struct {
        const char* content;
        std::string text;
    } cases[] = {
        // A title that is no text, a padded price text, a rating of 0.
        {R"({"products":[{"title":5,"price":" 19.5 ","rating":0}]})",
         "1. Unknown Product\n   Price: EUR 19.50\n   [SHORTCODE: PRODUCT_BLOCK: Unknown "
         "Product]\n"},
        // Letters and false read as 0; a missing price gives no line; the summary's currency
        // is the one the last product left.
        {R"({"products":[{"title":"A","price":"abc"},{"title":"B","price":5,"currency":"USD"},
            {"title":"C","price":false},{"title":"D"}]})",
         "1. A\n   Price: EUR 0.00\n   [SHORTCODE: PRODUCT_BLOCK: A]\n\n"
         "2. B\n   Price: USD 5.00\n   [SHORTCODE: PRODUCT_BLOCK: B]\n\n"
         "3. C\n   Price: EUR 0.00\n   [SHORTCODE: PRODUCT_BLOCK: C]\n\n"
         "4. D\n   [SHORTCODE: PRODUCT_BLOCK: D]\n\n"
         "SUMMARY FOR COMPARISON:\n- Price range: EUR 0.00 – EUR 5.00\n"
         "- Price difference between cheapest and most expensive: EUR 5.00"},
        // One price and two equal ratings: rating lines only; a count without rating not shown.
        {R"({"products":{"b":{"title":"Y","rating":4.5},"a":{"title":"X","price":10,
            "rating":"4.5","rating_count":0}}})",
         "1. X\n   Price: EUR 10.00\n   Rating: 4.5/5\n   [SHORTCODE: PRODUCT_BLOCK: X]\n\n"
         "2. Y\n   Rating: 4.5/5\n   [SHORTCODE: PRODUCT_BLOCK: Y]\n\n"
         "SUMMARY FOR COMPARISON:\n- Highest rated: 4.5/5\n- Lowest rated: 4.5/5"},
        // One price and one rating: no summary even with review counts.
        {R"({"products":[{"title":"X","price":10,"rating":3,"rating_count":7}]})",
         "1. X\n   Price: EUR 10.00\n   Rating: 3/5 (7 reviews)\n"
         "   [SHORTCODE: PRODUCT_BLOCK: X]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(comparison(c.content), c.text) << c.content;
}

} // namespace
} // namespace qv
