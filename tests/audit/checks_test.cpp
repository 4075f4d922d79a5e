// The audit's checks over a crawled site, and their entries in the result.

#include "audit/checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {
namespace {

// The address of the site has no closing slash, while the crawled home page has one. Checks on the
// site as a whole report the first form, and checks on the home page report the second.
const std::string k_site = "https://example.com";
const std::string k_home = "https://example.com/";
const std::string k_a = "https://example.com/a/";
const std::string k_b = "https://example.com/b/";

// A page that passes every check: its texts are its own, it links and is linked, it is
// described, measured fast and small, and has structured data.
RoastPage good_page(const std::string& url) {
    // Title, description, heading and excerpt all contain the address, so two good pages never
    // share one of them. The title of the page at k_a has 46 characters, between the short limit
    // of 20 and the long one of 65.
    RoastPage page;
    page.url = url;
    page.final_url = url;
    page.status = 200;
    page.title = "A long enough title for " + url;
    page.meta_description = "The description of " + url;
    page.canonical = url;
    page.h1 = {"Heading of " + url};
    // Three links are the fewest that do not fire few_links.
    page.internal_links = {k_home, k_a, k_b};
    page.schema_types = {"Article"};
    page.lang = "en";
    page.text_excerpt = "three words " + url;
    page.word_count = 400;
    page.ttfb_ms = 120;
    page.html_bytes = 40000;
    page.depth = 1;
    page.inlinks = 2;
    page.has_viewport = true;
    page.has_og = true;
    page.cache_control = "max-age=600";
    return page;
}

// A small site that passes every check. Tests change single fields and then build the checks, so
// whatever fires comes from those changes.
struct Site {
    std::vector<RoastPage> pages = {good_page(k_home), good_page(k_a), good_page(k_b)};
    // The values follow the field order of CrawlFacts, so a field added in front of or between
    // them there would shift what each value here means.
    CrawlFacts facts{{}, true, true, true, false, 3};
    std::string url = k_site;
    // Zero fires no_compression; 1 and 2 are both used below as values that do not.
    uint8_t home_compression = 1;
    // "speed" is left out on purpose: the speed checks run with "technical", as CategoryGates
    // shows.
    std::set<std::string> enabled = {"technical", "links", "onpage", "content"};

    // Returns the page with exactly this address, or adds a good page for it at the end. An added
    // page can move the vector, so a reference from an earlier call must not be used after it. A
    // closing slash makes a different address here. The parameter hides the member url.
    RoastPage& page(const std::string& url) {
        for (RoastPage& page : pages)
            if (page.url == url) return page;
        return pages.emplace_back(good_page(url));
    }
    // Builds the list anew from the current fields on each call, so a test may change the site and
    // ask again.
    std::vector<AuditCheck> checks() const {
        return build_audit_checks(pages, facts, url, home_compression, enabled);
    }
};

std::vector<std::string> kinds(const std::vector<AuditCheck>& checks) {
    std::vector<std::string> out;
    for (const AuditCheck& check : checks) out.push_back(check.kind);
    return out;
}

// The pointer leads into the vector passed in. To read through it a caller must keep that vector
// in a variable; with a temporary the result is good only for a null test in the same expression.
const AuditCheck* find_kind(const std::vector<AuditCheck>& checks, const std::string& kind) {
    for (const AuditCheck& check : checks)
        if (check.kind == kind) return &check;
    return nullptr;
}

// The expected fixed parts of one check. They are written out here in full, so a change of
// wording, category or severity in the audit code has to be made here as well.
struct Catalogued {
    std::string kind, category;
    // Runs from 1 to 3, with 3 the gravest; the findings list the highest first.
    int severity;
    std::string label, advice;
};

// clang-format off
const std::vector<Catalogued> k_catalogue = {
        {"status_error", "technical", 3, "Pages that return an error", "Fix or redirect these URLs; remove them from internal links and the sitemap."},
        {"redirect_chain", "technical", 2, "Redirect chains (more than one hop)", "Link straight to the final URL and make each redirect a single hop."},
        {"redirected_url", "technical", 1, "Sitemap URLs that redirect", "Put the final URL in the sitemap."},
        {"noindex", "technical", 2, "Pages set to noindex", "Check that these pages are meant to stay out of Google."},
        {"canonical_other_domain", "technical", 3, "Canonical points to another website", "A canonical to a different domain (often a test or staging site) tells Google that the other site is the original. Point it to this site."},
        {"canonical_other", "technical", 2, "Canonical points to another URL on the site", "A canonical to a different page tells Google to ignore this one. Fix it unless that is intended."},
        {"attachment_pages", "technical", 3, "WordPress image pages (attachment pages) can be indexed", "Redirect attachment URLs to their parent post (one switch in Yoast or Rank Math) or set them to noindex: they are thin pages that dilute the site and eat crawl budget."},
        {"archive_pages", "technical", 2, "Tag and author archives can be indexed", "Set tag and author archives to noindex unless they have value of their own: they repeat the same snippets as the posts."},
        {"canonical_missing", "technical", 1, "No canonical tag", "Add a self-referencing canonical to every indexable page."},
        {"no_https", "technical", 3, "The site is not served over HTTPS", "Move the whole site to HTTPS with a permanent redirect."},
        {"mixed_content", "technical", 2, "Insecure (http) resources on https pages", "Load every image, script and stylesheet over https."},
        {"no_viewport", "technical", 2, "No mobile viewport tag", "Add <meta name=viewport> so pages work on phones."},
        {"no_lang", "technical", 1, "No lang attribute on <html>", "Set the page language, for example lang=\"nl\"."},
        {"slow_ttfb", "speed", 2, "Slow server response (over 800 ms)", "Use page caching, a faster host or a CDN."},
        {"big_html", "speed", 2, "Very large HTML (over 300 KB)", "Cut inline code and markup; large documents load and parse slowly."},
        {"blocking_scripts", "speed", 2, "Render-blocking scripts in the head", "Add defer or async to scripts in <head> that are not needed for the first paint."},
        {"no_compression", "speed", 3, "The server does not compress HTML", "Enable gzip or brotli on the server."},
        {"no_cache_headers", "speed", 1, "The home page is not cacheable", "Send cache headers (or use a page cache) so repeat visits and CDNs can reuse the page."},
        {"robots_missing", "technical", 1, "No robots.txt", "Add a robots.txt that points to your sitemap."},
        {"robots_blocks_all", "technical", 3, "robots.txt blocks the whole site", "Remove 'Disallow: /' for all user agents unless the site is meant to be private."},
        {"sitemap_not_in_robots", "technical", 1, "Sitemap is not referenced in robots.txt", "Add a Sitemap: line to robots.txt."},
        {"sitemap_missing", "technical", 2, "No XML sitemap found", "Publish a sitemap and reference it in robots.txt."},
        {"deep_pages", "technical", 1, "Pages more than 4 clicks from the home page", "Link important pages from higher up (menu, hubs, related articles)."},
        {"broken_internal_links", "links", 3, "Internal links to missing pages", "Update or remove these links; every one is a dead end for visitors and crawlers."},
        {"orphans", "links", 2, "Pages without any internal link pointing to them", "Link them from related pages, or remove them if they have no value."},
        {"few_links", "links", 1, "Pages with fewer than 3 internal links", "Add contextual links to related pages."},
        {"title_missing", "onpage", 3, "Missing title", "Every page needs a unique, descriptive title."},
        {"title_long", "onpage", 1, "Title longer than 60 characters", "Shorten so the key words are not cut off in search results."},
        {"title_short", "onpage", 1, "Very short title (under 20 characters)", "Use the space: add the topic and a reason to click."},
        {"title_duplicate", "onpage", 3, "Duplicate titles", "Give each page its own title; identical titles make pages compete."},
        {"meta_missing", "onpage", 2, "Missing meta description", "Write a unique summary of about 120-155 characters."},
        {"meta_long", "onpage", 1, "Meta description over 165 characters", "Shorten it; Google cuts it off."},
        {"meta_duplicate", "onpage", 2, "Duplicate meta descriptions", "Write a unique description per page."},
        {"h1_missing", "onpage", 3, "No H1", "Every page needs exactly one H1 that states the topic."},
        {"h1_multiple", "onpage", 1, "More than one H1", "Use one H1 and H2/H3 for the rest."},
        {"h1_logo", "onpage", 2, "The H1 only holds a logo", "Use the H1 for the topic of the page and put the logo in a normal link or div."},
        {"h1_duplicate", "onpage", 2, "Duplicate H1", "Give pages their own H1."},
        {"heading_skip", "onpage", 1, "Heading levels skipped (for example H2 → H4)", "Keep a logical heading order."},
        {"alt_missing", "onpage", 2, "Many images without alt text", "Describe images in alt text; it helps accessibility and image search."},
        {"og_missing", "onpage", 1, "No Open Graph tags", "Add og:title and og:image so shares look right."},
        {"schema_missing", "onpage", 1, "No structured data", "Add Article, Organization, Breadcrumb or Product schema where it applies."},
        {"thin_content", "content", 2, "Thin pages (under 300 words)", "Expand them with what the searcher needs, merge them into a stronger page, or noindex them."},
        {"duplicate_content", "content", 3, "Pages with nearly the same text", "Keep one version and redirect or rewrite the others."},
};
// clang-format on

struct CheckCase {
    std::string kind;
    // Turns a fresh passing site into one that fires the check.
    std::function<void(Site&)> make;
    // The exact entries in the exact order, including added notes such as "(404)".
    std::vector<std::string> urls;
    std::vector<std::string> also = {}; // other checks the same site fires, in catalogue order
};

// Repeats the text as a whole, so with a two-byte letter the count is in characters and not in
// bytes: 40 times é is 80 bytes.
std::string repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Case i belongs to entry i of k_catalogue, so a new check needs both at the same place. Many
// cases put one page just past a limit and another right at it; the second must not appear in the
// entries. The list is built on the first call and shared by later ones.
const std::vector<CheckCase>& check_cases() {
    static const std::vector<CheckCase> cases = {
        {"status_error",
         [](Site& s) {
             // A status of 0 is shown as "no answer", other errors by their code. The 301 is not
             // an error and is left out, and the entries follow the order in which the pages were
             // added.
             s.page("https://example.com/gone/").status = 404;
             s.page("https://example.com/down/").status = 0;
             s.page("https://example.com/moved/").status = 301;
             s.page("https://example.com/private/").status = 403;
         },
         {"https://example.com/gone/ (404)", "https://example.com/down/ (no answer)",
          "https://example.com/private/ (403)"}},
        {"redirect_chain", [](Site& s) { s.page(k_a).redirects = 2; }, {k_a}},
        {"redirected_url",
         [](Site& s) {
             // Both pages have one redirect, but b ends at a 404. It is reported as an error and
             // not as a redirected address, which is why status_error fires too.
             s.page(k_home).redirects = 1;
             s.page(k_b).redirects = 1;
             s.page(k_b).status = 404;
         },
         {k_home},
         {"status_error"}},
        {"noindex",
         [](Site& s) {
             // The tag in the page and the response header both count, in upper or lower case. The
             // tag archive is left out of the entries, although it is set to noindex as well.
             s.page(k_a).meta_robots = " noindex, follow";
             s.page(k_b).x_robots_tag = "NOINDEX";
             s.page("https://example.com/tag/x/").meta_robots = " noindex";
         },
         {k_a, k_b}},
        {"canonical_other_domain",
         [](Site& s) {
             // Page b points to the www form of the host. That counts as the same website, so only
             // page a is listed under this check, and canonical_other fires beside it.
             s.page(k_a).canonical = "https://staging.example.net/a/";
             s.page(k_b).canonical = "https://www.example.com/b/";
         },
         {k_a + " \u2192 https://staging.example.net/a/"},
         {"canonical_other"}},
        {"canonical_other",
         [](Site& s) {
             // The canonical is compared with the address after redirects and without the part
             // after "#", so page b passes. The relative canonical on the home page is not
             // reported either.
             s.page(k_a).canonical = "https://www.example.com/b/";
             s.page(k_b).final_url = "https://example.com/b-new/";
             s.page(k_b).canonical = "https://example.com/b-new/#top";
             s.page(k_home).canonical = "/other-page";
         },
         {k_a + " \u2192 https://www.example.com/b/"}},
        {"attachment_pages",
         [](Site& s) {
             // An attachment page set to noindex cannot be indexed, so the second address is not
             // reported.
             s.page("https://example.com/post/attachment/photo/");
             s.page("https://example.com/?attachment_id=3").meta_robots = " noindex";
         },
         {"https://example.com/post/attachment/photo/"}},
        {"archive_pages",
         [](Site& s) {
             // Category archives are not reported, unlike those of tags and authors.
             s.page("https://example.com/tag/seo/");
             s.page("https://example.com/category/news/");
             s.page("https://example.com/author/ann/");
         },
         {"https://example.com/tag/seo/", "https://example.com/author/ann/"}},
        {"canonical_missing",
         [](Site& s) {
             // The category page has no canonical either, but this check passes over it.
             s.page(k_a).canonical = "";
             s.page("https://example.com/category/x/").canonical = "";
         },
         {k_a}},
        {"no_https", [](Site& s) { s.url = "http://example.com"; }, {"http://example.com"}},
        {"mixed_content", [](Site& s) { s.page(k_b).mixed_content = 2; }, {k_b}},
        {"no_viewport", [](Site& s) { s.page(k_a).has_viewport = false; }, {k_a}},
        {"no_lang", [](Site& s) { s.page(k_a).lang = ""; }, {k_a}},
        {"slow_ttfb",
         [](Site& s) {
             // The limit itself is allowed: 800 ms passes and 801 ms fires.
             s.page(k_a).ttfb_ms = 801;
             s.page(k_b).ttfb_ms = 800;
         },
         {k_a + " (801 ms)"}},
        {"big_html",
         [](Site& s) {
             // The limit is 300,000 bytes, but the size is shown in units of 1024 and cut down:
             // 300001 / 1024 is 292.97, shown as 292 KB.
             s.page(k_a).html_bytes = 300001;
             s.page(k_b).html_bytes = 300000;
         },
         {k_a + " (292 KB)"}},
        {"blocking_scripts",
         [](Site& s) {
             // Two blocking scripts are tolerated; the third one fires the check.
             s.page(k_a).blocking_scripts = 3;
             s.page(k_b).blocking_scripts = 2;
         },
         {k_a + " (3 scripts)"}},
        {"no_compression", [](Site& s) { s.home_compression = 0; }, {k_site}},
        {"no_cache_headers",
         [](Site& s) {
             // Only the home page is looked at, so "no-store" on page a adds nothing.
             s.page(k_home).cache_control = "private, max-age=0";
             s.page(k_a).cache_control = "no-store";
         },
         {k_home}},
        {"robots_missing",
         [](Site& s) {
             // A missing robots.txt cannot list a sitemap, so both facts are cleared. Only
             // robots_missing may fire then, and sitemap_not_in_robots has to stay quiet.
             s.facts.robots_found = false;
             s.facts.robots_lists_sitemap = false;
         },
         {k_site}},
        {"robots_blocks_all",
         [](Site& s) { s.facts.robots_disallows_all = true; },
         {"https://example.com/robots.txt"}},
        {"sitemap_not_in_robots",
         [](Site& s) { s.facts.robots_lists_sitemap = false; },
         {"https://example.com/robots.txt"}},
        {"sitemap_missing", [](Site& s) { s.facts.sitemap_found = false; }, {k_site}},
        {"deep_pages",
         [](Site& s) {
             // Depth 4 is still allowed and 5 fires. A depth of 99 gives no entry, although it is
             // far past the limit.
             s.page(k_home).depth = 4;
             s.page(k_a).depth = 5;
             s.page(k_b).depth = 99;
         },
         {k_a + " (depth 5)"}},
        {"broken_internal_links",
         [](Site& s) {
             // The links lack the closing slash of the crawled pages and still find them. Targets
             // with 404 and 503 are broken; those with 403 or no answer are not listed here. All
             // four are errors of their own, hence status_error.
             s.page("https://example.com/gone/").status = 404;
             s.page("https://example.com/err").status = 503;
             s.page("https://example.com/private/").status = 403;
             s.page("https://example.com/down/").status = 0;
             s.page(k_a).internal_links.push_back("https://example.com/gone");
             s.page(k_a).internal_links.push_back("https://example.com/private");
             s.page(k_a).internal_links.push_back("https://example.com/down");
             s.page(k_b).internal_links.push_back("https://example.com/err");
         },
         {k_a + " \u2192 https://example.com/gone", k_b + " \u2192 https://example.com/err"},
         {"status_error"}},
        {"orphans",
         [](Site& s) {
             // The home page needs no inbound link, so only page a is an orphan.
             s.page(k_home).inlinks = 0;
             s.page(k_a).inlinks = 0;
         },
         {k_a}},
        {"few_links",
         [](Site& s) {
             // Page b has no links at all, but with 150 words it is too short for this check.
             // Those same 150 words make it fire thin_content instead.
             s.page(k_a).internal_links = {k_home, k_b};
             s.page(k_b).internal_links = {};
             s.page(k_b).word_count = 150;
         },
         {k_a},
         {"thin_content"}},
        {"title_missing", [](Site& s) { s.page(k_a).title = ""; }, {k_a}},
        {"title_long",
         [](Site& s) {
             // 66 characters fire and 65 do not. The 40 letters on the home page take 80 bytes, so
             // the check would wrongly fire on them if it counted bytes.
             s.page(k_a).title = repeat("x", 66);
             s.page(k_b).title = repeat("y", 65);
             s.page(k_home).title = repeat("\u00e9", 40);
         },
         {k_a + " (66)"}},
        {"title_short",
         [](Site& s) {
             // 19 characters fire and 20 do not. The home page may have a short title, so "Home"
             // is not listed.
             s.page(k_a).title = repeat("s", 19);
             s.page(k_b).title = repeat("t", 20);
             s.page(k_home).title = "Home";
         },
         {k_a}},
        {"title_duplicate",
         [](Site& s) {
             // The titles differ in capitals and in a space at the end, and neither makes them
             // distinct.
             s.page(k_a).title = "Running shoes for every kind of road ";
             s.page(k_b).title = "running shoes for every kind of road";
         },
         {k_a + " = " + k_b}},
        {"meta_missing", [](Site& s) { s.page(k_a).meta_description = ""; }, {k_a}},
        {"meta_long",
         [](Site& s) {
             // 166 characters fire. The 165 letters on page b are 330 bytes, which shows that
             // characters are counted.
             s.page(k_a).meta_description = repeat("m", 166);
             s.page(k_b).meta_description = repeat("\u00e9", 165);
         },
         {k_a}},
        {"meta_duplicate",
         [](Site& s) {
             // Three equal descriptions make one entry that joins the three addresses, not one
             // entry for each pair.
             for (const std::string& url : {k_home, k_a, k_b})
                 s.page(url).meta_description = "Fresh beans, roasted weekly";
         },
         {k_home + " = " + k_a + " = " + k_b}},
        {"h1_missing", [](Site& s) { s.page(k_a).h1 = {}; }, {k_a}},
        {"h1_multiple",
         [](Site& s) {
             s.page(k_a).h1 = {"One", "Two"};
             s.page(k_b).h1 = {"Only"};
         },
         {k_a}},
        {"h1_logo",
         [](Site& s) {
             // The first heading decides, so page a is listed despite its second one. That second
             // heading does not fire h1_multiple here, and the equal logo headings do not fire
             // h1_duplicate.
             s.page(k_a).h1 = {"[logo] Bean Shop", "Topic"};
             s.page(k_b).h1 = {"[logo] Bean Shop"};
         },
         {k_a, k_b}},
        {"h1_duplicate",
         [](Site& s) {
             // Spaces at both ends and capitals are ignored in the comparison.
             s.page(k_a).h1 = {"Coffee"};
             s.page(k_b).h1 = {" COFFEE "};
         },
         {k_a + " = " + k_b}},
        {"heading_skip", [](Site& s) { s.page(k_b).heading_skip = true; }, {k_b}},
        {"alt_missing",
         [](Site& s) {
             // 2 of 5 fires, while 1 of 3 and 2 of 2 stay quiet, so a high share of images without
             // alt text is not enough by itself.
             s.page(k_a).images = 5;
             s.page(k_a).images_no_alt = 2;
             s.page(k_b).images = 3;
             s.page(k_b).images_no_alt = 1;
             s.page(k_home).images = 2;
             s.page(k_home).images_no_alt = 2;
         },
         {k_a + " (2 of 5)"}},
        {"og_missing", [](Site& s) { s.page(k_a).has_og = false; }, {k_a}},
        {"schema_missing",
         [](Site& s) {
             // Only pages of more than 300 words are expected to have structured data. At exactly
             // 300, page b fires neither this check nor thin_content.
             s.page(k_a).schema_types = {};
             s.page(k_a).word_count = 301;
             s.page(k_b).schema_types = {};
             s.page(k_b).word_count = 300;
         },
         {k_a}},
        {"thin_content",
         [](Site& s) {
             // 299 words are thin and 300 are not. The home page is exempt, even with 10 words.
             s.page(k_a).word_count = 299;
             s.page(k_b).word_count = 300;
             s.page(k_home).word_count = 10;
         },
         {k_a + " (299 words)"}},
        {"duplicate_content",
         [](Site& s) {
             // Capitals do not matter, so a and b pair up. The home page has the same text, but
             // with 119 words it is too short to be compared.
             const std::string text = "Fresh Beans are roasted every week in our shop";
             s.page(k_a).text_excerpt = text;
             s.page(k_b).text_excerpt = "fresh beans ARE roasted every week in our shop";
             s.page(k_home).text_excerpt = text;
             s.page(k_home).word_count = 119;
         },
         {k_a + " \u2248 " + k_b}},
    };
    return cases;
}

// The other tests rest on this one: if the default site fired anything, it would turn up in each
// of their lists.
TEST(BuildAuditChecks, ACleanSiteFiresNothing) {
    EXPECT_EQ(kinds(Site().checks()), std::vector<std::string>{});
}

// Compares the whole set of fired checks for each case, so a case also shows that the other checks
// stay silent on its site.
TEST(BuildAuditChecks, EachCheckWithItsCatalogueEntryAndFindings) {
    // Both lists are read by the same index below, so a wrong length has to end the test here.
    ASSERT_EQ(k_catalogue.size(), 43u);
    ASSERT_EQ(check_cases().size(), 43u);
    for (size_t i = 0; i < k_catalogue.size(); ++i) {
        const Catalogued& expected = k_catalogue[i];
        const CheckCase& c = check_cases()[i];
        ASSERT_EQ(c.kind, expected.kind) << "the cases follow the catalogue";
        Site site;
        c.make(site);
        const std::vector<AuditCheck> checks = site.checks();

        // The extra checks can stand before or after the case's own one in the catalogue, so both
        // lists are sorted before they are compared. The order of the result has its own test
        // below.
        std::vector<std::string> fired = c.also;
        fired.push_back(c.kind);
        std::vector<std::string> got = kinds(checks);
        std::sort(fired.begin(), fired.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, fired) << c.kind;

        const AuditCheck* check = find_kind(checks, c.kind);
        ASSERT_NE(check, nullptr) << c.kind;
        EXPECT_EQ(check->category, expected.category) << c.kind;
        EXPECT_EQ(check->severity, expected.severity) << c.kind;
        EXPECT_EQ(check->label, expected.label) << c.kind;
        EXPECT_EQ(check->advice, expected.advice) << c.kind;
        // This comparison is not sorted: the order of the entries and their notes count.
        EXPECT_EQ(check->urls, c.urls) << c.kind;
    }
}

TEST(BuildAuditChecks, ComesInCatalogueOrder) {
    Site site;
    site.url = "http://example.com";
    // The default facts say that neither robots.txt nor a sitemap was found, which gives the two
    // entries robots_missing and sitemap_missing.
    site.facts = CrawlFacts{};
    site.home_compression = 0;
    // With so few words the page does not fire few_links, although it loses all its links below.
    site.page(k_a).word_count = 10;
    site.page(k_a).title = "";
    site.page(k_a).inlinks = 0;
    site.page(k_a).ttfb_ms = 2000;
    site.page(k_a).internal_links = {};
    // The speed checks stand between the technical ones here, so the result follows the catalogue
    // and is not grouped by category or severity.
    EXPECT_EQ(
        kinds(site.checks()),
        (std::vector<std::string>{"no_https", "slow_ttfb", "no_compression", "robots_missing",
                                  "sitemap_missing", "orphans", "title_missing", "thin_content"}));
}

// A switch turns on a block of checks, and the block is not always the category that a check
// carries. "speed" alone turns on nothing, and "technical" brings slow_ttfb although its category
// is speed.
TEST(BuildAuditChecks, CategoryGates) {
    Site site;
    site.page(k_a).ttfb_ms = 2000;    // technical block, speed category
    site.page(k_a).inlinks = 0;       // links
    site.page(k_a).has_og = false;    // onpage
    site.page(k_a).schema_types = {}; // onpage category, content block
    // One word over the limit of 300, without which schema_missing could not fire.
    site.page(k_a).word_count = 301;
    struct Gate {
        std::set<std::string> enabled;
        std::vector<std::string> kinds;
    };
    // The same site is used for all gates, so only the set of switches decides what is listed.
    // "content" gives schema_missing, which "onpage" does not, although that is the category it
    // carries.
    const std::vector<Gate> gates = {
        {{}, {}},
        {{"speed", "cannibalization"}, {}},
        {{"speed", "onpage"}, {"og_missing"}},
        {{"technical"}, {"slow_ttfb"}},
        {{"links"}, {"orphans"}},
        {{"content"}, {"schema_missing"}},
        {{"technical", "links", "onpage", "content"},
         {"slow_ttfb", "orphans", "og_missing", "schema_missing"}},
    };
    for (const Gate& gate : gates) {
        site.enabled = gate.enabled;
        EXPECT_EQ(kinds(site.checks()), gate.kinds) << gate.enabled.size();
    }
}

TEST(BuildAuditChecks, NoHttpsReadsTheSchemeAsWritten) {
    struct Scheme {
        std::string url;
        bool fires;
    };
    for (const Scheme& scheme : std::vector<Scheme>{{"http://example.com", true},
                                                    {"https://example.com", false},
                                                    {"HTTP://example.com", false}}) {
        Site site;
        site.url = scheme.url;
        EXPECT_EQ(find_kind(site.checks(), "no_https") != nullptr, scheme.fires) << scheme.url;
    }
}

// Checks on the crawl facts need no page, while those on pages, the cache check of the home page
// among them, have nothing to look at and stay quiet.
TEST(BuildAuditChecks, NoPagesLeavesTheSiteChecks) {
    Site site;
    site.pages.clear();
    site.facts = CrawlFacts{};
    // Not zero, so no_compression does not fire even though there is no home page.
    site.home_compression = 2;
    EXPECT_EQ(kinds(site.checks()),
              (std::vector<std::string>{"robots_missing", "sitemap_missing"}));
}

TEST(BuildAuditChecks, AnAnsweringPageThatWasNotHtml) {
    // A 200 answer whose body was not analysed carries only the fetch fields.
    Site site;
    // The reference stays valid because no further page is added in this test.
    RoastPage& page = site.page("https://example.com/file");
    // Wipes everything that good_page filled in; the fields set below are the only ones with a
    // value.
    page = RoastPage{};
    page.url = "https://example.com/file";
    page.final_url = page.url;
    page.status = 200;
    // One inbound link keeps the page from being an orphan, which would add an entry to the list.
    page.inlinks = 1;
    page.depth = 1;
    const std::vector<AuditCheck> checks = site.checks();
    // An absent title is reported as missing but not as too short as well. With 0 words the page
    // is also below what few_links and schema_missing ask for, so neither shows up.
    EXPECT_EQ(kinds(checks), (std::vector<std::string>{
                                 "canonical_missing", "no_viewport", "no_lang", "title_missing",
                                 "meta_missing", "h1_missing", "og_missing", "thin_content"}));
    EXPECT_EQ(find_kind(checks, "thin_content")->urls,
              std::vector<std::string>{"https://example.com/file (0 words)"});
}

TEST(BuildAuditChecks, BrokenLinksStopAtSixty) {
    Site site;
    // No page links to this one, so it adds no entry, although its address is the beginning of all
    // the others.
    site.page("https://example.com/gone").status = 410;
    // 61 missing targets are one more than the list may hold.
    for (int i = 0; i < 61; ++i) {
        const std::string target = "https://example.com/gone-" + std::to_string(i);
        site.page(target).status = 404;
    }
    for (int i = 0; i < 61; ++i)
        site.page(k_a).internal_links.push_back("https://example.com/gone-" + std::to_string(i));
    const std::vector<AuditCheck> checks = site.checks();
    const AuditCheck* broken = find_kind(checks, "broken_internal_links");
    ASSERT_NE(broken, nullptr);
    ASSERT_EQ(broken->urls.size(), 60u);
    // Links are taken in the order in which they stand on the page, so the first 60 are kept and
    // the one to gone-60 is cut.
    EXPECT_EQ(broken->urls.front(), k_a + " \u2192 https://example.com/gone-0");
    EXPECT_EQ(broken->urls.back(), k_a + " \u2192 https://example.com/gone-59");
}

TEST(BuildAuditChecks, DuplicateValues) {
    Site site;
    // an empty title joins no group; groups follow their first page
    site.page(k_home).title = "";
    // Together with the home page this makes two empty titles, which would form a group if empty
    // values were compared.
    site.page("https://example.com/c/").title = "";
    // The pages are in the order home, a, b, c, d, e. Group a and d starts at a and comes before
    // group b and e, though both partners were added later.
    site.page(k_a).title = "Shoes for the road and for the trail";
    site.page(k_b).title = "Coats for the coldest days of winter";
    site.page("https://example.com/d/").title = "shoes for the road and for the trail";
    site.page("https://example.com/e/").title = "COATS for the coldest days of winter ";
    // a logo heading takes no part in the H1 groups
    site.page(k_a).h1 = {"[logo] Shop"};
    site.page(k_b).h1 = {"[logo] Shop"};
    const std::vector<AuditCheck> checks = site.checks();
    // Ends the test if the check is absent, as the next line reads through the pointer.
    ASSERT_NE(find_kind(checks, "title_duplicate"), nullptr);
    EXPECT_EQ(find_kind(checks, "title_duplicate")->urls,
              (std::vector<std::string>{k_a + " = https://example.com/d/",
                                        k_b + " = https://example.com/e/"}));
    EXPECT_EQ(find_kind(checks, "h1_duplicate"), nullptr);
}

TEST(BuildAuditChecks, NearDuplicateText) {
    // 9 words give 6 runs of four; changing the last word leaves 5 of 7 shared (0.714), the
    // last two 4 of 8 (0.5).
    const std::string base = "one two three four five six seven eight nine";
    struct Pair {
        std::string a, b;
        bool paired;
    };
    const std::vector<Pair> pairs = {
        {base, base, true},
        {base, "one two three four five six seven eight NINE", true},
        {base, "one two three four five six seven eight ten", true},
        {base, "one two three four five six seven ten eleven", false},
        {"a b c", "a b c", false}, // no run of four: never paired
    };
    for (const Pair& pair : pairs) {
        // A new site for each pair, so the texts of the pair before cannot match. The home page
        // keeps its own excerpt and takes no part.
        Site site;
        site.page(k_a).text_excerpt = pair.a;
        site.page(k_b).text_excerpt = pair.b;
        EXPECT_EQ(find_kind(site.checks(), "duplicate_content") != nullptr, pair.paired) << pair.b;
    }
}

TEST(BuildAuditChecks, NearDuplicatesStopAtForty) {
    Site site;
    // Ten equal pages make 10 * 9 / 2 = 45 pairs, five more than the limit.
    for (int i = 0; i < 10; ++i)
        site.page("https://example.com/copy-" + std::to_string(i) + "/").text_excerpt =
            "the same text on every one of these pages";
    const std::vector<AuditCheck> checks = site.checks();
    const AuditCheck* check = find_kind(checks, "duplicate_content");
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check->urls.size(), 40u); // of 45 pairs
    EXPECT_EQ(check->urls[0], "https://example.com/copy-0/ \u2248 https://example.com/copy-1/");
    // The first nine entries pair copy-0 with copies 1 to 9, so the tenth starts with copy-1. The
    // pairs come sorted by first page and then by second.
    EXPECT_EQ(check->urls[9], "https://example.com/copy-1/ \u2248 https://example.com/copy-2/");
}

// Every pair compared by one merge of the two sets: what the pair search must give.
std::vector<std::pair<size_t, size_t>>
all_pairs_by_merge(const std::vector<std::vector<uint32_t>>& sets, size_t cap) {
    // The slow but plain counterpart to similar_set_pairs. Each set must be sorted and free of
    // repeats, or the merge below would miscount.
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t a = 0; a < sets.size(); ++a) {
        // Starting after a gives each pair once, with the smaller index first, and skips a set
        // against itself.
        for (size_t b = a + 1; b < sets.size(); ++b) {
            const auto& x = sets[a];
            const auto& y = sets[b];
            size_t both = 0;
            // Walks both sets at once and moves on in the one with the smaller number. Equal
            // numbers are counted and passed in both, so one walk finds all that they share.
            for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
                if (x[i] < y[j]) {
                    ++i;
                } else if (y[j] < x[i]) {
                    ++j;
                } else {
                    ++both, ++i, ++j;
                }
            }
            // Size of the union: shared numbers are in both sizes and are taken off once. Sets of
            // 8 and 9 with 7 in common give 8 + 9 - 7 = 10.
            const size_t either = x.size() + y.size() - both;
            // Two empty sets have no union; the first test avoids dividing by zero and leaves them
            // unpaired. Exactly 0.7 still counts, and 7.0 / 10.0 rounds to the same double as the
            // literal.
            if (either > 0 && static_cast<double>(both) / static_cast<double>(either) >= 0.7) {
                out.emplace_back(a, b);
                // Tested after a pair is added, so the cap has to be at least 1. The early return
                // keeps the first pairs in order, which the fast search must match.
                if (out.size() == cap) return out;
            }
        }
    }
    return out;
}

// Two sets sharing `both` numbers, with `only_x` and `only_y` numbers of their own, from `next`.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> planted(size_t both, size_t only_x,
                                                                size_t only_y, uint32_t& next) {
    // Takes numbers in rising order, so both sets come out sorted and without repeats. For 7, 1
    // and 2 from 0, both hold 0 to 6, x also has 7, and y also has 8 and 9: 7 shared of 10.
    std::vector<uint32_t> x, y;
    for (size_t i = 0; i < both; ++i) {
        x.push_back(next);
        // The number moves on only here, after both sets have received it. The caller's counter
        // keeps its new value, so two planted pairs never share a number.
        y.push_back(next++);
    }
    for (size_t i = 0; i < only_x; ++i) x.push_back(next++);
    for (size_t i = 0; i < only_y; ++i) y.push_back(next++);
    return {x, y};
}

// Runs the fast search and the plain one over the same random sets and wants the same pairs in the
// same order, for each cap and for both ways of passing the sets.
TEST(SimilarSetPairs, SameAsComparingEveryPair) {
    // Overlaps right at 70 percent and just below it, sizes right at and just past the size
    // bound (7 of 10), subsets, equal and empty sets.
    const std::vector<std::array<size_t, 3>> edges = {
        {7, 1, 2},     // 7 / 10: exactly the threshold
        {7, 2, 2},     // 7 / 11
        {70, 10, 20},  // 70 / 100
        {69, 10, 20},  // 69 / 99
        {699, 1, 300}, // 699 / 1000
        {7, 0, 3},     // a subset of 7 in 10
        {6, 0, 3},     // 6 in 9
        {5, 0, 0},     // equal
        {0, 4, 4},     // nothing shared
        {0, 0, 0},     // both empty
        {1, 0, 0},
    };
    // A fixed seed makes each run draw the same sets. The standard fixes the output of this
    // generator, and taking remainders avoids the library's distributions, whose results may
    // differ.
    std::mt19937 random(44);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::vector<uint32_t>> sets;
        uint32_t next = 0;
        // Small ranges make heavy overlap likely and large ones make it rare. The steps of 4 here
        // and of 3 below meet in all twelve combinations.
        const size_t universe = std::array<size_t, 4>{4, 12, 40, 400}[round % 4];
        // In some rounds every set also holds a common block, as every page holds the site's
        // own sentences, so the numbers held by nearly every set are many.
        const size_t common = round % 3 == 0 ? universe / 4 : 0;
        // Can be 0, so a list without any random set is tried too.
        const size_t count = random() % 60;
        for (size_t i = 0; i < count; ++i) {
            std::vector<uint32_t> set;
            // About a third of the sets are empty at once, and a drawn size may also be 0.
            const size_t size = random() % 3 == 0 ? 0 : random() % (universe + 1);
            for (size_t k = 0; k < size; ++k)
                set.push_back(static_cast<uint32_t>(random() % universe));
            // An empty set gets no common block, so that it really stays empty.
            if (size > 0)
                for (size_t k = 0; k < common; ++k) set.push_back(static_cast<uint32_t>(k));
            // The merge needs sorted sets without repeats. Sorting comes first because unique only
            // drops equal neighbours. Numbers are drawn with repeats, so a set can end up smaller
            // than its drawn size.
            std::sort(set.begin(), set.end());
            set.erase(std::unique(set.begin(), set.end()), set.end());
            sets.push_back(std::move(set));
            // Copies from the list, since the local set has just been moved from.
            if (random() % 5 == 0) sets.push_back(sets.back()); // an identical page
        }
        // Planted numbers start above all the random ones, so no random set can hold them and the
        // overlap of a planted pair stays exactly as the table says.
        next = static_cast<uint32_t>(universe);
        for (size_t e = 0; e < edges.size(); ++e) {
            // Leaves out about half of the shapes, so the rounds mix them differently.
            if (random() % 2) continue;
            auto [x, y] = planted(edges[e][0], edges[e][1], edges[e][2], next);
            // Planted at random places, in either order.
            if (random() % 2) std::swap(x, y);
            // The added 1 lets a set also go to the very end, and keeps the remainder from
            // dividing by zero when the list is empty. The two sets go in one by one, so others
            // may land between them.
            sets.insert(sets.begin() + static_cast<long>(random() % (sets.size() + 1)), x);
            sets.insert(sets.begin() + static_cast<long>(random() % (sets.size() + 1)), y);
        }
        // The same sets as the page search hands them over: only the numbers another set holds
        // too, with each set's whole size beside them.
        std::vector<size_t> holding(next, 0), sizes;
        // As a set has no repeats, this counts the sets that hold a number. The counter next is
        // above every number in use, which makes it the length of the table.
        for (const auto& set : sets)
            for (uint32_t v : set) ++holding[v];
        std::vector<std::vector<uint32_t>> shared;
        for (const auto& set : sets) {
            // The full size is noted before numbers are dropped, as the ratio needs it. A set of
            // 10 with 7 numbers held elsewhere is passed as those 7 with the size 10; taken as 7,
            // a pair at 7 / 10 would look like 7 / 7.
            sizes.push_back(set.size());
            // Added even when nothing is shared, so that set i, its size and the indexes in the
            // result stay in step.
            shared.emplace_back();
            for (uint32_t v : set)
                if (holding[v] > 1) shared.back().push_back(v);
        }
        // The small caps test the early stop, and 40 is the limit seen in the page search. The
        // last is out of reach: at most 118 random and 22 planted sets make 9730 pairs.
        for (size_t cap : {size_t{1}, size_t{3}, size_t{40}, size_t{100000}}) {
            const auto expected = all_pairs_by_merge(sets, cap);
            ASSERT_EQ(similar_set_pairs(sets, cap), expected)
                << "round " << round << " cap " << cap;
            ASSERT_EQ(similar_set_pairs(shared, sizes, cap), expected)
                << "round " << round << " cap " << cap << ", shared numbers only";
        }
    }
}

// Each shape is tried with just its two sets, so a wrong limit shows up directly and no other set
// can hide it.
TEST(SimilarSetPairs, ThresholdEdgesOnTheirOwn) {
    struct Case {
        std::array<size_t, 3> shape;
        bool paired;
    };
    const std::vector<Case> cases = {
        {{7, 1, 2}, true},     {{7, 2, 2}, false}, {{70, 10, 20}, true},
        {{69, 10, 20}, false}, {{7, 0, 3}, true},  {{6, 0, 3}, false},
        {{0, 0, 0}, false},    {{1, 0, 0}, true},  {{699, 1, 300}, false},
    };
    for (const Case& c : cases) {
        // Starts from 0 for each shape, as the sets of different cases never meet.
        uint32_t next = 0;
        auto [x, y] = planted(c.shape[0], c.shape[1], c.shape[2], next);
        EXPECT_EQ(similar_set_pairs({x, y}, 40).size(), c.paired ? 1u : 0u)
            << c.shape[0] << " " << c.shape[1] << " " << c.shape[2];
    }
}

// The predicates ask only whether a value is there, not whether it is good. One letter is enough
// for a title, and a logo heading counts as an H1 here, although h1_logo reports it elsewhere.
TEST(PagePredicates, FailOnlyOnAbsentValues) {
    RoastPage page;
    EXPECT_TRUE(page_lacks_canonical(page));
    EXPECT_TRUE(page_lacks_viewport(page));
    EXPECT_TRUE(page_lacks_lang(page));
    EXPECT_TRUE(page_lacks_title(page));
    EXPECT_TRUE(page_lacks_meta_description(page));
    EXPECT_TRUE(page_lacks_h1(page));
    EXPECT_TRUE(page_lacks_open_graph(page));
    page.canonical = page.lang = page.title = page.meta_description = "x";
    page.h1 = {"[logo] "};
    page.has_viewport = page.has_og = true;
    EXPECT_FALSE(page_lacks_canonical(page));
    EXPECT_FALSE(page_lacks_viewport(page));
    EXPECT_FALSE(page_lacks_lang(page));
    EXPECT_FALSE(page_lacks_title(page));
    EXPECT_FALSE(page_lacks_meta_description(page));
    EXPECT_FALSE(page_lacks_h1(page));
    EXPECT_FALSE(page_lacks_open_graph(page));

    struct SchemaCase {
        std::vector<std::string> types;
        uint64_t words;
        bool fails;
    };
    // 301 words without a type fail and 300 do not. A list that holds one empty type counts as
    // having structured data, however long the page is.
    const std::vector<SchemaCase> cases = {
        {{}, 301, true}, {{}, 300, false}, {{}, 0, false}, {{""}, 10000, false}};
    for (const auto& c : cases) {
        // The page is used again for each case, and these two fields are the only ones that
        // change.
        page.schema_types = c.types;
        page.word_count = c.words;
        EXPECT_EQ(page_lacks_schema(page), c.fails) << c.words;
    }
}

// Makes a check by hand, so the findings can be tested without a site. The kind is part of each
// text and the number part of each address, so an expected sample shows where it came from.
AuditCheck fired(const std::string& kind, uint8_t severity, size_t entries) {
    AuditCheck check{kind, "technical", severity, "Label " + kind, "Advice " + kind, {}};
    for (size_t i = 0; i < entries; ++i)
        check.urls.push_back("https://example.com/" + kind + "/" + std::to_string(i));
    return check;
}

TEST(BuildRoastFindings, SortedBySeverityThenCountWithSamplesAndShare) {
    // The input is in mixed order, with two pairs of equal severity. Those at 3 are then ordered
    // by their number of entries; those at 2 tie there as well and keep the order they came in.
    const std::vector<AuditCheck> checks = {fired("low", 1, 20), fired("high_five", 3, 5),
                                            fired("medium", 2, 3), fired("high_nine", 3, 9),
                                            fired("medium_too", 2, 3)};
    // The share is the number of entries per hundred answering pages, rounded to a whole number: 3
    // of 7 is 42.86, given as 43.0. With several entries to a page it can pass 100, as 20 of 7
    // does with 286.
    const Json issues = build_roast_findings(checks, 7);
    ASSERT_EQ(issues.size(), 5u);
    std::vector<std::string> order;
    for (const Json& issue : issues) order.push_back(issue["kind"].get<std::string>());
    EXPECT_EQ(order,
              (std::vector<std::string>{"high_nine", "high_five", "medium", "medium_too", "low"}));
    EXPECT_EQ(json_dump(issues[2]),
              "{\"advice\":\"Advice medium\",\"category\":\"technical\",\"count\":3,"
              "\"kind\":\"medium\",\"label\":\"Label medium\",\"samples\":["
              "\"https://example.com/medium/0\",\"https://example.com/medium/1\","
              "\"https://example.com/medium/2\"],\"severity\":2,\"share\":43.0}");
    // The finding has nine entries and shows the first eight as samples.
    EXPECT_EQ(issues[0]["samples"].size(), 8u);
    EXPECT_EQ(issues[0]["samples"][7], "https://example.com/high_nine/7");
    EXPECT_EQ(issues[4]["share"], 286.0); // not capped
    EXPECT_EQ(checks[0].kind, "low");     // the list itself keeps its order
}

TEST(BuildRoastFindings, ShareWithoutAnsweringPages) {
    // Without answering pages the share is worked out as if there were one, so 3 entries give 300
    // and nothing is divided by zero.
    EXPECT_EQ(build_roast_findings({fired("a", 3, 3)}, 0)[0]["share"], 300.0);
    EXPECT_EQ(build_roast_findings({fired("a", 3, 1)}, 4)[0]["share"], 25.0);
    EXPECT_EQ(build_roast_findings({fired("a", 3, 1)}, 8)[0]["share"], 13.0); // 12.5 rounds up
    // No checks give an empty array and not null.
    EXPECT_EQ(build_roast_findings({}, 4), Json::array());
}

TEST(CountPagesOk, OnlyStatus200) {
    // The fifth page keeps its default status, which must not count either.
    std::vector<RoastPage> pages(5);
    pages[0].status = 200;
    pages[1].status = 200;
    // A tag archive that answers is counted too, although some checks pass over such pages.
    pages[1].url = "https://example.com/tag/x/";
    pages[2].status = 301;
    pages[3].status = 404;
    EXPECT_EQ(count_pages_ok(pages), 2u);
}

} // namespace
} // namespace qv::testing
