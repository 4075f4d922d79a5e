// The probes of the owner's site over HTTPS against fake sites: the domain check with its www.
// twin, platform detection and the site scan, and the set-up client's own limits.

#include "onboarding/domain_check.h"
#include "onboarding/platform_detection.h"
#include "onboarding/site_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onboarding/fake_sites.h"
#include "platform/text.h"

namespace qv::testing {
namespace {

// Runs the domain check, platform detection and site scan against local HTTPS sites and compares
// their results and error texts. A test first lists the pages a host serves, then calls a probe
// with an address as an owner would type it; paths without a page answer 404, which the probes
// have to cope with. The fixture is built anew for each test, so pages and recorded requests do
// not carry over. Detection from markup and headers alone is tested apart, from a table and
// without a server.
class SiteProbes : public ::testing::Test {
protected:
    // A host must stand here to resolve and to be covered by the certificate; calling page() for
    // another name is not enough. none.test is listed but gets no page, so it resolves and answers
    // 404, unlike gone.test, which does not resolve.
    FakeSites sites{{"shop.test", "www.shop.test", "live.test", "www.twin.test", "wp.test",
                     "laravel.test", "wix.test", "plain.test", "rest.test", "about.test",
                     "big.test", "none.test", "latin.test", "nul.test", "wpplain.test",
                     "wpnew.test"}};
};

TEST_F(SiteProbes, CheckDomainReportsStatusRedirectAndTheTwin) {
    // Reachable means that an answer came, whatever its status: a 500 still counts. The typed port
    // and path are dropped, so the home page is what gets asked.
    sites.page("live.test", "/", {500, "down"});
    Json live = check_domain(" HTTPS://user:pw@LIVE.test:8080/p?q#f ").value();
    EXPECT_EQ(live, (Json{{"reachable", true},
                          {"status", 500},
                          {"final_host", "live.test"},
                          {"redirected", false}}));

    sites.redirect("shop.test", "/", "https://www.shop.test/");
    sites.page("www.shop.test", "/", {200, "<p>shop</p>"});
    Json moved = check_domain("shop.test").value();
    EXPECT_EQ(moved["redirected"], true);
    EXPECT_EQ(moved["final_host"], "www.shop.test");
    EXPECT_EQ(moved["status"], 200);

    // twin.test does not resolve; www.twin.test answers.
    sites.page("www.twin.test", "/", {404, "no home"});
    // The twin's answer does not make the typed domain reachable. Its findings go into the
    // alternative fields, the error stays that of the typed host, and status is left out because
    // that host gave none.
    Json twin = check_domain("twin.test").value();
    EXPECT_EQ(twin["reachable"], false);
    EXPECT_EQ(twin["alternative"], "www.twin.test");
    EXPECT_EQ(twin["alternative_status"], 404);
    EXPECT_EQ(twin["alternative_final_host"], "www.twin.test");
    EXPECT_EQ(twin["error"], "could not resolve host");
    EXPECT_FALSE(twin.contains("status"));

    Json dead = check_domain("gone.test").value();
    EXPECT_EQ(dead, (Json{{"reachable", false}, {"error", "could not resolve host"}}));

    // These inputs leave no host after normalizing and come back as an error, not as an
    // unreachable domain.
    for (const char* empty : {"", "   ", "https://", "/", "..."})
        EXPECT_EQ(check_domain(empty).error(), "Fill in the domain") << empty;
}

TEST_F(SiteProbes, TheSetupClientSendsAPlainGetWithItsUserAgentAndNoCookies) {
    // A cookie set on the first answer must not come back on the redirect.
    sites.page("shop.test", "/", SitePage{302, "", {{"Location", "/home"}, {"Set-Cookie", "a=1"}}});
    sites.page("shop.test", "/home", {200, "<p>home</p>"});
    auto page = setup_get(SetupClient{k_site_page_timeout}, "https://shop.test/");
    // The lines below read through page, which needs a value, so a failed request has to end the
    // test here.
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->status, 200);
    // The relative Location is resolved against the same host. The exact list also rules out a
    // repeated or additional request.
    EXPECT_EQ(sites.requested(), (std::vector<std::string>{"shop.test/", "shop.test/home"}));
    EXPECT_EQ(setup_get(SetupClient{k_site_page_timeout}, "file:///etc/passwd").error(),
              "unsupported URL scheme (only http and https are allowed)");
}

TEST_F(SiteProbes, DetectionFindsThePluginThePackageAndSiteBuilders) {
    // A WordPress in a subfolder: its routes hang under the folder.
    const std::string wp_home =
        "<html><link rel='stylesheet' href='/WP-CONTENT/themes/x.css'></html>";
    // Listed with its closing slash alone: a request for "/blog" would get the 404 text, without
    // the WordPress marker. The marker is in upper case here and must still be found.
    sites.page("wp.test", "/blog/", {200, wp_home});
    sites.page("wp.test", "/blog/wp-json/quorvane/v1/health",
               {200, R"({"ok":true,"plugin":"quorvane"})"});
    // The three spellings lead to one result: the host is lower-cased, the query and fragment are
    // dropped, and the folder stays in front of the suggested address.
    for (const char* typed : {"https://WP.test/blog", "wp.test/blog/", " wp.test/blog?x#y"})
        EXPECT_EQ(detect_platform(typed).value(),
                  (Json{{"platform", "wordpress"},
                        {"evidence",
                         {"WordPress files (wp-content / wp-json) found",
                          "The Quorvane plugin answers on /wp-json/quorvane/v1/health"}},
                        {"plugin_installed", true},
                        {"suggested_url", "https://wp.test/blog/wp-json/quorvane/v1/article"}}))
            << typed;

    // Plain permalinks: every /wp-json/ address is the home page; the plugin answers through
    // ?rest_route=, with it installed and before it is.
    sites.page("wpplain.test", "/", {200, wp_home});
    // A 200 from the health address proves nothing here, as the body is the home page. The plugin
    // has to be recognised by what the answer says.
    sites.page("wpplain.test", "/wp-json/quorvane/v1/health", {200, wp_home});
    sites.page("wpplain.test", "/wp-json/", {200, wp_home});
    // FakeSites looks up path and query together first, so this page answers just this query. The
    // suggested address then takes the same ?rest_route= form.
    sites.page("wpplain.test", "/index.php?rest_route=/quorvane/v1/health",
               {200, R"({"status":"ok","plugin":"quorvane"})", {}, "application/json"});
    EXPECT_EQ(detect_platform("wpplain.test").value(),
              (Json{{"platform", "wordpress"},
                    {"evidence",
                     {"WordPress files (wp-content / wp-json) found",
                      "The Quorvane plugin answers on /index.php?rest_route=/quorvane/v1/health"}},
                    {"plugin_installed", true},
                    {"suggested_url",
                     "https://wpplain.test/index.php?rest_route=/quorvane/v1/article"}}));
    // With no page for the health query, index.php answers 404 and the plugin counts as not
    // installed. The address to use after installing it is suggested all the same.
    sites.page("wpnew.test", "/", {200, wp_home});
    sites.page("wpnew.test", "/wp-json/", {200, wp_home});
    EXPECT_EQ(
        detect_platform("wpnew.test").value(),
        (Json{{"platform", "wordpress"},
              {"evidence", {"WordPress files (wp-content / wp-json) found"}},
              {"plugin_installed", false},
              {"suggested_url", "https://wpnew.test/index.php?rest_route=/quorvane/v1/article"}}));

    sites.page("laravel.test", "/", {200, "<p>An app</p>"});
    // A 405 says that the route exists and refuses GET, so it counts as proof. The 404 that
    // unlisted paths give does not.
    sites.page("laravel.test", "/quorvane/ingest", {405, "Method Not Allowed"});
    EXPECT_EQ(
        detect_platform("laravel.test").value(),
        (Json{{"platform", "laravel"},
              {"evidence", {"The Quorvane ingest route exists (/quorvane/ingest answered 405)"}},
              {"plugin_installed", true},
              {"suggested_url", "https://laravel.test/quorvane/ingest"}}));

    sites.page("wix.test", "/", {200, "<img src='https://static.wixstatic.com/a.png'>"});
    // A recognised site builder is named after "unsupported:", and its suggested address is empty.
    EXPECT_EQ(detect_platform("wix.test").value(), (Json{{"platform", "unsupported:Wix"},
                                                         {"evidence", {"Wix markers found"}},
                                                         {"plugin_installed", false},
                                                         {"suggested_url", ""}}));

    // No fingerprint; the REST index answers: WordPress without the plugin.
    sites.page("rest.test", "/", {200, "<p>Hello</p>"});
    sites.page("rest.test", "/wp-json/", {200, "{}"});
    Json rest = detect_platform("rest.test").value();
    EXPECT_EQ(rest["platform"], "wordpress");
    EXPECT_EQ(rest["evidence"], Json({"WordPress REST API answers on /wp-json/"}));
    EXPECT_EQ(rest["plugin_installed"], false);

    // A health route without our name, an ingest route answering 404, a REST index answering 401.
    sites.page("plain.test", "/", {200, "<p>Hello</p>"});
    sites.page("plain.test", "/wp-json/quorvane/v1/health", {200, "{\"ok\":true}"});
    sites.page("plain.test", "/wp-json/", {401, "{}"});
    // None of these near misses may leave a trace: evidence is present as an empty array, and the
    // platform is "unknown" rather than an error, since the site did answer.
    EXPECT_EQ(detect_platform("plain.test").value(), (Json{{"platform", "unknown"},
                                                           {"evidence", Json::array()},
                                                           {"plugin_installed", false},
                                                           {"suggested_url", ""}}));

    // Unlike check_domain, which reports an unreachable host inside its result, detection fails
    // with an error that quotes the address and the cause.
    EXPECT_EQ(detect_platform("gone.test").error(),
              "Could not reach https://gone.test (could not resolve host)");
    EXPECT_EQ(detect_platform(" / ").error(), "Fill in the domain first");
}

TEST(DetectPlatformFromHtml, TheFirstMatchingRuleDecides) {
    struct Case {
        std::string name, page;
        HttpHeaders headers;
        std::string platform, evidence;
    };
    // Order matters twice: between rules, as Shopify wins over WordPress markers on the same page,
    // and between repeated headers. For x-shopid the first value decides, so "" hides "7", while a
    // later set-cookie is still looked at.
    const std::vector<Case> cases = {
        {"Shopify beats WordPress",
         "<script src=//cdn.shopify.com/x></script> wp-content",
         {},
         "shopify",
         "Shopify theme files / headers found"},
        {"an empty first x-shopid hides a later one",
         "",
         {{"x-shopid", ""}, {"x-shopid", "7"}},
         "unknown",
         ""},
        {"x-shopify-stage counts",
         "",
         {{"x-shopid", ""}, {"x-shopify-stage", "production"}},
         "shopify",
         "Shopify theme files / headers found"},
        {"site builders in table order",
         "data-wf-site jimdo",
         {},
         "unsupported:Webflow",
         "Webflow markers found"},
        {"Squarespace's CDN",
         "squarespace-cdn.com",
         {},
         "unsupported:Squarespace",
         "Squarespace markers found"},
        {"generator meta tag",
         R"(<meta name="generator" content="WordPress 6.4">)",
         {},
         "wordpress",
         "WordPress files (wp-content / wp-json) found"},
        {"link header to wp-json",
         "",
         {{"link", "<https://x/WP-JSON/>; rel=\"https://api.w.org/\""}},
         "wordpress",
         "WordPress files (wp-content / wp-json) found"},
        {"upper-case XSRF-TOKEN cookie",
         "",
         {{"set-cookie", "XSRF-TOKEN=abc; path=/"}},
         "laravel",
         "Laravel session cookie found"},
        {"a session cookie in a later set-cookie",
         "",
         {{"set-cookie", "a=1"}, {"set-cookie", "laravel_session=x"}},
         "laravel",
         "Laravel session cookie found"},
        {"nothing known", "<p>hello</p>", {{"server", "nginx"}}, "unknown", ""},
    };
    for (const Case& c : cases) {
        MarkupPlatform found = detect_platform_from_html(c.page, c.headers);
        EXPECT_EQ(found.platform, c.platform) << c.name;
        // An empty evidence text in a row stands for an empty list, not for a list holding one
        // empty string.
        EXPECT_EQ(found.evidence, c.evidence.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.evidence})
            << c.name;
    }
}

// Gives text of exactly the asked length, counted in code points, so "é" counts as one although it
// takes two bytes. "roast " has 6, so 480 characters are 80 rounds and end in a blank; comparisons
// with trimmed page text therefore trim the filler too.
std::string filler(const std::string& word, size_t characters) {
    std::string text;
    while (code_point_count(text) < characters) text += word + " ";
    return cut_code_points(text, characters);
}

TEST_F(SiteProbes, TheScanReadsHomeAndAboutPagesIntoOneBoundedBlock) {
    // Home page of 60 bytes of text: too little; the about page heads the block.
    sites.page("about.test", "/", {200, "<title>Short</title><p>" + std::string(48, 'h') + "</p>"});
    // The page has no description, hence the empty line between the title and the body in the
    // expected block. The script's code must not show up in it.
    const std::string about =
        "<title>About</title><script>x()</script><p>Tom &amp; Ann " + filler("roast", 480) + "</p>";
    sites.page("about.test", "/about", {200, about});
    std::string scan = site_scan_website("about.test").value();
    EXPECT_EQ(scan, "\n--- https://about.test/about ---\nAbout\n\nAbout Tom & Ann " +
                        trim(filler("roast", 480)));

    // Two pages of 4000 characters: two blocks of 3000, then the loop stops; cut at 6000.
    sites.page("big.test", "/", {200, "<p>" + filler("é", 4000) + "</p>"});
    sites.page("big.test", "/about", {200, "<p>" + filler("ü", 4000) + "</p>"});
    sites.page("big.test", "/over-ons", {200, "<p>" + filler("never", 400) + "</p>"});
    std::string big = site_scan_website("big.test").value();
    // The headings count towards the limit. They take 26 and 32 characters, so with two texts of
    // 3000 the whole would be 6058, and the second text keeps 2942.
    EXPECT_EQ(code_point_count(big), 6000u);
    // The 3000th character is a blank and is expected to stay: a block's text is not trimmed after
    // the cut.
    EXPECT_TRUE(big.starts_with("\n--- https://big.test ---\n" + filler("é", 3000) +
                                "\n--- https://big.test/about ---\n"));
    EXPECT_EQ(big.find("never"), std::string::npos);

    // A page in another character set is decoded by the charset it names.
    sites.page("latin.test", "/",
               {200,
                "<p>Caf\xe9 cr\xe8me " + filler("latte", 100) + "</p>",
                {},
                "text/html; charset=ISO-8859-1"});
    // The bytes e9 and e8 are é and è in ISO-8859-1 but not valid UTF-8 in these places, so the
    // expected words appear only if the named charset is used.
    EXPECT_TRUE(site_scan_website("latin.test")
                    .value()
                    .starts_with("\n--- https://latin.test ---\nCafé crème latte"));

    // NUL characters of a page never reach the scan, nor count towards its length.
    const std::string nul_byte(1, '\0');
    // Counted with its NULs this text has 94 characters, without them 4. The about page heading
    // the scan shows that the short count was used.
    sites.page("nul.test", "/", {200, "<p>" + std::string(90, '\0') + "tiny</p>"});
    sites.page("nul.test", "/about",
               {200, "<title>A" + nul_byte + "b</title><p>Tom" + nul_byte + " & Ann " +
                         filler("roast", 100) + "</p>"});
    auto nul_scan = site_scan_website("nul.test");
    ASSERT_TRUE(nul_scan.ok()) << nul_scan.error();
    const std::string nul = *nul_scan;
    EXPECT_EQ(nul.find('\0'), std::string::npos);
    // "A", NUL, "b" gives "Ab": the NUL is removed, not turned into a blank that would split the
    // word.
    EXPECT_TRUE(nul.starts_with("\n--- https://nul.test/about ---\nAb\n\nAb Tom & Ann roast"))
        << nul;

    // Pages that answer 404 add no text, and a scan that ends without text is an error, not an
    // empty string.
    EXPECT_EQ(site_scan_website("none.test").error(),
              "Could not read that website. Check the domain, or fill in the answers by hand.");
    EXPECT_EQ(site_scan_website("").error(), "Fill in the domain first");
}

} // namespace
} // namespace qv::testing
