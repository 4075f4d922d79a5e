// Where the framework package says a post lives: the host its addresses are built from, and what
// a fake site answers at a post's address after a publication.

#include "publish/post_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "publish/site_rules.h"

namespace qv::testing {
namespace {

// Only the webhook address and the domain vary between these tests, so the site is built from a
// row holding just those two fields.
Site site_of(const std::string& webhook, const std::string& domain) {
    return Site::from_row(Json{{"webhook_url", webhook}, {"domain", domain}});
}

// The whole host has to match, port included: blog.shop.example and shop.example:8443 both fail
// against shop.example. The scheme, letter case and a trailing dot make no difference.
TEST(PostAddress, AnAddressIsOnTheSiteByTheHostOfItsWebhookOrItsDomain) {
    const Site shop = site_of("https://shop.example/quorvane/ingest", "www.shop.example");
    const Site internal = site_of("http://10.0.0.5:8080/quorvane/ingest", "shop.example");
    struct Case {
        const Site* site;
        std::string address;
        bool on_site;
    };
    const std::vector<Case> cases = {
        {&shop, "https://shop.example/blog/a", true},
        {&shop, "http://shop.example/blog/a", true}, // a site moved to https keeps its host
        {&shop, "https://www.shop.example", true},
        {&shop, "https://SHOP.example./", true},
        {&shop, "http://localhost", false},
        {&shop, "http://127.0.0.1/blog/a", false},
        {&shop, "https://blog.shop.example/a", false},
        {&shop, "https://shop.example:8443/a", false},
        {&shop, "not an address", false},
        {&shop, "", false},
        // Reached inside its network, the site's public domain is its own too.
        {&internal, "https://shop.example/blog/a", true},
        {&internal, "http://10.0.0.5:8080/blog/a", true},
        {&internal, "http://10.0.0.5/blog/a", false},
        {&internal, "http://localhost/blog/a", false},
    };
    // The address is printed on a failure because the two compared values are only true or false.
    for (const Case& c : cases) EXPECT_EQ(on_site_host(*c.site, c.address), c.on_site) << c.address;
}

TEST(PostAddress, AnIngestAnswerOnAnotherHostGivesItsNote) {
    const Site shop = site_of("https://shop.example/quorvane/ingest", "shop.example");
    // Both notes below end with this text. As a std::string it can be joined to a string literal
    // with +.
    const std::string cached(k_cached_configuration_note);
    EXPECT_EQ(foreign_address_note(shop, Json{{"app_url", "https://shop.example"},
                                              {"permalink", "https://shop.example/blog/a"}}),
              std::nullopt);
    // A package that names no APP_URL is judged by the post's address alone.
    EXPECT_EQ(foreign_address_note(shop, Json{{"permalink", "https://shop.example/blog/a"}}),
              std::nullopt);
    // Both fields are on a foreign host here, and the one note returned is about APP_URL, so
    // app_url is judged before the permalink.
    EXPECT_EQ(foreign_address_note(shop, Json{{"app_url", "http://localhost"},
                                              {"permalink", "http://localhost/blog/a"}}),
              "The post is stored, but the website builds its pictures, links and canonical "
              "address from APP_URL, which holds http://localhost, not this site's host "
              "(shop.example). Set APP_URL in the application's .env to the site's public address "
              "(https://shop.example), then publish again." +
                  cached);
    // With app_url on the site, the permalink is at fault and the note names the other setting.
    // old-shop.example ends in shop.example, so comparing only the end of the host would let it
    // pass.
    EXPECT_EQ(foreign_address_note(shop, Json{{"app_url", "https://shop.example"},
                                              {"permalink", "https://old-shop.example/blog/a"}}),
              "The post is stored, but the website gave it the address "
              "https://old-shop.example/blog/a, which is not on this site's host (shop.example). "
              "Set QUORVANE_PERMALINK in the application's .env to an address on the site, then "
              "publish again." +
                  cached);
    EXPECT_EQ(foreign_app_url_refusal(shop, Json{{"app_url", "https://www.shop.example/"}}),
              std::nullopt);
    EXPECT_EQ(foreign_app_url_refusal(shop, Json::object()), std::nullopt);
    // Only the presence of a refusal is checked here, not its wording.
    EXPECT_NE(foreign_app_url_refusal(shop, Json{{"app_url", "http://localhost"}}), std::nullopt);
}

// The page at the address is judged by its status and by whether it contains the title; nullopt
// means there is nothing to say.
TEST(PostAddress, APostTheSiteDoesNotShowIsSaid) {
    FakeServer site;
    // The apostrophe, quotes and ampersand are characters a template may escape, so the title must
    // be found both as typed and as HTML entities.
    const std::string title = "Tom's \"best\" shoes & socks";
    site.on("GET", "/blog/plain", FakeAnswer{200, {}, "<h1>" + title + "</h1>", {}});
    site.on("GET", "/blog/escaped",
            FakeAnswer{200, {}, "<h1>Tom&#039;s &quot;best&quot; shoes &amp; socks</h1>", {}});
    // The redirect is followed and the page it ends on is judged, so an old address that leads to
    // the post gets no note.
    site.on("GET", "/blog/old",
            FakeAnswer{301, {{"Location", site.base_url() + "/blog/plain"}}, "", {}});
    site.on("GET", "/blog/home", FakeAnswer{200, {}, "<h1>Welcome to our shop</h1>", {}});
    // This redirect ends on a 200 page without the title. The note still names /blog/login, the
    // address asked for, not /blog/home where it ended.
    site.on("GET", "/blog/login",
            FakeAnswer{302, {{"Location", site.base_url() + "/blog/home"}}, "", {}});
    const std::string base = site.base_url();
    // The three failing rows share this ending; only the address and the reason before it differ.
    const std::string route_tail =
        ": the application shows nothing there yet. Add a route for the posts to its "
        "routes/web.php (the one to copy is below, and in the package README), then open the "
        "address again.";
    struct Case {
        std::string path;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases = {
        {"/blog/plain", std::nullopt},
        {"/blog/escaped", std::nullopt},
        {"/blog/old", std::nullopt},
        {"/blog/missing", "The post is stored on the website, but its address " + base +
                              "/blog/missing answered 404 Not Found" + route_tail},
        {"/blog/home", "The post is stored on the website, but its address " + base +
                           "/blog/home answers with a page without the post" + route_tail},
        {"/blog/login", "The post is stored on the website, but its address " + base +
                            "/blog/login answers with a page without the post" + route_tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unshown_post_note(base + c.path, title), c.note) << c.path;
    // A site that cannot be reached now says so on its next request, not here.
    std::string gone;
    {
        // The server is destroyed at the end of this block, so its address is copied out first and
        // stays well formed with nothing answering there.
        FakeServer closed;
        gone = closed.base_url();
    }
    // No note therefore does not prove that the post is shown: a failed connection gives nullopt
    // as well.
    EXPECT_EQ(unshown_post_note(gone + "/blog/plain", title), std::nullopt);
}

} // namespace
} // namespace qv::testing
