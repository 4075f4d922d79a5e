// The overlap report: the pair join against every pair compared one by one, and the command
// `overlap_report` on a store: levels, scores in percent, advice, the order of equal scores and
// the cut to the 200 worst pairs.

#include "links/overlap_report.h"

#include <gtest/gtest.h>

#include "commands/overlap_commands.h"
#include "fakes/command_calls.h"
#include "links/overlap.h"
#include "links/overlap_fixtures.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

// Holds the pair join against known results in two ways. The OverlapPairs tests build candidates
// in memory and compare overlapping_pairs() with naive_pairs(), a plain double loop, mostly
// through expect_same_pairs(). The OverlapReportCommand tests put briefs and articles in a store,
// call the registered command and check the JSON it returns. A pair holds two indexes into the
// candidate list, the lower one first, so the order of the candidates also decides the order of
// pairs with equal scores.
constexpr const char* k_same = "Same subject: keep one, improve it with the best of the other "
                               "and remove or redirect the other.";
constexpr const char* k_close = "Close: give each its own search goal, shorten the shared part "
                                "and link them to each other.";

// Every pair i < j compared with the texts, the overlapping ones stably sorted by score.
std::vector<OverlappingPair> naive_pairs(const std::vector<OverlapCandidate>& candidates) {
    std::vector<OverlappingPair> out;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // The first side is prepared once per outer step and reused for each later candidate,
        // which keeps the quadratic loop affordable for thousands of items.
        const OverlapSubject first =
            overlap_subject(candidates[i].focus_keyword, candidates[i].title);
        for (size_t j = i + 1; j < candidates.size(); ++j) {
            const OverlapVerdict v =
                compare_overlap(first, candidates[j].focus_keyword, candidates[j].title);
            // Pairs without a verdict are left out even when their score is above zero, so the
            // list holds Close and Duplicate pairs only.
            if (v.level != OverlapLevel::None) out.push_back({i, j, v});
        }
    }
    // Pairs are made in order of i and then j, and a stable sort keeps that order among equal
    // scores. With a plain sort the reference would have no fixed order to compare with.
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
        return x.verdict.score > y.verdict.score;
    });
    return out;
}

void expect_same_pairs(const std::vector<OverlapCandidate>& candidates) {
    const auto fast = overlapping_pairs(candidates);
    const auto naive = naive_pairs(candidates);
    // The sizes must agree before the loop indexes both lists. A failing ASSERT leaves this helper
    // only, and the calling test goes on.
    ASSERT_EQ(fast.size(), naive.size());
    for (size_t n = 0; n < fast.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(fast[n].a, naive[n].a);
        ASSERT_EQ(fast[n].b, naive[n].b);
        ASSERT_EQ(fast[n].verdict.level, naive[n].verdict.level);
        ASSERT_EQ(fast[n].verdict.score, naive[n].verdict.score); // bit for bit
    }
}

// The id keeps its default, because these tests tell items apart by their index in the list.
OverlapCandidate planned(std::string keyword, std::string title) {
    OverlapCandidate c;
    c.kind = "planned";
    c.focus_keyword = std::move(keyword);
    c.title = std::move(title);
    return c;
}

TEST(OverlapPairs, GivesThePairsAndScoresOfComparingEveryPair) {
    for (uint32_t seed : {3u, 11u}) {
        SCOPED_TRACE(seed);
        const auto candidates = random_candidates(2500, seed);
        expect_same_pairs(candidates);
        // A limit gives the head of the whole list.
        const auto all = overlapping_pairs(candidates);
        // The limits cover nothing, one pair, the report's own 200, and more than there are. The
        // last must give the whole list without padding.
        for (size_t limit : {size_t{0}, size_t{1}, size_t{200}, all.size() + 5}) {
            const auto head = overlapping_pairs(candidates, limit);
            ASSERT_EQ(head.size(), std::min(limit, all.size()));
            for (size_t n = 0; n < head.size(); ++n)
                ASSERT_TRUE(head[n].a == all[n].a && head[n].b == all[n].b) << limit << " " << n;
        }
        size_t duplicates = 0, close = 0;
        for (const auto& p : overlapping_pairs(candidates))
            (p.verdict.level == OverlapLevel::Duplicate ? duplicates : close)++;
        // Guards the fixture: with few pairs of either level the comparisons above would prove
        // little.
        EXPECT_GT(duplicates, 500u);
        EXPECT_GT(close, 500u);
    }
}

// Titles that are alike in two languages fill the 200 kept pairs with many scores; the report's
// pairs are still the head of the whole list in its order.
TEST(OverlapPairs, TheKeptPairsOfAlikeTitlesAreTheHeadOfAll) {
    for (uint32_t seed : {5u, 17u}) {
        SCOPED_TRACE(seed);
        const auto candidates = alike_candidates(1800, seed);
        // The reference is built once without a limit and its head is compared with each limited
        // result, so a join that drops a pair too early shows up as a wrong index or score.
        const auto all = naive_pairs(candidates);
        for (size_t limit : {size_t{200}, size_t{5000}}) {
            const auto head = overlapping_pairs(candidates, limit);
            ASSERT_EQ(head.size(), std::min(limit, all.size()));
            for (size_t n = 0; n < head.size(); ++n) {
                ASSERT_TRUE(head[n].a == all[n].a && head[n].b == all[n].b) << limit << " " << n;
                ASSERT_EQ(head[n].verdict.score, all[n].verdict.score);
            }
        }
    }
}

TEST(OverlapPairs, EdgeCasesMatchTheReference) {
    // Worked numbers for the last list: "kaa kbb kcc kdd" shares 4 of 5 words with its neighbour,
    // 0.8, a duplicate. The two long titles share 7 of 10, so 0.9 x 0.7 = 0.63, close. The "paa"
    // keywords share 5 of 8, 0.625, close. "raa rbb" and "raa rcc" share 1 of 3 and give no pair,
    // while each shares 2 of 3 with "raa rbb rcc" and does.
    const std::vector<std::vector<OverlapCandidate>> cases = {
        {},
        {planned("koffie", "Koffie")},
        // Empty token sets on either side, alone and with equal titles.
        {planned("", ""), planned("de", "het"), planned("guide", "Same title here"),
         planned("tips", "Same title here")},
        // Equal sets, ties of equal score over three items, and every threshold exactly.
        {planned("aaa bbb", "x1"), planned("bbb aaa", "x2"), planned("AAA BBB", "x3"),
         planned("kaa kbb kcc kdd", "t1"), planned("kaa kbb kcc kdd kee", "t2"),
         planned("maa mbb", "taa tbb tcc tdd tee tff tgg tx1 tx2"),
         planned("naa nbb", "taa tbb tcc tdd tee tff tgg ty1"),
         planned("paa pbb pcc pdd pee pa1 pa2", "u1"), planned("paa pbb pcc pdd pee pb1", "u2"),
         planned("raa rbb", "v1"), planned("raa rcc", "v2"), planned("raa rbb rcc", "v3")},
    };
    for (const auto& candidates : cases) {
        // The sizes 0, 1, 4 and 12 differ, so the trace names the failing list.
        SCOPED_TRACE(candidates.size());
        expect_same_pairs(candidates);
    }
}

class OverlapReportCommand : public StoreTest {
protected:
    // The command is called through the table as the application would call it, and finds the
    // test's database through the state registry.
    OverlapReportCommand() {
        register_overlap_commands(table);
        states.manage<Db>(db);
    }
    // The keyword comes before the title here, while the SQL lists the title first; the bound
    // values are swapped to match.
    void brief(SiteId s, const std::string& keyword, const std::string& title) {
        sql("INSERT INTO briefs (site_id, title, focus_keyword) VALUES (?1, ?2, ?3)",
            {s, title, keyword});
    }
    Json report(SiteId s) {
        RowReply reply = call_row(table, "overlap_report", {{"siteId", s}}, app, states);
        EXPECT_TRUE(reply.ok) << reply.text;
        // A failed call gives a null value instead of parsing an error text, so the comparison in
        // the test fails as well.
        return reply.ok ? Json::parse(reply.text) : Json();
    }
    CommandTable table;
    StateRegistry states;
};

TEST_F(OverlapReportCommand, LevelsScoresAdviceAndTheOrderOfEqualScores) {
    const SiteId s = add_site("S", R"({"overlap_mode":"off"})"); // listed all the same
    brief(s, "aaa bbb ccc ddd", "Eerste titel");                 // 1: 0.8 with 2
    brief(s, "aaa bbb ccc ddd eee", "Tweede stuk");
    brief(s, "kaa", "taa tbb tcc tdd tee tff tgg tx1 tx2"); // 3: title 0.7 with 4
    brief(s, "kbb", "taa tbb tcc tdd tee tff tgg ty1");
    brief(s, "paa pbb pcc pdd pee pa1 pa2", "Vijf"); // 5: keyword 5/8 with 6
    brief(s, "paa pbb pcc pdd pee pb1", "Zes");
    // Briefs 7 and 8 have the same two keyword words in another order and case, and the article
    // below has them too. The three items form three pairs at 100.
    brief(s, "yyy zzz", "Zetten");
    brief(s, "ZZZ yyy", "Koffie");
    // An article comes first among the candidates; its own brief is none.
    sql("INSERT INTO briefs (id, site_id, title, focus_keyword, status) VALUES "
        "(99, ?1, 'Koffie zetten', 'zzz yyy', 'published')",
        {s});
    sql("INSERT INTO articles (site_id, brief_id, title, focus_keyword, status) VALUES "
        "(?1, 99, 'Koffie zetten', 'zzz yyy', 'published')",
        {s});
    // Ties the brief to its article, which has id 1 as the first row of its table. Brief 1 exists
    // too, so in the report only the kind tells the two apart.
    sql("UPDATE briefs SET article_id=1 WHERE id=99");

    const Json pairs = report(s);
    auto side = [](int64_t id, const char* kind, const char* title, const char* keyword) {
        return Json{{"id", id}, {"kind", kind}, {"title", title}, {"keyword", keyword}};
    };
    const Json equal_a = side(1, "article", "Koffie zetten", "zzz yyy");
    const Json equal_b = side(7, "planned", "Zetten", "yyy zzz");
    const Json equal_c = side(8, "planned", "Koffie", "ZZZ yyy");
    // The three pairs at 100 stand in candidate order: article with 7, article with 8, then 7 with
    // 8. The lower scores follow in falling order.
    const Json expected = Json::array({
        {{"level", "duplicate"},
         {"score", 100.0},
         {"advice", k_same},
         {"a", equal_a},
         {"b", equal_b}},
        {{"level", "duplicate"},
         {"score", 100.0},
         {"advice", k_same},
         {"a", equal_a},
         {"b", equal_c}},
        {{"level", "duplicate"},
         {"score", 100.0},
         {"advice", k_same},
         {"a", equal_b},
         {"b", equal_c}},
        {{"level", "duplicate"},
         {"score", 80.0},
         {"advice", k_same},
         {"a", side(1, "planned", "Eerste titel", "aaa bbb ccc ddd")},
         {"b", side(2, "planned", "Tweede stuk", "aaa bbb ccc ddd eee")}},
        // 0.9 x 0.7 and 0.625 both show as 63; the title's 0.63 is the higher score.
        {{"level", "close"},
         {"score", 63.0},
         {"advice", k_close},
         {"a", side(3, "planned", "taa tbb tcc tdd tee tff tgg tx1 tx2", "kaa")},
         {"b", side(4, "planned", "taa tbb tcc tdd tee tff tgg ty1", "kbb")}},
        {{"level", "close"},
         {"score", 63.0},
         {"advice", k_close},
         {"a", side(5, "planned", "Vijf", "paa pbb pcc pdd pee pa1 pa2")},
         {"b", side(6, "planned", "Zes", "paa pbb pcc pdd pee pb1")}},
    });
    EXPECT_EQ(pairs, expected);
    // JSON numbers compare by value, so the check above would also accept a whole 80. The text
    // shows that the score is written with its decimal.
    EXPECT_NE(pairs.dump().find("\"score\":80.0"), std::string::npos) << pairs.dump();
}

TEST_F(OverlapReportCommand, KeepsTheTwoHundredWorstOfMorePairs) {
    const SiteId s = add_site();
    // Twelve items close by title first (66 pairs at 90), then twenty duplicates (190 at 100).
    for (int i = 0; i < 12; ++i) brief(s, "los" + std::to_string(i) + "x", "Hetzelfde verhaal");
    for (int i = 0; i < 20; ++i) brief(s, "alpha bravo", "Titel " + std::to_string(i) + "x");

    const Json pairs = report(s);
    // 66 and 190 make 256 pairs, so 56 of the close ones must fall away and ten remain. The size
    // is asserted because the loops index up to 199.
    ASSERT_EQ(pairs.size(), 200u);
    for (size_t n = 0; n < 190; ++n) EXPECT_EQ(pairs[n]["score"], 100.0) << n;
    // The first ten close pairs in candidate order: item 1 with items 2 to 11.
    for (size_t n = 190; n < 200; ++n) {
        EXPECT_EQ(pairs[n]["level"], "close");
        EXPECT_EQ(pairs[n]["score"], 90.0);
        EXPECT_EQ(pairs[n]["a"]["id"], 1);
        // Brief ids start at 1 in this store, so n = 190 gives item 2 and n = 199 gives item 11.
        EXPECT_EQ(pairs[n]["b"]["id"], static_cast<int64_t>(n - 188));
    }
}

TEST_F(OverlapReportCommand, FewerThanTwoOrUnlikeItemsGiveTheEmptyList) {
    const SiteId s = add_site();
    // No items must give an empty array and not null, since the reply is a list in either case.
    EXPECT_EQ(report(s), Json::array());
    brief(s, "koffie", "Koffie");
    EXPECT_EQ(report(s), Json::array());
    // Two items that share no word are compared but give no pair.
    brief(s, "thee", "Thee");
    EXPECT_EQ(report(s), Json::array());
    // Called directly, since report() expects success: without a siteId the command has to answer
    // with an error.
    RowReply missing = call_row(table, "overlap_report", Json::object(), app, states);
    EXPECT_FALSE(missing.ok);
}

} // namespace
} // namespace qv::testing
