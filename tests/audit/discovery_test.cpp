#include "audit/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_server.h"

namespace qv {
namespace {

using Strings = std::vector<std::string>;

TEST(Robots, BlockAllRuleAndSitemapLines) {
    struct Case {
        std::string body;
        bool disallows_all;
    };
    const std::vector<Case> cases = {
        {"User-agent: *\nDisallow: /", true},
        {"user-agent:*\r\nDISALLOW : /\r\n", true},
        {"User-agent: *\nDisallow: /wp-admin/", false},
        {"User-agent: Googlebot\nDisallow: /", false},
        {"User-agent: * # all\nDisallow: /", false},
        {"User-agent: Googlebot\nDisallow: /x\nUser-agent: *\nAllow: /\nDisallow: /", true},
        {"Disallow: /", false},
        // a lone carriage return does not end a line
        {"User-agent: *\rDisallow: /", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_robots_txt(c.body).disallows_all, c.disallows_all) << c.body;

    RobotsFacts f = read_robots_txt("  SITEMAP: https://example.com/A.xml  \nSitemap:\nsitemaps\n");
    EXPECT_TRUE(f.lists_sitemap);
    EXPECT_EQ(f.sitemaps, (Strings{"https://example.com/A.xml", ""}));
    EXPECT_FALSE(read_robots_txt("User-agent: *\n").lists_sitemap);
}

TEST(Sitemaps, LocValues) {
    EXPECT_EQ(extract_sitemap_locs("<urlset><url><loc> https://e.com/a </loc></url>\n"
                                   "<URL><LOC><![CDATA[ https://e.com/b?x=1&amp;y=2 ]]></LOC>"
                                   "<loc>\n</loc><loc>https://e.com/c</loc></urlset>"),
              (Strings{"https://e.com/a", "https://e.com/b?x=1&amp;y=2", "https://e.com/c"}));
    EXPECT_EQ(extract_sitemap_locs("<html>no locations</html>"), Strings{});
}

TEST(Sitemaps, SameHostPagesOnce) {
    EXPECT_EQ(
        collect_new_urls({" https://example.com/a/ ", "https://example.com/a?utm_source=x",
                          "https://www.example.com/b/", "https://blog.example.com/a/",
                          "mailto:x@example.com", "not a url", "https://example.com/a#top",
                          "http://example.com/a"},
                         "example.com"),
        (Strings{"https://example.com/a/", "https://www.example.com/b/", "http://example.com/a"}));
}

TEST(Choice, FiltersAndHomeFirst) {
    RoastOptions o;
    o.url = "https://example.com";
    o.max_pages = 400;
    o.include = {"Blog"};
    EXPECT_EQ(select_crawl_urls({"https://example.com/blog/x", "https://example.com/shop/y",
                                 "https://example.com/"},
                                o.url, o),
              (Strings{"https://example.com", "https://example.com/blog/x"}));
    o.include = {"nothing-matches"};
    EXPECT_EQ(select_crawl_urls({"https://example.com/blog/x"}, o.url, o),
              (Strings{"https://example.com"}));
    o.include = {};
    o.exclude = {"/tag/"};
    EXPECT_EQ(select_crawl_urls({"https://example.com/tag/x", "https://example.com/a",
                                 "https://example.com/?utm_source=mail"},
                                o.url, o),
              (Strings{"https://example.com", "https://example.com/a"}));
}

Strings numbered(const std::string& prefix, int count) {
    Strings out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

TEST(Choice, SpreadsOverSectionsAndKeepsAShareForArchives) {
    RoastOptions o;
    o.url = "https://example.com";

    // m = 400: 39 tag pages, 360 content pages round robin over two sections, and the home page.
    o.max_pages = 400;
    Strings a = numbered("https://example.com/a/p", 500),
            b = numbered("https://example.com/b/p", 500);
    Strings tags = numbered("https://example.com/tag/t", 200);
    Strings all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), tags.begin(), tags.end());
    Strings chosen = select_crawl_urls(all, o.url, o);
    ASSERT_EQ(chosen.size(), 400u);
    EXPECT_EQ(chosen[0], "https://example.com");
    EXPECT_EQ(chosen[1], a[0]);
    EXPECT_EQ(chosen[2], b[0]);
    EXPECT_EQ(chosen[3], a[1]);
    EXPECT_EQ(chosen[360], b[179]);
    EXPECT_EQ(Strings(chosen.begin() + 361, chosen.end()),
              Strings(tags.begin(), tags.begin() + 39));

    // m = 400 with 50 content pages and 1000 others: all content, then the first 349 others.
    Strings content = numbered("https://example.com/c/p", 50);
    Strings others = numbered("https://example.com/category/x", 1000);
    all = content;
    all.insert(all.end(), others.begin(), others.end());
    chosen = select_crawl_urls(all, o.url, o);
    ASSERT_EQ(chosen.size(), 400u);
    EXPECT_EQ(Strings(chosen.begin() + 1, chosen.begin() + 51), content);
    EXPECT_EQ(chosen.back(), others[348]);

    // m = 5 with 20 content pages in three sections: four taken round robin, no reserve.
    o.max_pages = 5;
    all = {"https://example.com/x/1", "https://example.com/x/2", "https://example.com/y/1",
           "https://example.com/z", "https://example.com/tag/q"};
    for (int i = 0; i < 15; ++i) all.push_back("https://example.com/x/more" + std::to_string(i));
    EXPECT_EQ(select_crawl_urls(all, o.url, o),
              (Strings{"https://example.com", "https://example.com/x/1", "https://example.com/y/1",
                       "https://example.com/z", "https://example.com/x/2"}));
}

FakeAnswer text(std::string body, int status = 200) {
    FakeAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

std::string urlset(const Strings& locs) {
    std::string s = "<urlset>";
    for (const auto& l : locs) s += "<url><loc>" + l + "</loc></url>";
    return s + "</urlset>";
}

TEST(Discovery, FollowsIndexesUpToFortySitemaps) {
    FakeServer server;
    const std::string base = server.base_url();
    server.on("GET", "/robots.txt",
              text("User-agent: *\nDisallow: /private/\nSitemap: " + base + "/sitemap.xml\n"));
    Strings subs;
    for (int i = 1; i <= 60; ++i) {
        subs.push_back(base + "/s" + std::to_string(i) + ".xml");
        server.on("GET", "/s" + std::to_string(i) + ".xml",
                  text(urlset({base + "/page" + std::to_string(i), base + "/shared/"})));
    }
    subs.push_back(base + "/sitemap?page=2.xml");
    server.on("GET", "/sitemap.xml", text(urlset(subs)));
    server.on("GET", "/wp-sitemap.xml", text("<html>not found</html>", 200));

    CrawlFacts f = discover_site_pages(discovery_client(), base + "/start/", "127.0.0.1");
    EXPECT_TRUE(f.robots_found);
    EXPECT_TRUE(f.robots_lists_sitemap);
    EXPECT_FALSE(f.robots_disallows_all);
    EXPECT_TRUE(f.sitemap_found);
    Strings paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    Strings expected = {"/robots.txt", "/sitemap.xml", "/wp-sitemap.xml", "/sitemap_index.xml"};
    for (int i = 1; i <= 37; ++i) expected.push_back("/s" + std::to_string(i) + ".xml");
    EXPECT_EQ(paths, expected);
    // Each sub-sitemap adds its page; the shared page counts once.
    ASSERT_EQ(f.sitemap_urls.size(), 38u);
    EXPECT_EQ(f.sitemap_urls[0], base + "/page1");
    EXPECT_EQ(f.sitemap_urls[1], base + "/shared/");
    EXPECT_EQ(f.pages_in_sitemap, 38u);
    EXPECT_EQ(server.requests().front().header("User-Agent"), std::string(k_audit_user_agent));
}

TEST(Discovery, HtmlInPlaceOfRobotsAndSitemapsWithoutLocations) {
    FakeServer server;
    server.on("GET", "/robots.txt",
              text("<!DOCTYPE html><HTML><body>Sitemap: /x.xml</body></HTML>"));
    server.on("GET", "/sitemap.xml", text("<html><body>Not here</body></html>"));
    CrawlFacts f = discover_site_pages(discovery_client(), server.base_url(), "127.0.0.1");
    EXPECT_FALSE(f.robots_found);
    EXPECT_FALSE(f.robots_lists_sitemap);
    EXPECT_FALSE(f.sitemap_found);
    EXPECT_TRUE(f.sitemap_urls.empty());
    EXPECT_EQ(server.requests().size(), 4u); // robots.txt and the three usual sitemap places
}

} // namespace
} // namespace qv
