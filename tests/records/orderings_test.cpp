/*
 * Checks the sort orders used for rows, keywords, candidates, chunks and audit results. Each test
 * fills a list, sorts it in place and reads back a label or id that shows the new order. Most
 * lists hold ties on purpose, since equal elements have to keep their input order. Other recurring
 * edges are missing or mistyped keys, and limits that make different values rank the same.
 */
#include "records/orderings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The "n" member of each row, to read an order at a glance.
std::vector<int> labels(const std::vector<Json>& rows) {
    // The label has to be present as a number in each row, because at() and get throw otherwise.
    std::vector<int> out;
    for (const Json& row : rows) out.push_back(row.at("n").get<int>());
    return out;
}

TEST(Orderings, EmptyAndSingleListsComeBackUnchanged) {
    std::vector<Json> none;
    sort_by_change(none);
    sort_by_revenue(none);
    sort_by_score(none);
    EXPECT_TRUE(none.empty());
    // The change here is text, not a number; a single row must come back whatever its key holds.
    std::vector<Json> one = {{{"n", 1}, {"change", "x"}}};
    sort_by_change(one);
    sort_by_score(one);
    EXPECT_EQ(labels(one), std::vector<int>{1});
}

TEST(Orderings, JsonRowOrdersPlaceMissingValuesAndKeepTies) {
    struct Case {
        const char* name;
        void (*sort)(std::vector<Json>&);
        std::vector<Json> rows;
        std::vector<int> order;
    };
    // Where a missing key goes depends on the order: last for change and revenue, first for score.
    // A number written as text counts as missing, so the score "5" ranks with the absent one,
    // ahead of 10. Pageviews break ties in revenue and must be an integer: 12.0 counts as missing
    // and loses to 5. Revenue itself may be an integer or a real, so 3 beats 2.5.
    const std::vector<Case> cases = {
        {"change: numbers highest first, absent and text after in input order",
         sort_by_change,
         {{{"n", 1}},
          {{"n", 2}, {"change", "7"}},
          {{"n", 3}, {"change", 2.5}},
          {{"n", 4}, {"change", 3}}},
         {4, 3, 1, 2}},
        {"change: equal values keep input order",
         sort_by_change,
         {{{"n", 1}, {"change", 1}}, {{"n", 2}, {"change", 5}}, {{"n", 3}, {"change", 1.0}}},
         {2, 1, 3}},
        {"change: a negative change still ranks before a missing one",
         sort_by_change,
         {{{"n", 1}, {"change", nullptr}}, {{"n", 2}, {"change", -40}}},
         {2, 1}},
        {"revenue: a fractional-form pageviews counts as missing",
         sort_by_revenue,
         {{{"n", 1}, {"revenue", 100}, {"pageviews", 12.0}},
          {{"n", 2}, {"revenue", 100}, {"pageviews", 5}}},
         {2, 1}},
        {"revenue: missing revenue after present, two missing equal",
         sort_by_revenue,
         {{{"n", 1}, {"pageviews", 900}},
          {{"n", 2}, {"revenue", 0.5}},
          {{"n", 3}, {"revenue", "80"}},
          {{"n", 4}, {"revenue", 3}}},
         {4, 2, 1, 3}},
        {"revenue: integer and fractional revenue compare by value",
         sort_by_revenue,
         {{{"n", 1}, {"revenue", 2.5}}, {{"n", 2}, {"revenue", 3}}},
         {2, 1}},
        {"revenue: equal revenue and pageviews keep input order",
         sort_by_revenue,
         {{{"n", 1}, {"revenue", 10}, {"pageviews", 4}},
          {{"n", 2}, {"revenue", 10}, {"pageviews", 4}},
          {{"n", 3}, {"revenue", 10}, {"pageviews", 9}}},
         {3, 1, 2}},
        {"score: missing first, then lowest first",
         sort_by_score,
         {{{"n", 1}, {"score", 80}}, {{"n", 2}}, {{"n", 3}, {"score", 40}}},
         {2, 3, 1}},
        {"score: a text score is missing",
         sort_by_score,
         {{{"n", 1}, {"score", 10}}, {{"n", 2}, {"score", "5"}}, {{"n", 3}}},
         {2, 3, 1}},
    };
    for (const auto& c : cases) {
        // The cases are const and the sort works in place, so each one sorts a copy.
        std::vector<Json> rows = c.rows;
        c.sort(rows);
        EXPECT_EQ(labels(rows), c.order) << c.name;
    }
}

TEST(Orderings, KeywordLengthCountsCharactersNotBytes) {
    // The accented word has four characters but five bytes. Counted in bytes it would tie with
    // "abcde" and, coming first in the input, lead the result.
    std::vector<std::string> keywords = {"caf\u00E9", "abcde", "ab", "xyzwv"};
    compare_keyword_length(keywords);
    EXPECT_EQ(keywords, (std::vector<std::string>{"abcde", "xyzwv", "caf\u00E9", "ab"}));
}

TEST(Orderings, SortStringsIsByteOrder) {
    // Capitals come before small letters, and the accented letter comes last because its UTF-8
    // bytes are above the ASCII range.
    std::vector<std::string> names = {"b", "\u00E9", "a", "Z", "ab", "a"};
    sort_strings(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Z", "a", "a", "ab", "b", "\u00E9"}));
}

TEST(Orderings, FunnelIntentRankIsExact) {
    EXPECT_EQ(funnel_intent_rank("comparison"), 0);
    EXPECT_EQ(funnel_intent_rank("commercial"), 1);
    // The capital makes this an unknown intent, which shares the last rank with the empty text.
    EXPECT_EQ(funnel_intent_rank("Comparison"), 2);
    EXPECT_EQ(funnel_intent_rank("informational"), 2);
    EXPECT_EQ(funnel_intent_rank(""), 2);
}

TEST(Orderings, OverlapCandidatesPublishedArticlesFirstThenIdAscending) {
    // The published articles 3 and 9 lead, then the other articles 4 and 5, then 1 and 2, with ids
    // ascending inside each group. The status must match exactly, so "Published" does not lift
    // article 4, and a published entry of another kind gains nothing.
    std::vector<OverlapCandidate> candidates = {
        {"planned", 1, {}, "", "", "", {}},          {"article", 5, {}, "draft", "", "", {}},
        {"article", 9, {}, "published", "", "", {}}, {"writing", 2, {}, "published", "", "", {}},
        {"article", 3, {}, "published", "", "", {}}, {"article", 4, {}, "Published", "", "", {}},
    };
    sort_overlap_candidates(candidates);
    std::vector<int64_t> ids;
    for (const auto& c : candidates) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{3, 9, 4, 5, 1, 2}));
}

TEST(Orderings, LinkSuggestionsByParagraphKeepTheModelsOrderWithinOne) {
    // The second member is the sort key, highest first: 5, then the two 3s, then 0. "a" stays
    // ahead of "c" because it came first.
    std::vector<LinkSuggestion> suggestions = {{"a", 3, 0}, {"b", 5, 1}, {"c", 3, 2}, {"d", 0, 0}};
    sort_link_suggestions_by_paragraph(suggestions);
    std::string phrases;
    for (const auto& s : suggestions) phrases += s.phrase;
    EXPECT_EQ(phrases, "bacd");
}

// Builds a chunk with just the four members these orders are tested on; the rest keep their
// defaults.
ScoredChunk chunk(std::string name, float similarity, int64_t uses, bool topic_tied) {
    ScoredChunk c;
    c.name = std::move(name);
    c.similarity = similarity;
    c.uses = uses;
    c.topic_tied = topic_tied;
    return c;
}

std::string names(const std::vector<ScoredChunk>& chunks) {
    std::string out;
    for (const auto& c : chunks) out += c.name;
    return out;
}

TEST(Orderings, BlockWeightCapsUsesAtFiveAndAddsOneForTheTopic) {
    // Uses above five cost nothing more, so 5 and 50 must give the very same float.
    EXPECT_EQ(block_weight(chunk("", 0.5f, 5, false)), block_weight(chunk("", 0.5f, 50, false)));
    // 0.5 less 0.15 for five counted uses, plus 1 for the topic, is about 1.35. The comparison is
    // exact, so the value is computed in float like the inputs instead of being written as a
    // rounded decimal.
    const float expected = 0.5f - 0.03f * 5.0f + 1.0f;
    EXPECT_EQ(block_weight(chunk("", 0.5f, 7, true)), expected);
    EXPECT_EQ(block_weight(chunk("", 0.9f, 0, false)), 0.9f);

    // "w" has the highest similarity but pays 0.06 for two uses and drops behind "u" and "v",
    // which tie and keep their order.
    std::vector<ScoredChunk> chunks = {chunk("u", 0.9f, 0, false), chunk("t", 0.5f, 7, true),
                                       chunk("v", 0.9f, 0, false), chunk("w", 0.95f, 2, false)};
    sort_blocks_by_weight(chunks);
    EXPECT_EQ(names(chunks), "tuvw"); // 1.35, 0.9, 0.9, 0.89
}

TEST(Orderings, PromptItemsTopicTiedFirstThenFewestUses) {
    // Topic ties outrank use counts: "b" with nine uses still precedes "c" with one. Inside each
    // group fewer uses come first, and "c" and "e" are equal, so they stay in input order.
    std::vector<ScoredChunk> chunks = {chunk("a", 0, 3, false), chunk("b", 0, 9, true),
                                       chunk("c", 0, 1, false), chunk("d", 0, 2, true),
                                       chunk("e", 0, 1, false)};
    sort_prompt_items(chunks);
    EXPECT_EQ(names(chunks), "dbcea");
}

TEST(Orderings, SimilarityOrdersHighestFirstAndStable) {
    std::vector<ScoredChunk> chunks = {chunk("a", 0.2f, 0, false), chunk("b", 0.7f, 0, false),
                                       chunk("c", 0.2f, 0, false)};
    sort_chunks_by_score(chunks);
    EXPECT_EQ(names(chunks), "bac");

    // The initializers run similarity, text, id. The ids show that the two lessons at 0.1 were not
    // swapped.
    std::vector<RuleText> lessons = {{0.1f, "x", 1}, {0.3f, "y", 2}, {0.1f, "z", 3}};
    sort_by_float_desc(lessons);
    EXPECT_EQ(lessons[0].id, 2);
    EXPECT_EQ(lessons[1].id, 1);
    EXPECT_EQ(lessons[2].id, 3);
}

TEST(Orderings, PairOrdersSortByTheirNumber) {
    std::vector<std::pair<uint64_t, std::string>> parts = {{2, "c"}, {0, "a"}, {1, "b"}};
    sort_by_number(parts);
    EXPECT_EQ(parts[0].second + parts[1].second + parts[2].second, "abc");

    // The count is signed, so -1 sorts below the rest, and "early" must stay ahead of "late" at
    // the same count of 3.
    std::vector<std::pair<int64_t, std::string>> tallies = {
        {3, "early"}, {-1, "neg"}, {7, "top"}, {3, "late"}};
    sort_by_count_desc(tallies);
    EXPECT_EQ(tallies[0].second + " " + tallies[1].second + " " + tallies[2].second + " " +
                  tallies[3].second,
              "top early late neg");

    std::vector<std::pair<double, int>> scored = {{0.5, 1}, {0.9, 2}, {0.5, 3}, {0.0, 4}};
    sort_by_score_desc(scored);
    EXPECT_EQ(
        (std::vector<int>{scored[0].second, scored[1].second, scored[2].second, scored[3].second}),
        (std::vector<int>{2, 1, 3, 4}));
}

TEST(Orderings, LongListsStayStable) {
    // Past twenty elements the sort changes algorithm; equal keys must still keep their order.
    std::vector<std::pair<int64_t, int>> tallies;
    // Only three keys are spread over 100 entries, which gives long runs of ties, and the second
    // member records the original position.
    for (int i = 0; i < 100; ++i) tallies.emplace_back(i % 3, i);
    sort_by_count_desc(tallies);
    // Comparing neighbours is enough: if each pair is in order, so is the whole list. Within a run
    // of equal keys the recorded positions must rise, which fails as soon as one tie is swapped.
    for (size_t i = 1; i < tallies.size(); ++i) {
        ASSERT_GE(tallies[i - 1].first, tallies[i].first);
        if (tallies[i - 1].first == tallies[i].first) {
            ASSERT_LT(tallies[i - 1].second, tallies[i].second) << i;
        }
    }
}

TEST(Orderings, KeyedOrdersTakeTheCallersPriorityHighestFirst) {
    struct Page {
        std::string url;
        int score;
    };
    std::vector<Page> pages = {{"/a", 1}, {"/b", 5}, {"/c", 1}, {"/d", -2}, {"/e", 5}};
    // The key comes from the caller's function, so the page type needs no particular member. Both
    // 5s and both 1s keep their order, and the negative score goes last.
    sort_pages_by_priority(pages, [](const Page& p) { return p.score; });
    std::string order;
    for (const auto& p : pages) order += p.url;
    EXPECT_EQ(order, "/b/e/a/c/d");

    std::vector<size_t> positions = {0, 1, 2, 3};
    const std::vector<int64_t> priority = {10, 30, 30, -5};
    // The list holds indexes, and the function looks up the priority for each. The priority vector
    // is captured by reference and is not reordered, so the indexes stay valid during the sort.
    sort_pages_by_review_priority(positions, [&](size_t p) { return priority[p]; });
    EXPECT_EQ(positions, (std::vector<size_t>{1, 2, 0, 3}));
}

TEST(Orderings, AuditRowsBySearchesThenMembersAndFindingsBySeverityThenCount) {
    // The sorter accepts this local type, so it is a template that relies on member names. The
    // label is there only to identify a group afterwards.
    struct Group {
        std::vector<size_t> members;
        std::vector<std::string> searches;
        int label;
    };
    // Group 3 leads with two searches although it has fewer members than 2 and 4. Those two tie on
    // one search and three members and keep their order, and group 1 has the fewest of both.
    std::vector<Group> groups = {
        {{1, 2}, {"a"}, 1}, {{1, 2, 3}, {"a"}, 2}, {{1, 2}, {"a", "b"}, 3}, {{4, 5, 6}, {"a"}, 4}};
    sort_audit_rows(groups);
    EXPECT_EQ(
        (std::vector<int>{groups[0].label, groups[1].label, groups[2].label, groups[3].label}),
        (std::vector<int>{3, 2, 4, 1}));

    struct Finding {
        unsigned severity;
        std::vector<std::string> samples;
        int label;
    };
    // Severity comes before sample count: finding 4 with no samples still precedes finding 1 with
    // three. Among the findings of severity 3, two samples beat one, and 2 and 5 tie in input
    // order.
    std::vector<Finding> findings = {
        {1, {"x", "y", "z"}, 1}, {3, {"x"}, 2}, {3, {"x", "y"}, 3}, {2, {}, 4}, {3, {"q"}, 5}};
    sort_audit_rows_b(findings);
    std::vector<int> order;
    for (const auto& f : findings) order.push_back(f.label);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 5, 4, 1}));
}

} // namespace
} // namespace qv
