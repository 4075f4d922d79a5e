/*
 * Checks the audit's list helpers on values in memory: choosing checks and addresses, ranking
 * pages for review, and building the JSON rows of a report. The ranking and row helpers work with
 * the local Page and Triage structs, so these must keep the member names the helpers read. Triage
 * and reviews are looked up by a page's position in `pages`. Several results are compared as
 * dumped text, which makes key order and number format part of the check.
 */
#include "audit/audit_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace qv {
namespace {

using Strings = std::vector<std::string>;

struct Page {
    std::string url, title, meta_description;
    Strings h1, internal_links;
    uint64_t ttfb_ms = 0, word_count = 0, inlinks = 0, depth = 0;
    uint16_t status = 200;
};

// Tests fill this by position, as in `{{}, 35, 2}`. Swapping quality and severity would still
// compile and silently change the scores.
struct Triage {
    Strings issues;
    int64_t quality = 0;
    int64_t severity = 0;
};

TEST(AuditLists, CheckNamesAndAddressFilters) {
    std::set<std::string> checks;
    // Names match by exact case, so `Speed` is dropped, and the set merges the repeated `speed`.
    collect_roast_options({"speed", "Speed", "links", "speed"}, checks);
    EXPECT_EQ(checks, (std::set<std::string>{"links", "speed"}));

    const Strings addresses = {"https://e.com/blog/post", "https://e.com/shop",
                               "https://e.com/?p=1"};
    // Matching ignores case, so `/Blog/` finds `/blog/post`. The `?` in the next check is plain
    // text, not a wildcard.
    EXPECT_EQ(filter_audit_addresses(addresses, {"/Blog/"}, {}), Strings{addresses[0]});
    EXPECT_EQ(filter_audit_addresses(addresses, {}, {"?"}), (Strings{addresses[0], addresses[1]}));
    EXPECT_EQ(filter_audit_addresses(addresses, {}, {}), addresses);
    EXPECT_EQ(filter_audit_addresses(addresses, {""}, {}), addresses);
    EXPECT_EQ(filter_audit_addresses(addresses, {}, {""}), Strings{});
}

TEST(AuditLists, ReviewPriority) {
    Page weak;
    weak.word_count = 120;
    weak.h1 = {"Heading"};
    weak.meta_description = "d";
    weak.internal_links = {"a", "b", "c"};
    const Triage triage{{}, 35, 2};
    // empty title 3, few words 2, no inbound link 2, severity 8, quality 2
    EXPECT_EQ(page_review_priority(weak, &triage), 17);
    // Without triage only the page's own points remain: 3 + 2 + 2 = 7. The template arguments are
    // spelled out because nullptr gives no type to deduce, and the extra parentheses keep their
    // comma from splitting the macro's arguments.
    EXPECT_EQ((page_review_priority<Page, Triage>(weak, nullptr)), 7);

    Page fine;
    fine.title = "t";
    fine.meta_description = "d";
    fine.h1 = {"h"};
    fine.word_count = 300;
    fine.ttfb_ms = 800;
    fine.internal_links = {"a", "b", "c"};
    fine.inlinks = 1;
    // One point for each full ten below 60: 59 gives 0, 50 gives 1, 0 gives 6. The page itself
    // scores nothing, with 800 ms still free and 801 costing a point.
    const std::vector<std::pair<int64_t, int64_t>> quality_points = {
        {61, 0}, {60, 0}, {59, 0}, {50, 1}, {0, 6}};
    for (const auto& [quality, points] : quality_points) {
        Triage t{{}, quality, 0};
        EXPECT_EQ(page_review_priority(fine, &t), points) << quality;
    }
    fine.ttfb_ms = 801;
    EXPECT_EQ((page_review_priority<Page, Triage>(fine, nullptr)), 1);
}

TEST(AuditLists, PageEntries) {
    std::vector<Page> pages(200);
    for (size_t i = 0; i < pages.size(); ++i) pages[i].url = "https://e.com/" + std::to_string(i);
    // A depth of 99 must come out as null, while page 0 keeps its real depth of 0.
    pages[1].depth = 99;
    std::map<size_t, Triage> triage = {{1, {{"thin"}, 40, 1}}};
    std::map<size_t, Json> reviews = {{0, Json{{"verdict", "ok"}, {"fixes", Json::array()}}}};
    std::vector<size_t> order(200);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    Json rows = build_page_entries(order, pages, triage, reviews);
    // 200 pages go in and the list stops at 150 rows.
    ASSERT_EQ(rows.size(), 150u);
    EXPECT_EQ(json_dump(rows[0]),
              R"({"ai_issues":[],"depth":0,"inbound":0,"quality":null,"review":{"fixes":[],)"
              R"("verdict":"ok"},"status":200,"title":"","ttfb_ms":0,"url":"https://e.com/0",)"
              R"("words":0})");
    EXPECT_TRUE(rows[1]["depth"].is_null());
    EXPECT_EQ(rows[1]["quality"], 40);
    EXPECT_EQ(rows[1]["ai_issues"], Json::array({"thin"}));
    EXPECT_TRUE(rows[1]["review"].is_null());

    pages[3].title = "Three";
    pages[3].word_count = 950;
    pages[3].inlinks = 2;
    EXPECT_EQ(json_dump(page_summary_object({3}, pages)),
              R"([{"inbound":2,"title":"Three","url":"https://e.com/3","words":950}])");
}

TEST(AuditLists, SharedSearchesAndMemberAddresses) {
    // Each row is page index, impressions, clicks, position. 3.25 is exact in binary, so it is a
    // true tie and must round up to 3.3, while 3.249 gives 3.2. NaN becomes null, as JSON has no
    // such number. Rows keep their input order and an address may repeat.
    Json entries = cannibal_page_entries(
        {{1, 120, 4, 3.25}, {0, 8, 0, 3.249}, {0, 1, 0, std::numeric_limits<double>::quiet_NaN()}},
        {"https://e.com/a", "https://e.com/b"});
    EXPECT_EQ(json_dump(entries),
              R"([{"clicks":4,"impressions":120,"position":3.3,"url":"https://e.com/b"},)"
              R"({"clicks":0,"impressions":8,"position":3.2,"url":"https://e.com/a"},)"
              R"({"clicks":0,"impressions":1,"position":null,"url":"https://e.com/a"}])");
    // A missing url and a null one both give null, so the result stays aligned with the input.
    EXPECT_EQ(pluck_url_values(Json::parse(R"([{"url":"a"},{"words":3},{"url":null}])")),
              Json::parse(R"(["a",null,null])"));
}

} // namespace
} // namespace qv
