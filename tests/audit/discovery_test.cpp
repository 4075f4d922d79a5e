/*
 * Checks how a site's pages are found and picked for an audit, from parsing text up to whole
 * crawls against a local server. The early tests call the parsing and selection functions directly
 * on literal input: robots rules, sitemap locations, same-host filtering and the choice of pages
 * under a limit. The discovery tests script a FakeServer, run discover_site_pages against it, then
 * compare both the returned facts and, in several cases, the requests the server recorded. The
 * streaming sitemap reader is held to a regular expression run over the same random documents.
 * Each discovery test builds its own server, so recorded requests never carry over from another
 * test.
 */
#include "audit/discovery.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "platform/regex.h"
#include "platform/utf8.h"

namespace qv {
namespace {

using Strings = std::vector<std::string>;

// A Disallow of the bare root counts only under an agent line for the star: the same rule under
// Googlebot, or with no agent line before it, leaves the flag false. Field names match in any
// letter case and may have a space before the colon. An Allow of the root in the same group does
// not cancel the block.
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

    // Field name and outer spaces are handled loosely, but the address keeps its capital A. A
    // Sitemap line with no value still yields an entry, an empty string, so callers of
    // read_robots_txt must cope with empty addresses. The last line has no colon and adds nothing.
    RobotsFacts f = read_robots_txt("  SITEMAP: https://example.com/A.xml  \nSitemap:\nsitemaps\n");
    EXPECT_TRUE(f.lists_sitemap);
    EXPECT_EQ(f.sitemaps, (Strings{"https://example.com/A.xml", ""}));
    EXPECT_FALSE(read_robots_txt("User-agent: *\n").lists_sitemap);
}

TEST(Sitemaps, LocValues) {
    // Tags match in either case, and a CDATA wrapper and surrounding spaces are stripped, but the
    // entity &amp; comes back as written. A loc holding only white space gives no value rather
    // than an empty one.
    EXPECT_EQ(extract_sitemap_locs("<urlset><url><loc> https://e.com/a </loc></url>\n"
                                   "<URL><LOC><![CDATA[ https://e.com/b?x=1&amp;y=2 ]]></LOC>"
                                   "<loc>\n</loc><loc>https://e.com/c</loc></urlset>"),
              (Strings{"https://e.com/a", "https://e.com/b?x=1&amp;y=2", "https://e.com/c"}));
    EXPECT_EQ(extract_sitemap_locs("<html>no locations</html>"), Strings{});
}

// The first spelling seen is the one kept. Trailing slash, utm_source parameter and fragment are
// ignored when comparing, so /a/, /a?utm_source=x and /a#top are one page. The scheme does count,
// which is why the http form of /a stays as a separate entry. The www host passes as the same
// site, while the blog subdomain does not.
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
    // The capital B still matches /blog/x. The home page comes first although it does not match
    // the filter, and its form with a trailing slash is not added a second time.
    o.include = {"Blog"};
    EXPECT_EQ(select_crawl_urls({"https://example.com/blog/x", "https://example.com/shop/y",
                                 "https://example.com/"},
                                o.url, o),
              (Strings{"https://example.com", "https://example.com/blog/x"}));
    // A filter that matches nothing still leaves the home page, so the result is not empty.
    o.include = {"nothing-matches"};
    EXPECT_EQ(select_crawl_urls({"https://example.com/blog/x"}, o.url, o),
              (Strings{"https://example.com"}));
    o.include = {};
    o.exclude = {"/tag/"};
    // The home address with a tracking parameter counts as the home page already chosen, so only
    // /a is added; /tag/x falls to the exclude filter.
    EXPECT_EQ(select_crawl_urls({"https://example.com/tag/x", "https://example.com/a",
                                 "https://example.com/?utm_source=mail"},
                                o.url, o),
              (Strings{"https://example.com", "https://example.com/a"}));
}

// Numbers run from 0, so element i ends in i and the index checks below can be read straight off
// the addresses.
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
    // Must stay an ASSERT: the indexes and iterator offsets below would run past the end of a
    // shorter result.
    ASSERT_EQ(chosen.size(), 400u);
    EXPECT_EQ(chosen[0], "https://example.com");
    EXPECT_EQ(chosen[1], a[0]);
    EXPECT_EQ(chosen[2], b[0]);
    EXPECT_EQ(chosen[3], a[1]);
    // Slots 1 to 360 alternate between the two sections, 180 pages from each, so the last of them
    // is b[179]. The 39 tag pages then fill slots 361 to 399 in input order.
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
    // Home and 50 content pages use 51 slots, leaving 349 for archives, so the last is index 348.
    // The archive share is thus a minimum that grows when content runs short, not a ceiling.
    EXPECT_EQ(chosen.back(), others[348]);

    // m = 5 with 20 content pages in three sections: four taken round robin, no reserve.
    o.max_pages = 5;
    // The first path segment sets the section, so /z forms one of its own. One page each from x, y
    // and z fills three of the four free slots, and the fourth goes back to x for /x/2; the tag
    // page gets none.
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

// Addresses go in without escaping, so callers must pass ones free of markup characters.
std::string urlset(const Strings& locs) {
    std::string s = "<urlset>";
    for (const auto& l : locs) s += "<url><loc>" + l + "</loc></url>";
    return s + "</urlset>";
}

// Sixty sub-sitemaps are more than the limit allows. The limit covers the sitemaps asked for at
// the usual places too, even those that yield no locations: 3 of them plus s1 to s37 make 40, and
// robots.txt is not counted.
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
    // Has a query but still ends in .xml. It must not turn up among the pages, or the count of 38
    // below (37 own pages plus the shared one) would be 39.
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
    // The sitemap named in robots.txt is also a usual place, yet it is requested once. The usual
    // places come before any sub-sitemap, and the start path /start/ plays no part in where they
    // are looked for.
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

// A 200 status alone is not enough: an HTML body makes robots.txt count as absent, and a sitemap
// without locations as not found.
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

// The <loc> values as one expression over the whole cleaned document would find them.
Strings locs_by_expression(std::string_view raw) {
    // Cleaning comes first because the reader's results are compared with text in which bad bytes
    // have already been dealt with.
    const std::string document = valid_utf8(raw);
    // A value needs at least one character and ends at the first white space, < or ], so "<loc> a
    // b</loc>" gives "a" and an empty loc gives nothing. No closing tag is required.
    const Regex loc = Regex::built_in(R"((?is)<loc>\s*(?:<!\[CDATA\[)?\s*([^<\s\]]+))");
    Strings values;
    for (const Match& m : loc.find_all(document))
        if (m.group(1)) values.push_back(m.group(1)->text);
    return values;
}

TEST(Sitemaps, ReaderFedInPiecesFindsWhatTheExpressionFinds) {
    // Openings in every letter case and cut short, CDATA whole and cut, ASCII and Unicode white
    // space and a zero-width space (not white space), stray brackets, four-byte characters, and
    // bytes that are not UTF-8 (cut sequences, surrogates, overlong forms).
    const std::vector<std::string> parts = {
        "<loc>",
        "<LOC>",
        "<lOc>",
        "<lo",
        "c>",
        "<l",
        "<![CDATA[",
        "<![cdata[",
        "<![CD",
        "]]>",
        "</loc>",
        " ",
        "\n",
        "\t",
        "\f",
        "\r",
        "\v",
        "]",
        "<",
        ">",
        "!",
        "a",
        "/p?x=1&amp;y",
        "https://e.com/x",
        "\xC3\xA9",
        "\xC3",
        "\xFF",
        "\xE2\x80",
        "\xC2\xA0",
        "<url>",
        "\xC2\x85",
        "\xE3\x80\x80",
        "\xE2\x80\xA8",
        "\xE2\x80\x8B",
        "\xF0\x9F\x98\x80",
        "\xF0\x9F",
        "\xED\xA0\x80",
        "\xC0\xAF",
    };
    // The fixed seed and the plain remainder, with no library distribution, give the same
    // documents on every run and platform, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 4000; ++round) {
        std::string document;
        const size_t length = random() % 40;
        for (size_t i = 0; i < length; ++i) document += parts[random() % parts.size()];
        const Strings expected = locs_by_expression(document);
        // A piece of one byte splits every tag and every multi-byte character; the last size
        // passes the whole document in a single call. The results must not depend on where the
        // cuts fall.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, document.size() + 1}) {
            Strings found;
            // The callback writes into found, which is declared first so that it outlives the
            // reader.
            SitemapLocReader reader([&](std::string value) { found.push_back(std::move(value)); });
            for (size_t at = 0; at < document.size(); at += piece)
                reader.feed(std::string_view(document).substr(at, piece));
            // A document may end inside a value, as in "<loc>a", which the expression still
            // reports. Only this call tells the reader that no more text will follow.
            reader.finish();
            ASSERT_EQ(found, expected) << "piece " << piece << ": " << document;
            // The flag looks for lower-case "<loc" only, with no closing bracket needed, although
            // values are also taken from tags in other letter cases.
            ASSERT_EQ(reader.saw_loc_tag(), valid_utf8(document).find("<loc") != std::string::npos)
                << document;
        }
        ASSERT_EQ(extract_sitemap_locs(document), expected) << document;
    }
}

TEST(Discovery, StopsKeepingPagesAtTheCapAndReadsNoFurtherSitemap) {
    FakeServer server;
    const std::string base = server.base_url();
    server.on("GET", "/robots.txt", text("Sitemap: " + base + "/big.xml\n"));
    // The nested sitemap stands ahead of the pages, so it is already known when the cap is
    // reached; the request list below shows that it is still not fetched, and neither are the
    // usual places.
    std::string big = "<urlset><url><loc>" + base + "/later.xml</loc></url>";
    for (size_t i = 0; i < k_sitemap_pages_kept + 50; ++i)
        big += "<url><loc>" + base + "/p" + std::to_string(i) + "</loc></url>\n";
    server.on("GET", "/big.xml", text(big + "</urlset>"));
    server.on("GET", "/later.xml", text(urlset({base + "/from-later"})));

    CrawlFacts f = discover_site_pages(discovery_client(), base, "127.0.0.1");
    EXPECT_TRUE(f.sitemap_found);
    ASSERT_EQ(f.sitemap_urls.size(), k_sitemap_pages_kept);
    EXPECT_EQ(f.pages_in_sitemap, k_sitemap_pages_kept);
    EXPECT_EQ(f.sitemap_urls.front(), base + "/p0");
    EXPECT_EQ(f.sitemap_urls.back(), base + "/p" + std::to_string(k_sitemap_pages_kept - 1));
    Strings paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (Strings{"/robots.txt", "/big.xml"}));
}

TEST(Discovery, OtherHostsFailedAnswersAndCapitalOnlyTagsAddNothing) {
    FakeServer server;
    const std::string base = server.base_url();
    server.on("GET", "/robots.txt",
              text("Sitemap: " + base + "/upper.xml\nSitemap: " + base + "/gone.xml\nSitemap: " +
                   base + "/mixed.xml\nSitemap: " + base + "/other.xml\n"));
    // Only capitals: not read as a sitemap at all.
    server.on("GET", "/upper.xml", text("<URLSET><URL><LOC>" + base + "/upper</LOC></URL>"));
    // The body is a valid sitemap, so only the 404 status can keep its page out.
    server.on("GET", "/gone.xml", text(urlset({base + "/gone"}), 404));
    // One lower-case tag anywhere, even after them, makes the capital ones count too.
    server.on("GET", "/mixed.xml",
              text("<URLSET><URL><LOC>" + base + "/mixed-a</LOC></URL><url><loc>" + base +
                   "/mixed-b</loc></url></URLSET>"));
    server.on("GET", "/other.xml",
              text(urlset({"https://elsewhere.example/x", base + "/mixed-a#top", base + "/own"})));

    CrawlFacts f = discover_site_pages(discovery_client(), base, "127.0.0.1");
    EXPECT_TRUE(f.sitemap_found);
    // Pages keep the order of the sitemaps in robots.txt. The /mixed-a#top entry repeats a page
    // from the sitemap before it, so other.xml adds only /own.
    EXPECT_EQ(f.sitemap_urls, (Strings{base + "/mixed-a", base + "/mixed-b", base + "/own"}));
    EXPECT_EQ(f.pages_in_sitemap, 3u);
}

} // namespace
} // namespace qv
