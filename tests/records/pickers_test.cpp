/*
 * Feeds small hand-written JSON rows to the record pickers and compares what comes back with
 * literal lists. Three styles of picker are covered: those that copy plain values out of rows,
 * those that return pointers into the caller's vector, and one that removes elements in place. The
 * rows mix well-formed members with missing, null and wrongly typed ones, so each expectation
 * shows which rows are passed over without an error. The later tests turn whole JSON objects into
 * display lines, where the order follows the sorted keys of the object.
 */
#include "records/pickers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Pickers, TextPluckersTakeOnlyStringValues) {
    // Six rows yield two titles. Null, the number 5, the missing member and the row that is itself
    // a string are skipped, while the empty string is a string and stays. Callers must therefore
    // expect empty titles in the result.
    std::vector<Json> rows = {{{"title", "A"}}, {{"title", nullptr}},
                              {{"title", 5}},   Json::object(),
                              Json("x"),        {{"title", ""}}};
    EXPECT_EQ(pluck_titles(rows), (std::vector<std::string>{"A", ""}));

    // One row carries five members so that each plucker is shown to read its own member name. The
    // second row holds "key" as an array, which must not be unwrapped into "no".
    std::vector<Json> mixed = {{{"focus_keyword", "k"},
                                {"name", "n"},
                                {"type", "write"},
                                {"keyword", "kw"},
                                {"key", "api_key"}},
                               {{"key", Json::array({"no"})}}};
    EXPECT_EQ(pluck_focus_keywords(mixed), std::vector<std::string>{"k"});
    EXPECT_EQ(pluck_names(mixed), std::vector<std::string>{"n"});
    EXPECT_EQ(pluck_types(mixed), std::vector<std::string>{"write"});
    EXPECT_EQ(pluck_keywords(mixed), std::vector<std::string>{"kw"});
    EXPECT_EQ(pluck_keys(mixed), std::vector<std::string>{"api_key"});
}

TEST(Pickers, FailedChecksAreTheIntegerZeroOnly) {
    // Six rows differ in how they say zero. The integer 0 is picked, but false, 0.0, "0" and a
    // missing member are not, so a loose comparison in which 0 equals false or 0.0 would break
    // this.
    std::vector<Json> rows = {{{"passed", 0}, {"n", 1}},   {{"passed", false}, {"n", 2}},
                              {{"passed", 0.0}, {"n", 3}}, {{"n", 4}},
                              {{"passed", 1}, {"n", 5}},   {{"passed", "0"}, {"n", 6}}};
    auto picked = pick_failed_checks(rows);
    // An assertion that ends the test is needed here, because the next line indexes the result and
    // would read past the end if nothing was picked.
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], &rows[0]); // a reference to the caller's row, not a copy
}

TEST(Pickers, LowScoresAreNumbersBelowNinetyFive) {
    // The bound is strict: 94.99 passes and 95 does not. Negative scores pass too, while the text
    // "12" and the row without a score are skipped rather than read as low. The picked rows then
    // go through collect_ids, which gives 1, 2 and 5 in row order.
    std::vector<Json> rows = {{{"score", 94.99}, {"id", 1}}, {{"score", 12}, {"id", 2}},
                              {{"score", 95}, {"id", 3}},    {{"score", "12"}, {"id", 4}},
                              {{"score", -3.5}, {"id", 5}},  {{"id", 6}}};
    auto picked = pick_low_score_checks(rows);
    EXPECT_EQ(collect_ids(picked), (std::vector<int64_t>{1, 2, 5}));
}

TEST(Pickers, IdCollectorsTakeSigned64BitIntegers) {
    // Numbers are judged by their JSON type, not by their value: 4.0 is stored as floating point
    // and is dropped although it is whole. The last id is the largest unsigned 64-bit value, which
    // would wrap to -1 if it were forced into int64_t.
    std::vector<Json> rows = {{{"id", 3}},
                              {{"id", -2}},
                              {{"id", 4.0}},
                              {{"id", "5"}},
                              {{"id", Json(18446744073709551615u)}}};
    EXPECT_EQ(collect_row_ids(rows), (std::vector<int64_t>{3, -2}));

    // A pair needs both members as integers. The rows lacking one of them, and the row whose
    // site_id is the text "9", give nothing, which leaves {2, 9}.
    std::vector<Json> due = {
        {{"id", 1}}, {{"id", 2}, {"site_id", 9}}, {{"site_id", 4}}, {{"id", 3}, {"site_id", "9"}}};
    EXPECT_EQ(collect_id_site_pairs(due), (std::vector<std::pair<int64_t, int64_t>>{{2, 9}}));

    // Duplicates are kept, so id 7 is returned twice. An absent filter value means no filtering,
    // but the text "7" is still dropped because it is not an integer.
    std::vector<Json> sites = {{{"id", 3}}, {{"id", 7}}, {{"id", 7}}, {{"id", "7"}}};
    EXPECT_EQ(collect_ids_matching(sites, 7), (std::vector<int64_t>{7, 7}));
    EXPECT_EQ(collect_ids_matching(sites, std::nullopt), (std::vector<int64_t>{3, 7, 7}));
    EXPECT_TRUE(collect_ids_matching(sites, 8).empty());
}

TEST(Pickers, ScoresOfIdsCountAMissingIdAsMinusOne) {
    // The row with id "x" has no integer id and is treated as -1, so its 20.5 appears when -1 is
    // among the wanted ids and disappears when it is not. Id 2 is wanted but its score is text, so
    // it adds nothing. Results follow the order of the rows, not of the id list.
    std::vector<Json> rows = {{{"id", 1}, {"opportunity_score", 10}},
                              {{"id", "x"}, {"opportunity_score", 20.5}},
                              {{"id", 2}, {"opportunity_score", "5"}},
                              {{"id", 3}, {"opportunity_score", 7.5}},
                              {{"id", 4}, {"opportunity_score", 99}}};
    const int64_t ids[] = {1, 3, -1, 2};
    EXPECT_EQ(pluck_scores_of_ids(rows, ids), (std::vector<double>{10, 20.5, 7.5}));
    const int64_t only_real[] = {1, 3};
    EXPECT_EQ(pluck_scores_of_ids(rows, only_real), (std::vector<double>{10, 7.5}));
}

TEST(Pickers, TemplatesStayWhenTheirIntentTextListsTheIntent) {
    // The member must be text that parses to a JSON array holding the exact intent. Case and
    // padding count, so "Commercial" and " commercial" do not match, and a real array in place of
    // text is refused. A non-string element such as 1 is passed over without spoiling the rest of
    // its list.
    std::vector<Json> templates = {
        {{"name", "keep"}, {"match_intents", R"(["informational","commercial"])"}},
        {{"name", "capital"}, {"match_intents", R"(["Commercial"])"}},
        {{"name", "bare"}, {"match_intents", "commercial"}},
        {{"name", "missing"}},
        {{"name", "direct list"}, {"match_intents", Json::array({"commercial"})}},
        {{"name", "object"}, {"match_intents", R"({"commercial":true})"}},
        {{"name", "padded"}, {"match_intents", R"([" commercial"])"}},
        {{"name", "also"}, {"match_intents", R"([1, "commercial"])"}},
    };
    filter_templates_by_intent(templates, "commercial");
    std::vector<std::string> kept;
    for (const auto& t : templates) kept.push_back(t["name"]);
    EXPECT_EQ(kept, (std::vector<std::string>{"keep", "also"}));
}

TEST(Pickers, SearchQueriesAreParsedTexts) {
    // Text that parses is kept whatever its JSON type, so the quoted word becomes the string
    // "text". A value that is already an array is skipped, as are unparsable text and a missing
    // member.
    std::vector<Json> rows = {{{"search_queries", R"([{"query":"a","clicks":3}])"}},
                              {{"search_queries", "oops"}},
                              {{"search_queries", Json::array({1})}},
                              {{"search_queries", "\"text\""}},
                              Json::object()};
    auto queries = read_search_queries(rows);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0][0]["clicks"], 3);
    EXPECT_EQ(queries[1], "text");
}

TEST(Pickers, OfferPriceLinesSkipFalsyPricesAndFormatTheRest) {
    // "0" and 0 drop the offer, but "12,50" is non-empty text that does not parse as a decimal, so
    // its line stays with a price of 0.00. A missing currency takes the fallback passed by the
    // caller.
    Json offers = {{"awin", {{"price", "19.9"}, {"currency", "EUR"}}},
                   {"bol", {{"price", "0"}}},
                   {"cj", {{"price", 0}}},
                   {"ebay", {{"price", "12,50"}}}};
    EXPECT_EQ(offer_price_lines(offers, "USD"),
              (std::vector<std::string>{"awin: EUR 19.90", "ebay: USD 0.00"}));

    // Falsiness is decided before the number is parsed: "0.00" is kept although it equals zero,
    // while "", false, 0.0 and an empty array are dropped. True counts as 1, an object prints as
    // 0.00, and padded text is trimmed first. A null currency falls back to EUR, whereas the
    // number 5 is shown as it is.
    Json more = {{"a", {{"price", true}, {"currency", nullptr}}},
                 {"b", {{"price", 1234.5}, {"currency", 5}}},
                 {"c", {{"price", "0.00"}}},
                 {"d", {{"price", Json::array()}}},
                 {"e", {{"price", Json{{"x", 1}}}}},
                 {"f", {{"price", ""}}},
                 {"g", {{"price", false}}},
                 {"h", {{"price", " 7.5 "}}},
                 {"i", "not an offer"},
                 {"j", {{"price", 0.0}}}};
    EXPECT_EQ(offer_price_lines(more, "EUR"),
              (std::vector<std::string>{"a: EUR 1.00", "b: 5 1,234.50", "c: EUR 0.00",
                                        "e: EUR 0.00", "h: EUR 7.50"}));
}

TEST(Pickers, PriceTextsThatAreNoDecimalNumberCountAsZero) {
    // Words and overflowing exponents would otherwise print as "inf" or "NaN" prices.
    for (const char* text : {"inf", "NaN", "infinity", "1e999", "-1e400", "1.2.3", "e5", "."}) {
        Json offers = {{"shop", {{"price", text}}}};
        EXPECT_EQ(offer_price_lines(offers, "EUR"), std::vector<std::string>{"shop: EUR 0.00"})
            << text;
    }
    // Exponents that stay in range are still accepted: 1.5e3 becomes 1500 and gains the thousands
    // separator.
    Json exponent = {{"shop", {{"price", "1.5e3"}}}};
    EXPECT_EQ(offer_price_lines(exponent, "EUR"), std::vector<std::string>{"shop: EUR 1,500.00"});
}

TEST(Pickers, ScoreLinesShowAMissingScoreAsUndefined) {
    // An entry that is neither object nor array is shown as the score itself, hence 7 and null.
    // Number types survive into the text, so 7.0 does not shorten to 7.
    Json scores = {
        {"seo", {{"score", 82}}}, {"eeat", {{"note", "x"}}},  {"depth", 7},
        {"tone", nullptr},        {"flow", {{"score", 7.0}}}, {"list", Json::array({1})}};
    EXPECT_EQ(
        score_lines(scores),
        (std::vector<std::string>{"  depth: 7/100", "  eeat: undefined/100", "  flow: 7.0/100",
                                  "  list: undefined/100", "  seo: 82/100", "  tone: null/100"}));
    EXPECT_TRUE(score_lines(Json::array()).empty());
}

} // namespace
} // namespace qv
