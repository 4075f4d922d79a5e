/*
 * Tests the search for pages of one site that compete with each other, from the choice of
 * candidate pages through grouping to a language model's judgement. Pages can be linked by shared
 * wording, by close meaning or by shared searches, and links chain pages into groups. The fixture
 * answers embedding requests from a table of marker words, so a test decides which pages are close
 * in meaning. Groups hold indexes into the page vector, so that vector must keep its order from
 * the search to the judgement and the output.
 */
#include "audit/cannibalisation.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "analytics/google_fakes.h"
#include "analytics/site_settings.h"
#include "audit/audit_ai_fixture.h"

namespace qv {
namespace {

using testing::ModelCall;

// The default of 150 words is enough for a page to be compared, while 99 is too few. Tests pass 99
// to keep a page out of the wording comparison.
RoastPage content_page(size_t n, std::string title, std::string h1, uint64_t words = 150) {
    RoastPage p;
    p.url = "https://a.example/p" + std::to_string(n);
    p.status = 200;
    p.title = std::move(title);
    // An empty heading leaves the list empty, so the page has no H1 at all instead of one blank
    // H1.
    if (!h1.empty()) p.h1 = {std::move(h1)};
    p.word_count = words;
    p.text_excerpt = "Some words of page " + std::to_string(n);
    return p;
}

// Builds the evidence line expected for a linked pair, with the page of the lower index first in
// the tests here. The bytes are the UTF-8 form of the two-way arrow, and the space after them also
// ends the last hex escape.
std::string arrow(const RoastPage& a, const RoastPage& b, const std::string& reason) {
    return a.url + " \xE2\x86\x94 " + b.url + ": " + reason;
}

// The handler reads the vector table, the counter and the failure number when a request arrives,
// so a test can change them between two searches without registering it again.
class Cannibalisation : public testing::AuditAiTest {
protected:
    void SetUp() override {
        AuditAiTest::SetUp();
        fake.on("POST", "/v1/embeddings", [this](const RecordedRequest& request) {
            ++embedding_calls;
            // The counter has already gone up here, so the first request is number 1 and a
            // fail_batch of 0 matches no request.
            if (fail_batch && embedding_calls == fail_batch)
                return FakeAnswer{500, {}, R"({"error":{"message":"down"}})", {}};
            Json data = Json::array();
            const Json body = Json::parse(request.body);
            size_t i = 0;
            for (const Json& input : body["input"]) {
                std::string text = input.get<std::string>();
                // Every text without a marker gets this same vector, so two unmarked pages would
                // count as equal in meaning. Tests that search with an OpenAI key therefore put a
                // marker in each title.
                std::vector<float> v = {0.3f, 0.3f, 0.3f};
                // The loop does not stop at a match: if a text holds several markers, the last one
                // in the table wins.
                for (const auto& [marker, vector] : vectors)
                    if (text.find(marker) != std::string::npos) v = vector;
                // The index counts from 0 within one request, so it starts again with the next
                // batch.
                data.push_back({{"index", i++}, {"embedding", v}});
            }
            return FakeAnswer{200, {}, Json{{"data", data}}.dump(), {}};
        });
    }
    // The category is spelt with a z, unlike the type and function names of this test.
    RoastOptions cannibal_options() {
        RoastOptions o = options({"cannibalization"});
        return o;
    }
    std::vector<std::pair<std::string, std::vector<float>>> vectors;
    std::atomic<int> embedding_calls{0};
    // Number of the request that gets HTTP 500, counted from 1. As the counter runs on through a
    // whole test, it must be reset before a second search is counted.
    int fail_batch = 0;
};

// The headings differ only after the bar, so that part is cut off and the rest matches fully. The
// titles "Shoes" and "Other" have nothing in common, which shows that the heading alone can link
// two pages.
TEST_F(Cannibalisation, SameFirstHeadingMakesOneGroupWithItsEvidence) {
    std::vector<RoastPage> pages = {content_page(0, "Shoes", "Best running shoes | Shop"),
                                    content_page(1, "Other", "Best running shoes | Sale"),
                                    content_page(2, "Kitchen knives", "Kitchen knives")};
    std::vector<CannibalisationGroup> groups = find_competing_pages(pages, cannibal_options(), *db);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(groups[0].evidence, std::vector<std::string>{arrow(
                                      pages[0], pages[1], "same wording in title/H1 (100%)")});
    EXPECT_FALSE(groups[0].by_meaning); // no OpenAI key
    EXPECT_EQ(embedding_calls, 0);
}

// Pages 1 to 5 each break one rule: too few words, noindex, no title or heading, a tag archive
// address, and a status other than 200. Four of them carry the same subject as page 0, so they
// would join its group if their rule stopped working.
TEST_F(Cannibalisation, OnlyReadableContentPagesWithEnoughWordsAreCompared) {
    std::vector<RoastPage> pages = {content_page(0, "A", "Trail shoes \xE2\x80\x93 2024")};
    pages.push_back(content_page(1, "B", "Trail shoes", 99));
    pages.push_back(content_page(2, "C", "Trail shoes"));
    pages[2].meta_robots = " noindex";
    pages.push_back(content_page(3, "", ""));
    pages.push_back(content_page(4, "D", "Trail shoes"));
    pages[4].url = "https://a.example/tag/shoes";
    pages.push_back(content_page(5, "E", "Trail shoes"));
    pages[5].status = 301;
    pages.push_back(content_page(6, "Trail shoes", "[logo] Brand"));
    EXPECT_EQ(select_similarity_candidates(pages), (std::vector<size_t>{0, 6}));
    // The en dash cuts the first heading; a "[logo]" heading gives way to the title.
    std::vector<CannibalisationGroup> groups = find_competing_pages(pages, cannibal_options(), *db);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (std::vector<size_t>{0, 6}));
}

// Pages 0 and 1 are linked by wording only, since their vectors are at right angles. Page 4 joins
// through page 0 and page 2 through page 1, so 2 and 4 share a group without a direct link. Page 3
// has neither signal and stays out.
TEST_F(Cannibalisation, WordingAndMeaningChainIntoOneGroup) {
    set("openai_api_key", "sk-openai");
    std::vector<RoastPage> pages = {
        content_page(0, "Best running shoes vecA", "Best running shoes"),
        content_page(1, "Best running shoes vecB", "Best running shoes"),
        content_page(2, "Mountain hiking boots vecC", "Mountain hiking boots"),
        content_page(3, "Garden tools vecD", "Garden tools"),
        content_page(4, "Kitchen knives vecE", "Kitchen knives"),
    };
    // Similarity is the cosine. For B and C it is 1 / sqrt(1 + 0.04), about 0.98, which links
    // them; for A and C it is 0.2 / 1.02, about 0.20, which does not.
    vectors = {{"vecA", {0, 1, 0}},
               {"vecB", {1, 0, 0}},
               {"vecC", {1, 0.2f, 0}},
               {"vecD", {0, 0, 0}}, // a zero vector never links
               {"vecE", {0, 1}}};   // compared over the shorter length: the same as A
    std::vector<CannibalisationGroup> groups = find_competing_pages(pages, cannibal_options(), *db);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (std::vector<size_t>{0, 1, 2, 4}));
    EXPECT_TRUE(groups[0].by_meaning);
    // The evidence names just the pairs that were linked directly, so three lines explain a group
    // of four pages, and the order of the lines is part of the check.
    EXPECT_EQ(groups[0].evidence, (std::vector<std::string>{
                                      arrow(pages[0], pages[1], "same wording in title/H1 (100%)"),
                                      arrow(pages[0], pages[4], "same meaning (100% similar)"),
                                      arrow(pages[1], pages[2], "same meaning (98% similar)")}));
    EXPECT_EQ(embedding_calls, 1);
}

// All 21 pages share one vector and would form a group by meaning. The first batch succeeds, so an
// empty result shows that its vectors are dropped too when the second batch fails. The multiplied
// numbers keep titles and headings apart, so wording links nothing.
TEST_F(Cannibalisation, AFailedEmbeddingBatchDropsTheWholeMeaningSignal) {
    set("openai_api_key", "sk-openai");
    std::vector<RoastPage> pages;
    for (size_t i = 0; i < 21; ++i)
        pages.push_back(content_page(i, "t" + std::to_string(i * 7919) + "vecSame",
                                     "h" + std::to_string(i * 7919)));
    vectors = {{"vecSame", {1, 1, 1}}};
    fail_batch = 2;
    std::vector<CannibalisationGroup> groups = find_competing_pages(pages, cannibal_options(), *db);
    EXPECT_EQ(embedding_calls, 2);
    EXPECT_TRUE(groups.empty());

    set("openai_api_key", " \t ");
    // A key made of blanks counts as no key. With the failure switched off and the counter back at
    // 0, the absence of requests can only come from the key.
    embedding_calls = 0;
    fail_batch = 0;
    groups = find_competing_pages(pages, cannibal_options(), *db);
    EXPECT_EQ(embedding_calls, 0);
    EXPECT_TRUE(groups.empty());
}

// Checks links that come from search data alone, and the dates that the data is asked for.
TEST_F(Cannibalisation, SharedSearchesFromSearchConsoleLinkPages) {
    testing::FakeGoogle google;
    int64_t site = 0;
    {
        // The lock lives in this inner block, so it is released before find_competing_pages is
        // given the same database.
        auto held = db->lock();
        ASSERT_TRUE(
            execute(held, "INSERT INTO sites (name, domain) VALUES ('A', 'a.example')").ok());
        // SQLite keeps the last row id per connection, so it is read under the same lock as the
        // insert, before another insert can change it.
        site = *query_int(held, "SELECT last_insert_rowid()").value();
        Json settings = {{"ga4",
                          {{"credentials", testing::service_key(google.token_uri())},
                           {"property_id", "123"},
                           {"search_console_url", "sc-domain:a.example"}}}};
        ASSERT_TRUE(write_analytics_settings(held, SiteId(site), settings).ok());
    }
    // The keys come as page first, then query. The two clicks are the same in every row and show
    // up again in the expected output; the ctr does not.
    auto row = [](std::string page, std::string query, int impressions, double position) {
        return Json{{"keys", {"https://a.example" + page, query}},
                    {"clicks", 2},
                    {"impressions", impressions},
                    {"position", position},
                    {"ctr", 0.1}};
    };
    // For "running shoes", /p1 falls out with 19 impressions, while /p0 with 25 and /p2/ at
    // position 30.0 stay. For "trail", /p3 falls out at position 30.04, which leaves /p4 without a
    // partner. Rows with an empty query link nothing, though /p3 and /p4 share one.
    Json rows =
        Json::array({row("/p0", "running shoes", 25, 12.0), row("/p1", "running shoes", 19, 8.0),
                     row("/p2/", "running shoes", 40, 30.0), row("/p3", "trail", 50, 30.04),
                     row("/p4", "trail", 50, 3), row("/p3", "", 50, 1), row("/p4", "", 50, 1),
                     row("/p5", "boots", 50, 2), row("/p5/", "boots", 60, 4)});
    google.search_console_answers("sc-domain%3Aa.example",
                                  testing::json_answer({{"rows", Json::array()}}),
                                  testing::json_answer({{"rows", rows}}));
    std::vector<RoastPage> pages;
    // With 99 words the pages are no candidates for the wording comparison, so a group can only
    // come from the searches.
    for (size_t i = 0; i < 6; ++i)
        pages.push_back(content_page(i, "Unrelated " + std::to_string(i * 977),
                                     "Heading " + std::to_string(i * 131), 99));
    RoastOptions o = cannibal_options();
    o.site_id = site;
    std::vector<CannibalisationGroup> groups = find_competing_pages(pages, o, *db);
    ASSERT_EQ(groups.size(), 1u) << groups.size();
    EXPECT_EQ(groups[0].members, (std::vector<size_t>{0, 2}));
    // Shared searches are kept in their own field and add no evidence line.
    EXPECT_TRUE(groups[0].evidence.empty());
    // The row for "/p2/" is reported under the crawled address without the slash, so addresses are
    // matched with the closing slash ignored.
    EXPECT_EQ(
        json_dump(Json(groups[0].searches)),
        R"([{"pages":[{"clicks":2,"impressions":25,"position":12.0,"url":"https://a.example/p0"},)"
        R"({"clicks":2,"impressions":40,"position":30.0,"url":"https://a.example/p2"}],)"
        R"("query":"running shoes"}])");
    // Page 5's two addresses differ by a slash only: one search naming the page twice, no group.
    EXPECT_EQ(count_groups_with_searches(groups), 1u);

    // The window ends two days before today, local time, and spans 90 days.
    std::vector<RecordedRequest> asked = google.requests_to("/webmasters/");
    ASSERT_FALSE(asked.empty());
    // The last request is the one checked.
    Json body = Json::parse(asked.back().body);
    std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    // The day may drop below 1; mktime then carries it into the month before, so 1 January minus 2
    // becomes 30 December. Noon keeps a change of daylight saving time from moving the date.
    day.tm_mday -= 2;
    day.tm_hour = 12;
    std::mktime(&day);
    char expected[16];
    std::strftime(expected, sizeof expected, "%Y-%m-%d", &day);
    EXPECT_EQ(body["endDate"], expected);
    // The 90 days are taken from the end date, which mktime has already normalised, and not from
    // today.
    day.tm_mday -= 90;
    std::mktime(&day);
    std::strftime(expected, sizeof expected, "%Y-%m-%d", &day);
    EXPECT_EQ(body["startDate"], expected);
}

TEST(CannibalisationGroups, OrderedBySearchesThenSizeAndCutAtThirty) {
    // Pages i and i+1 share their heading for even i: 31 pairs.
    std::vector<RoastPage> pages;
    // Integer division comes first, so pages 4 and 5 both get 2 * 7919 = 15838. The titles are
    // empty, which leaves the heading as the only wording.
    for (size_t i = 0; i < 62; ++i)
        pages.push_back(content_page(i, "", "subject" + std::to_string(i / 2 * 7919)));
    testing::TempFolder folder;
    auto db = open_store(folder.path());
    ASSERT_TRUE(db.ok());
    std::vector<CannibalisationGroup> groups = find_competing_pages(pages, RoastOptions{}, **db);
    EXPECT_EQ(groups.size(), 30u);
    // All pairs tie in searches and size, so they stay in page order. The thirtieth is pages 58
    // and 59, and the pair 60 and 61 is cut.
    EXPECT_EQ(groups.back().members, (std::vector<size_t>{58, 59}));
}

// Page 2 wins the first group on its four inbound links although it has the fewest words, so the
// page to keep is not just the longest one.
TEST(CannibalisationGroups, GroupObjectsKeepTheStrongestPageAndTheirJudgement) {
    std::vector<RoastPage> pages = {content_page(0, "A", "x", 250), content_page(1, "B", "x", 420),
                                    content_page(2, "C", "x", 90), content_page(3, "D", "x", 600)};
    pages[0].inlinks = 0;
    pages[1].inlinks = 1;
    pages[2].inlinks = 4;
    pages[3].inlinks = 0;
    CannibalisationGroup first{{0, 1, 2}, {"e"}, {Json{{"query", "q"}}}, true};
    CannibalisationGroup second{{1, 3}, {}, {}, true}; // values 6 and 6: the later page wins
    // Fewer judgements than groups are allowed: the second group has none and gets null in the
    // output.
    Json out =
        build_cannibalisation_groups({first, second}, pages, {Json{{"cannibalizing", false}}});
    EXPECT_EQ(json_dump(out[0]),
              R"({"by_meaning":true,"default_keep":"https://a.example/p2","evidence":["e"],)"
              R"("judgement":{"cannibalizing":false},"members":[)"
              R"({"inbound":0,"title":"A","url":"https://a.example/p0","words":250},)"
              R"({"inbound":1,"title":"B","url":"https://a.example/p1","words":420},)"
              R"({"inbound":4,"title":"C","url":"https://a.example/p2","words":90}],)"
              R"("searches":[{"query":"q"}]})");
    EXPECT_EQ(out[1]["default_keep"], "https://a.example/p3");
    EXPECT_TRUE(out[1]["judgement"].is_null());

    struct Case {
        std::vector<Json> judgements;
        uint64_t expected;
    };
    // Only a judgement whose value is the boolean false takes a group out of the count. A missing
    // one, null, the string "no" or an empty object leaves it in. The groups have 3 and 2 members,
    // and page 1 is counted in both, hence 5.
    for (const Case& c : std::vector<Case>{
             {{}, 5},
             {{Json{{"cannibalizing", false}}}, 2},
             {{Json{{"cannibalizing", "no"}}, Json{{"cannibalizing", false}}}, 3},
             {{nullptr, Json::object()}, 5},
             {{Json{{"cannibalizing", true}}, Json::array()}, 5},
         })
        EXPECT_EQ(count_cannibalising({first, second}, c.judgements), c.expected);
}

TEST_F(Cannibalisation, JudgementAsksAboutTheFirstFifteenGroups) {
    set("text_provider", "openai");
    set("openai_api_key", "sk-openai");
    std::vector<RoastPage> pages;
    for (size_t i = 0; i < 40; ++i) pages.push_back(content_page(i, "T" + std::to_string(i), ""));
    std::vector<CannibalisationGroup> groups;
    // Group g holds pages 2g and 2g + 1, so the reply that fails on page 4 hits group 2. The
    // sixteenth group is there to be left out.
    for (size_t g = 0; g < 16; ++g) groups.push_back({{2 * g, 2 * g + 1}, {}, {}, false});
    groups[0].evidence = {"reason one", "reason two"};
    groups[1].searches = {Json{{"query", std::string(2000, 'q')}, {"pages", Json::array()}}};
    reply = [](const ModelCall& call) -> std::string {
        if (call.user.find("https://a.example/p4 |") != std::string::npos) return "HTTP 500";
        return R"({"cannibalizing":true,"intent":"buy"})";
    };
    RoastOptions o = cannibal_options();
    AuditAi ai = run_ai_setup(*db, o, notes);
    std::vector<Json> judgements = judge_competing_groups(groups, pages, o, ai);
    ASSERT_EQ(judgements.size(), 15u);
    EXPECT_EQ(json_dump(judgements[0]), R"({"cannibalizing":true,"intent":"buy"})");
    EXPECT_TRUE(judgements[2].is_null()); // its call failed
    std::vector<ModelCall> calls = model_calls();
    // A lower bound, so the test still holds if the failed call is tried again. That would come
    // after the first two calls, the ones read below.
    ASSERT_GE(calls.size(), 15u);
    EXPECT_EQ(calls[0].temperature, 0.2);
    EXPECT_EQ(calls[0].user,
              "These pages of one website may be cannibalizing each other.\nPAGES:\n" +
                  format_page_line(pages[0], 90) + "\n" + format_page_line(pages[1], 90) +
                  "\n\nDETECTED BECAUSE:\nreason one\nreason two\n\nREAL SEARCHES WHERE SEVERAL "
                  "OF THESE PAGES SHOW UP:\n(no Search Console data)\n\nJudge by search intent. "
                  "Return JSON: {\"cannibalizing\": true|false, \"intent\": \"the search intent "
                  "they compete for\", \"keep\": \"URL of the page that should win\", \"action\": "
                  "\"merge|redirect|differentiate|keep_both\", \"advice\": \"2-3 concrete "
                  "sentences: what to do with each page\"}" +
                  audit_answer_suffix(o));
    const std::string marker = "SHOW UP:\n";
    std::string searches = calls[1].user.substr(calls[1].user.find(marker) + marker.size());
    searches = searches.substr(0, searches.find("\n\nJudge by search intent."));
    // The searches are cut at 1500 bytes even in the middle of a string: the 22 bytes up to the
    // opening quote of the query, then 1478 times the letter q.
    EXPECT_EQ(searches, ("[{\"pages\":[],\"query\":\"" + std::string(2000, 'q')).substr(0, 1500));
}

// A group that costs too much must not end the loop, as a later and shorter prompt may still fit.
TEST_F(Cannibalisation, JudgementOverTheBudgetIsSkippedButLaterGroupsAreTried) {
    set("text_provider", "openai");
    set("openai_api_key", "sk-openai");
    std::vector<RoastPage> pages = {content_page(0, "A", ""), content_page(1, "B", ""),
                                    content_page(2, "C", ""), content_page(3, "D", "")};
    // Adds 90 * 27 = 2430 bytes to the excerpt of page 0, which takes the first prompt past the
    // room left below.
    for (int i = 0; i < 90; ++i) pages[0].text_excerpt += "abcdefghijklmnopqrstuvwxyz ";
    std::vector<CannibalisationGroup> groups = {{{0, 1}, {}, {}, false}, {{2, 3}, {}, {}, false}};
    RoastOptions o = cannibal_options();
    AuditAi ai = run_ai_setup(*db, o, notes);
    // Room for a prompt of 4,500 bytes: the second group's fits, the first one's does not.
    ai.budget.spent = ai.budget.cap - ai.budget.reserve - estimate_ai_cost("gpt-4o", 4500, 600);
    std::vector<Json> judgements = judge_competing_groups(groups, pages, o, ai);
    ASSERT_EQ(judgements.size(), 2u);
    // The skipped group keeps a null in its place, so judgement i still belongs to group i.
    EXPECT_TRUE(judgements[0].is_null());
    EXPECT_FALSE(judgements[1].is_null());
    ASSERT_EQ(model_calls().size(), 1u);
    EXPECT_NE(model_calls()[0].user.find("https://a.example/p2 |"), std::string::npos);
}

} // namespace
} // namespace qv
