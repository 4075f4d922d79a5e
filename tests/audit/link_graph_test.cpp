/*
 * Checks how links between crawled pages turn into inlink counts and click depths, and how a
 * page's link list is shortened without losing its total. Each test builds its pages in memory
 * through one helper, passes them to the measuring or bounding function, which changes them in
 * place, and then compares the changed fields. Nothing is fetched: pages and links meet only
 * through their address strings.
 */
#include "audit/link_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace qv {
namespace {

// An empty `final_url` stands for a page that did not redirect, so it ends at its own address.
RoastPage roast_page(std::string url, std::vector<std::string> links, std::string final_url = "") {
    RoastPage p;
    p.url = url;
    p.final_url = final_url.empty() ? url : final_url;
    p.internal_links = std::move(links);
    return p;
}

TEST(LinkGraph, InlinksAndDepthBetweenCrawledPages) {
    const std::string s = "https://example.com";
    std::vector<RoastPage> pages = {
        roast_page(s + "/b", {s + "/c"}),                       // 0: linked from home
        roast_page(s, {s + "/a", s + "/b", s + "/missing", s}), // 1: the home page
        roast_page(s + "/a/", {s + "/a", s + "/b"}),            // 2: links to itself too
        roast_page(s + "/c", {}),                               // 3: two clicks away
        roast_page(s + "/island", {s + "/lonely"}),             // 4: nobody links here
        roast_page(s + "/lonely", {}),                          // 5: only the island links here
        roast_page(s + "/old", {}, s + "/moved"), // 6: a sitemap address that redirected
        roast_page(s + "/gone", {s + "/moved"}),  // 7: linked from /c only
    };
    // Completes the chain home, /b, /c, /gone, /moved. The page requested as /old ended at /moved,
    // so the link from /gone at depth 3 puts it at depth 4.
    pages[3].internal_links = {s + "/gone"};
    measure_link_graph(pages, s + "/", true);
    struct Expect {
        uint64_t inlinks, depth;
    };
    // Same order as `pages`; 99 marks a page no path from home reaches. /b has 2 inlinks, from
    // home and /a/, while the links of home and /a/ to themselves add nothing.
    const std::vector<Expect> expected = {{2, 1},  {0, 0},  {1, 1}, {1, 2},
                                          {0, 99}, {1, 99}, {1, 4}, {1, 3}};
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].inlinks, expected[i].inlinks) << pages[i].url;
        EXPECT_EQ(pages[i].depth, expected[i].depth) << pages[i].url;
    }
}

TEST(LinkGraph, WithoutSitemapEveryPageCountsAsLinkedOnce) {
    std::vector<RoastPage> pages = {roast_page("https://example.com", {})};
    // With `false`, even the home page gets 1 and 1, where the first test expects 0 and 0.
    measure_link_graph(pages, "https://example.com", false);
    EXPECT_EQ(pages[0].depth, 1u);
    EXPECT_EQ(pages[0].inlinks, 1u);
}

TEST(LinkGraph, HomeNotCrawledLeavesEveryPageUnreached) {
    std::vector<RoastPage> pages = {roast_page("https://example.com/a", {"https://example.com/b"}),
                                    roast_page("https://example.com/b", {})};
    measure_link_graph(pages, "https://example.com/", true);
    EXPECT_EQ(pages[0].depth, 99u);
    EXPECT_EQ(pages[1].depth, 99u);
    // Inlinks count even when the linking page is itself unreached.
    EXPECT_EQ(pages[1].inlinks, 1u);
}

TEST(LinkGraph, BoundedLinksKeepCrawledTargetsInOrderAndCountTheRest) {
    const std::unordered_set<std::string> crawled = {"a", "b"};
    const std::vector<std::string> links = {"x1", "a", "x2", "x3", "b", "x4"};
    struct Case {
        size_t others_kept;
        std::vector<std::string> kept;
    };
    // The limit applies only to links outside `crawled`: with 2, x1 and x2 stay and x3 and x4 go,
    // while a and b always stay.
    const std::vector<Case> cases = {
        {0, {"a", "b"}},
        {2, {"x1", "a", "x2", "b"}},
        {4, {"x1", "a", "x2", "x3", "b", "x4"}},
        {10, {"x1", "a", "x2", "x3", "b", "x4"}},
    };
    for (const auto& c : cases) {
        RoastPage p = roast_page("https://example.com", links);
        bound_page_links(p, crawled, c.others_kept);
        EXPECT_EQ(p.internal_links, c.kept) << c.others_kept;
        EXPECT_EQ(internal_link_count(p), links.size()) << c.others_kept;
    }
    // A second pass, once the crawl knows more addresses, counts on from the first.
    RoastPage p = roast_page("https://example.com", links);
    bound_page_links(p, crawled, 2);
    // The first pass dropped x3 and x4. This one drops x1 and keeps x2, now a crawled address: 3
    // kept plus 3 dropped still gives 6.
    bound_page_links(p, {"a", "b", "x2"}, 0);
    EXPECT_EQ(p.internal_links, (std::vector<std::string>{"a", "x2", "b"}));
    EXPECT_EQ(p.internal_links_dropped, 3u);
    EXPECT_EQ(internal_link_count(p), 6u);
}

} // namespace
} // namespace qv
