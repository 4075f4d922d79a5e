/*
 * Runs whole site audits against small local web servers and checks the stored scan, its findings
 * and its progress. Some tests take the path of the program: roast_start queues the audit,
 * run_tasks carries it out and roast_get reads the outcome. Others insert a roast_scans row
 * themselves and hand its id to run_site_audit, which returns the result or the error directly.
 * Either way the site must be answering before the audit begins. Progress is read from the log
 * that the fixture's trigger fills.
 */
#include "audit/scans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "audit/audit_site.h"
#include "audit/nginx_site.h"
#include "audit/scan_fixture.h"
#include "fakes/fake_server.h"

namespace qv {
namespace {

using testing::ScanTest;
using Strings = std::vector<std::string>;

// The samples of the issue of `kind`, none when it did not fire.
Strings samples(const Json& result, const std::string& kind) {
    // Stops at the first issue of this kind. An issue without samples gives the same empty list as
    // an absent one. The result is const, so "issues" must exist: const access does not add a
    // missing member.
    for (const auto& issue : result["issues"])
        if (issue["kind"] == kind) return issue["samples"].get<Strings>();
    return {};
}

class RunTest : public ScanTest {
protected:
    // PageSpeed goes to a local fake that refuses everything.
    FakeServer pagespeed;
    // Must stay below the server: members are built in the order of their declaration, and this
    // one needs the server's address. On the way out it goes first, while the server still exists.
    testing::ScopedEnv base{"QUORVANE_PAGESPEED_BASE", pagespeed.base_url()};
};

TEST_F(RunTest, TwentyFivePageSiteEndsDone) {
    test_support::NginxSite site(test_support::audit_site_config());
    test_support::write_audit_site(site, 25);
    site.start();
    const std::string home = site.base_url();
    Json id = value(
        "roast_start",
        {{"siteId", nullptr},
         {"url", home + "/"},
         {"options",
          {{"checks", {"technical", "onpage", "content", "speed", "links", "cannibalization"}},
           {"max_pages", 400},
           {"budget_usd", 1},
           {"tone", "neutral"},
           {"extra_prompt", ""},
           {"pagespeed_key", ""},
           {"lang", "en"}}}});
    // roast_start has only queued the audit. It runs inside this call, so the row is final when
    // roast_get reads it.
    ASSERT_EQ(app.run_tasks(), 1);
    Json scan = value("roast_get", {{"id", id}});
    // Stops the test here when the audit failed, because everything below reads its result; the
    // stored error is printed as the reason.
    ASSERT_EQ(scan["status"], "done") << scan["error"];
    EXPECT_EQ(scan["stage"], "Done");
    EXPECT_EQ(scan["pct"], 100);
    EXPECT_FALSE(scan["finished_at"].is_null());
    // Reading is reported after every tenth page and after the last one. The percentages fit 5 +
    // 40 * read / total: 10 of 25 gives 5 + 16 = 21, 20 of 25 gives 5 + 32 = 37 and 25 of 25 gives
    // 45.
    EXPECT_EQ(progress(id.get<int64_t>()),
              (Strings{"Finding the pages of the website 2", "Reading pages 10/25 21",
                       "Reading pages 20/25 37", "Reading pages 25/25 45", "Analysing links 46",
                       "Running the SEO checks 50", "Measuring speed with PageSpeed Insights 52",
                       "Looking for pages that compete with each other 54", "Writing the report 90",
                       "Done 100"}));
    // The ten progress writes do not count as changes; the whole scan announces itself once.
    EXPECT_EQ(app.data_changed(), 1);

    const Json& result = scan["result"];
    // The scan was started with a slash at the end of the address; the result holds it without.
    EXPECT_EQ(result["url"], home);
    EXPECT_EQ(result["host"], "127.0.0.1");
    EXPECT_EQ(result["pages_crawled"], 25);
    // With 25 pages crawled and 24 in the sitemap, at least one page was found in another way.
    EXPECT_EQ(result["pages_in_sitemap"], 24);
    EXPECT_EQ(result["pages_ok"], 23); // all but the two missing pages
    // These are the options as the audit used them, not as they were sent: the checks are sorted,
    // the budget is a floating number and the extra prompt is reduced to whether there was one.
    // The language and the PageSpeed key do not appear.
    EXPECT_EQ(result["options"],
              Json::parse(R"({"budget_usd":1.0,"checks":["cannibalization","content","links",
                 "onpage","speed","technical"],"exclude":[],"extra_prompt":false,"include":[],
                 "max_pages":400,"tone":"neutral"})"));
    // Without an AI key the headline and the fixes stay empty and the cost is zero, but the audit
    // still ends as done and gives a score for each of the six checks.
    EXPECT_EQ(result["headline"], "");
    EXPECT_EQ(result["top_fixes"], Json::array());
    ASSERT_GE(result["ai_notes"].size(), 2u);
    EXPECT_TRUE(result["ai_notes"][0].get<std::string>().starts_with("Google's PageSpeed service"));
    EXPECT_TRUE(result["ai_notes"][1].get<std::string>().starts_with("No AI key"));
    EXPECT_EQ(result["scores"].size(), 6u);
    EXPECT_EQ(result["pages"].size(), 25u);
    EXPECT_EQ(result["cost"]["estimated_usd"], 0.0);

    EXPECT_EQ(samples(result, "status_error"),
              (Strings{home + "/missing-a.html (404)", home + "/missing-b.html (404)"}));
    // The two kinds do not overlap: an address that redirects more than once is listed as a chain
    // and not again as a plain redirect.
    EXPECT_EQ(samples(result, "redirect_chain"), Strings{home + "/old-2.html"});
    EXPECT_EQ(samples(result, "redirected_url"), Strings{home + "/old-1.html"});
    // nginx does not compress here: the compression probe saw no Content-Encoding.
    EXPECT_EQ(samples(result, "no_compression"), Strings{home});
    EXPECT_TRUE(samples(result, "sitemap_missing").empty());
    EXPECT_TRUE(samples(result, "robots_missing").empty());

    // The home page: reachability probe, compression probe and the crawl.
    int home_requests = 0;
    // The space after the slash limits the count to the root path; "GET /old-1.html" does not
    // match.
    for (const auto& line : site.access_log())
        if (line.starts_with("GET / ")) ++home_requests;
    EXPECT_EQ(home_requests, 3);
}

TEST_F(RunTest, RefusedHomePortFailsAtTheFirstStage) {
    const std::string address = test_support::refused_address();
    Json id = value("roast_start",
                    {{"siteId", nullptr}, {"url", address}, {"options", {{"checks", {"links"}}}}});
    ASSERT_EQ(app.run_tasks(), 1);
    Json scan = value("roast_get", {{"id", id}});
    EXPECT_EQ(scan["status"], "failed");
    // The message names the address as it reads after normalising, which is without its last
    // character.
    const std::string url = address.substr(0, address.size() - 1);
    const std::string error = scan["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("Could not reach " + url + ": ")) << error;
    // Some reason must follow the address. Its wording is left open, because it comes from the
    // failed connection.
    EXPECT_GT(error.size(), ("Could not reach " + url + ": ").size());
    // A failed scan keeps the stage and percentage it had reached, which shows where it stopped.
    // The views are still told once.
    EXPECT_EQ(scan["stage"], "Finding the pages of the website");
    EXPECT_EQ(scan["pct"], 2);
    EXPECT_TRUE(scan["result"].is_null());
    EXPECT_EQ(app.data_changed(), 1);
}

TEST_F(RunTest, HomePageErrorIsReadAndReported) {
    FakeServer server;
    FakeAnswer broken;
    broken.status = 500;
    broken.body = "<html><title>Oops</title></html>";
    server.on("GET", "/", broken);
    // Goes around the commands and the task queue, so the row that takes the progress has to be
    // inserted by hand.
    RoastOptions options =
        read_roast_options(std::nullopt, server.base_url(), {{"checks", {"technical"}}});
    int64_t id =
        testing::insert_row(*db, "INSERT INTO roast_scans (url) VALUES (?1)", {options.url});
    Result<Json> result = run_site_audit(*db, id, options);
    ASSERT_TRUE(result.ok()) << result.error();
    // A server that answers with an error differs from one that cannot be reached: the audit
    // succeeds and the 500 becomes a finding.
    EXPECT_EQ(samples(*result, "status_error"), Strings{server.base_url() + " (500)"});
    EXPECT_EQ((*result)["pages"][0]["depth"], 1); // without a sitemap every page counts as linked
    // Checks that were not asked for leave an empty member in the result, not a missing one.
    EXPECT_TRUE((*result)["speed"].empty());
    EXPECT_TRUE((*result)["cannibalization"].empty());

    // The address is set after the options were read, so it reaches run_site_audit as it stands.
    // The audit has to refuse it by itself, and does so before its first progress write.
    RoastOptions hostless = options;
    hostless.url = "https://";
    int64_t other = testing::insert_row(*db, "INSERT INTO roast_scans (url) VALUES ('x')");
    Result<Json> refused = run_site_audit(*db, other, hostless);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "That does not look like a web address");
    EXPECT_TRUE(progress(other).empty());
}

// Pages with more links than a page keeps: the links between crawled pages, the link counts and
// a link to where a sitemap address redirects still give the findings of the whole lists.
TEST_F(RunTest, PagesWithThousandsOfLinksKeepTheirFindings) {
    test_support::NginxSite site("    location = /old.html { return 301 /new.html; }\n");
    const std::string home = site.base_url();
    // Makes links to prefix0.html, prefix1.html and so on. They only fill up the page: no such
    // files are written, and they are not in the sitemap.
    auto links = [](const std::string& prefix, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "<a href=\"" + prefix + std::to_string(i) + ".html\">x</a> ";
        return out;
    };
    std::string words;
    for (int i = 0; i < 200; ++i) words += " word" + std::to_string(i);
    // The links to /a.html and /gone.html stand behind 1,500 others. An audit that looked only at
    // the front of the list would miss them, and the broken link and the inbound counts below
    // would be wrong.
    site.write("index.html", test_support::audit_site_page(
                                 "Home of the link site",
                                 "<a href=\"/new.html\">new</a>" + links("/x/", 1500) +
                                     "<a href=\"/a.html\">a</a><a href=\"/gone.html\">g</a>"));
    site.write("a.html", test_support::audit_site_page("Page a of the link site",
                                                       "<p>" + words + "</p>" + links("/y/", 1500) +
                                                           "<a href=\"/\">home</a><a "
                                                           "href=\"/gone.html\">gone</a>"));
    site.write("b.html", test_support::audit_site_page("Page b of the link site",
                                                       "<p>" + words + "</p><a href=\"/\">h</a>"));
    site.write("new.html", test_support::audit_site_page("Where old went", "<p>moved</p>"));
    std::string sitemap = "<urlset>";
    // The sitemap names /old.html while the home page links to /new.html, so the two meet only
    // through the redirect. No file is written for /gone.html, which makes it the broken address.
    for (const char* path : {"/a.html", "/b.html", "/old.html", "/gone.html"})
        sitemap += "<url><loc>" + home + path + "</loc></url>";
    site.write("sitemap.xml", sitemap + "</urlset>");
    site.write("robots.txt", "User-agent: *\nSitemap: " + home + "/sitemap.xml\n");
    site.start();

    RoastOptions options = read_roast_options(std::nullopt, home, {{"checks", {"links"}}});
    int64_t id =
        testing::insert_row(*db, "INSERT INTO roast_scans (url) VALUES (?1)", {options.url});
    Result<Json> result = run_site_audit(*db, id, options);
    ASSERT_TRUE(result.ok()) << result.error();

    Strings broken = samples(*result, "broken_internal_links");
    // The order of the samples is not part of this check. After sorting, the home page comes first
    // because the space after its address sorts before the slash of "/a.html".
    std::sort(broken.begin(), broken.end());
    EXPECT_EQ(broken, (Strings{home + " \u2192 " + home + "/gone.html",
                               home + "/a.html \u2192 " + home + "/gone.html"}));
    // Page b is in the sitemap, but neither the home page nor page a links to it.
    EXPECT_EQ(samples(*result, "orphans"), Strings{home + "/b.html"});
    // Page a holds 1,502 links though it keeps two; page b holds one.
    EXPECT_EQ(samples(*result, "few_links"), Strings{home + "/b.html"});

    struct Row {
        int inbound;
        int depth;
    };
    // Inbound counts crawled pages that link here: home has 2, from a and b, and /gone.html has 2,
    // from home and a. Depth is the number of clicks from home. The 99 is this table's mark for
    // "not reachable", which the result shows as null.
    const std::map<std::string, Row> expected = {
        {home, {2, 0}},
        {home + "/a.html", {1, 1}},
        {home + "/b.html", {0, 99}},
        {home + "/old.html", {1, 1}}, // reached through the link to its redirect target
        {home + "/gone.html", {2, 1}},
    };
    ASSERT_EQ((*result)["pages"].size(), expected.size());
    for (const Json& row : (*result)["pages"]) {
        const std::string url = row["url"].get<std::string>();
        ASSERT_TRUE(expected.count(url)) << url;
        EXPECT_EQ(row["inbound"], expected.at(url).inbound) << url;
        if (expected.at(url).depth == 99)
            EXPECT_TRUE(row["depth"].is_null()) << url;
        else
            EXPECT_EQ(row["depth"], expected.at(url).depth) << url;
    }
}

// A 3 MB page whose analysis takes long, crawled first beside pages that answer after 0.1 s:
// those answers are read as they come while the large page is analysed, so their stored time to
// first byte is their own and none of them counts as a slow server.
TEST_F(RunTest, AnalysingALargePageLeavesTheOtherPagesTimesTheirOwn) {
    FakeServer server;
    const std::string home = server.base_url();
    std::string large = "<!DOCTYPE html><html lang=\"en\"><head><title>A large page of links"
                        "</title></head><body>";
    // Stops at the first round that reaches 2,990,000 bytes, so the page ends just above that and
    // below 3 MB. Each round adds a different link and image, which gives the analysis real work.
    for (int i = 0; large.size() < 2'990'000; ++i)
        large += "<a href=\"/post-" + std::to_string(i) + "/#c\" class=\"link\">post</a> " +
                 "<img src=\"/i" + std::to_string(i) + ".png\" alt=\"\">\n";
    large += "</body></html>";
    FakeAnswer home_page;
    home_page.headers = {{"Content-Type", "text/html"}};
    home_page.body = large;
    server.on("GET", "/", home_page);
    Strings fast;
    std::string sitemap = "<urlset>";
    for (int i = 1; i <= 11; ++i) {
        const std::string path = "/fast-" + std::to_string(i) + ".html";
        fast.push_back(home + path);
        sitemap += "<url><loc>" + home + path + "</loc></url>";
        FakeAnswer answer;
        answer.headers = {{"Content-Type", "text/html"}};
        answer.body = test_support::audit_site_page("Fast page " + std::to_string(i),
                                                    "<p>Quick to answer.</p><a href=\"/\">h</a>");
        // The delay gives every fast page a known minimum for its time to first byte, which the
        // lower bound below relies on.
        answer.delay = std::chrono::milliseconds(100);
        server.on("GET", path, answer);
    }
    server.on("GET", "/sitemap.xml", FakeAnswer{200, {}, sitemap + "</urlset>"});
    server.on("GET", "/robots.txt",
              FakeAnswer{200, {}, "User-agent: *\nSitemap: " + home + "/sitemap.xml\n"});

    Json id = value(
        "roast_start",
        {{"siteId", nullptr}, {"url", home}, {"options", {{"checks", {"technical", "speed"}}}}});
    ASSERT_EQ(app.run_tasks(), 1);
    Json scan = value("roast_get", {{"id", id}});
    ASSERT_EQ(scan["status"], "done") << scan["error"];
    const Json& result = scan["result"];
    // The eleven fast pages and the large home page.
    ASSERT_EQ(result["pages_crawled"], 12);
    std::map<std::string, int64_t> ttfb;
    for (const Json& row : result["pages"])
        ttfb[row["url"].get<std::string>()] = row["ttfb_ms"].get<int64_t>();
    // Each fast page's own time is 100 ms; read while the large page is analysed, a fast page
    // took 470 ms to seconds. The margin is for a test machine loaded by other tests.
    for (const std::string& url : fast) {
        // Comes before the lookups below, because operator[] would add a missing address with 0
        // and hide the real cause.
        ASSERT_TRUE(ttfb.count(url)) << url;
        EXPECT_GE(ttfb[url], 100) << url;
        EXPECT_LT(ttfb[url], 450) << url;
    }
    // Covers the large home page too: the time spent on analysing it must not count as waiting for
    // its server.
    EXPECT_EQ(samples(result, "slow_ttfb"), Strings{});
}

} // namespace
} // namespace qv
