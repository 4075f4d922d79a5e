// Site sources and the owner's pages: the page collector against a local fake website, and the
// scan that turns the owner's websites into proposed building blocks.

#include <gtest/gtest.h>

#include "library/site_sources.h"
#include "library_fixture.h"

namespace qv {
namespace {

std::string page(const std::string& words) {
    return "<html><head><title>T</title></head><body><p>" + words +
           " and enough further words to make a real page of text that a visitor reads, with "
           "more than a hundred and twenty characters in it.</p></body></html>";
}

TEST(OwnerPages, SocialHostsScoresLinksAndLoginWalls) {
    for (const char* host : {"linkedin.com", "www.linkedin.com", "nl.linkedin.com", "x.com",
                             "m.facebook.com", "twitter.com"})
        EXPECT_TRUE(is_social_network_host(host)) << host;
    // A host that merely ends in the same letters is somebody else's site.
    for (const char* host : {"box.com", "fix.com", "notlinkedin.com", "linkedin.com.example"})
        EXPECT_FALSE(is_social_network_host(host)) << host;

    EXPECT_EQ(classify_owner_page("https://a.nl/over-ons", "team", {}), 8);
    EXPECT_EQ(classify_owner_page("https://a.nl/dakgoten", "", {"dakgoten"}), 5);
    EXPECT_EQ(classify_owner_page("https://a.nl/x", "", {}), 0);

    const std::string html =
        R"(<a href="/diensten/">Diensten</a> <a href='contact.html#form'>Contact <b>us</b></a>
           <a href="//other.nl/x">x</a> <a href="#top">top</a> <a href="mailto:a@b.nl">m</a>
           <a href="https://www.a.nl/Logo.PNG">logo</a> <a href="/checkout">c</a>
           <a href="https://www.a.nl/team">Team</a> <a href="/diensten">again</a>)";
    const auto links = extract_site_links(html, "https://a.nl", "a.nl");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].url, "https://a.nl/diensten");
    EXPECT_EQ(links[1].url, "https://a.nl/contact.html");
    EXPECT_EQ(links[1].text, "Contact  us");
    EXPECT_EQ(links[2].url, "https://www.a.nl/team");

    EXPECT_TRUE(looks_like_auth_wall(std::string(399, 'a')));
    const std::string long_text(500, 'a');
    EXPECT_TRUE(looks_like_auth_wall(long_text + " Sign In ... JOIN NOW"));
    EXPECT_FALSE(looks_like_auth_wall(long_text + " sign in"));
}

class OwnerSite : public testing::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const std::string home =
            "<html><body><p>" + std::string(200, 'h') + "</p>" + R"(<a href="/random">Random</a>
            <a href="/prices">Prices</a> <a href="/over-ons">Over ons</a>
            <a href="/team">Our team</a> <a href="/about">About</a> <a href="/blog/post">Blog</a>
            </body></html>)";
        site_fake.on("GET", "/", FakeAnswer{200, {}, home, {}});
        for (const char* path :
             {"/random", "/prices", "/over-ons", "/team", "/about", "/blog/post", "/from-sitemap"})
            site_fake.on("GET", path, FakeAnswer{200, {}, page(std::string("page ") + path), {}});
        const std::string sitemap =
            "<urlset><url><loc>" + site_fake.base_url() + "/from-sitemap/</loc></url><url><loc>" +
            elsewhere.base_url() +
            "/foreign</loc></url><url><loc>ftp://127.0.0.1/file</loc></url></urlset>";
        site_fake.on("GET", "/sitemap.xml", FakeAnswer{200, {}, sitemap, {}});
    }
    std::vector<std::string> fetched() {
        std::vector<std::string> out;
        for (const auto& r : site_fake.requests())
            if (r.path != "/" && r.path != "/sitemap.xml") out.push_back(r.path);
        return out;
    }
    FakeServer site_fake;
    FakeServer elsewhere{"127.0.0.2"};
};

TEST_F(OwnerSite, PagesInPriorityOrderWithinTheBudget) {
    auto read = collect_site_pages(site_fake.base_url(), {{}, 3, false, true});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->pages, 4u);
    EXPECT_EQ(fetched(), (std::vector<std::string>{"/over-ons", "/team", "/prices"}));
    EXPECT_TRUE(read->text.starts_with("--- " + site_fake.base_url() + " ---\n"));
    EXPECT_NE(read->text.find("\n\n--- " + site_fake.base_url() + "/team ---\nT"),
              std::string::npos);
    EXPECT_NE(read->text.find("page /team"), std::string::npos);

    // Sitemap entries are read only on the site's own host and over http(s).
    auto whole = collect_site_pages(site_fake.base_url(), {{}, 15, true, true});
    ASSERT_TRUE(whole.has_value());
    EXPECT_NE(whole->text.find("page /from-sitemap"), std::string::npos);
    EXPECT_EQ(whole->text.find("page /blog/post"), std::string::npos);
    EXPECT_TRUE(elsewhere.requests().empty());

    EXPECT_FALSE(collect_site_pages("http://127.0.0.1:9", {{}, 3, false, false}).has_value());
}

TEST_F(OwnerSite, OversizedPageIsSkipped) {
    FakeServer small;
    small.on(
        "GET", "/",
        FakeAnswer{
            200, {}, R"(<p>home</p><a href="/huge">about</a><a href="/about">About us</a>)", {}});
    small.on("GET", "/about", FakeAnswer{200, {}, page("page /about"), {}});
    // A page past the cap is skipped, not read into memory whole.
    small.stream(
        "GET", "/huge",
        StreamedAnswer{200, {{"Content-Type", "text/html"}}, k_max_page_bytes + 1024, [](size_t) {
                           return std::string(65536, 'x');
                       }});
    auto read = collect_site_pages(small.base_url(), {{}, 5, false, false});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->pages, 2u);
    EXPECT_NE(read->text.find("page /about"), std::string::npos);
    EXPECT_EQ(read->text.find("xxxx"), std::string::npos);
}

TEST_F(OwnerSite, SourcesAreCheckedAndKeptOnce) {
    EXPECT_EQ(error("add_site_source", {{"siteId", site}, {"url", "bakery"}}),
              "That does not look like a web address");
    EXPECT_EQ(
        error("add_site_source", {{"siteId", site}, {"url", "https://nl.linkedin.com/in/me"}}),
        "LinkedIn and other social networks cannot be read without logging in. Save the "
        "profile as PDF and drop it in the upload box instead.");
    EXPECT_EQ(value("add_site_source", {{"siteId", site}, {"url", " https://shop.example// "}}),
              nullptr);
    EXPECT_EQ(value("add_site_source", {{"siteId", site}, {"url", "https://shop.example"}}),
              nullptr);
    const Json listed = value("list_site_sources", {{"siteId", site}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["url"], "https://shop.example");
    EXPECT_EQ(value("delete_site_source", {{"id", listed[0]["id"]}}), nullptr);
    EXPECT_EQ(value("list_site_sources", {{"siteId", site}}), Json::array());
}

TEST_F(OwnerSite, ScanProposesNewBlocksAndNamesTheUnreadableSource) {
    set("anthropic_api_key", "sk-ant-test");
    set("anthropic_base_url", fake.base_url());
    const Json proposal = {
        {"blocks",
         {{{"type", "tip"},
           {"title", "Rice"},
           {"text", "Rinse the burrs with dry rice every month for clean grounds."}},
          {{"type", "fact"},
           {"title", "Prices"},
           {"text", "Hand grinders cost 85 euro in our Utrecht shop."}}}}};
    fake.on("POST", "/v1/messages",
            FakeAnswer{200,
                       {},
                       Json{{"content", {{{"type", "text"}, {"text", proposal.dump()}}}}}.dump(),
                       {}});
    // A saved block that holds 70 % or more of the tip's words.
    value("add_experience_block",
          {{"siteId", site},
           {"topicId", nullptr},
           {"blockType", "tip"},
           {"name", "Rice"},
           {"text", "Every month we rinse burrs with dry rice: clean grounds."}});
    sql("UPDATE sites SET domain='' WHERE id=?1", {site});
    sql("INSERT INTO site_sources (site_id, url) VALUES (?1, ?2), (?1, 'http://127.0.0.1:9')",
        {site, site_fake.base_url()});

    const Json answer =
        value("experience_from_website",
              {{"siteId", site}, {"topicId", nullptr}, {"instructions", "  "}, {"skipBlog", true}});
    ASSERT_EQ(answer["blocks"].size(), 1u);
    EXPECT_EQ(answer["blocks"][0]["type"], "fact");
    EXPECT_EQ(answer["skipped"], Json::array({"http://127.0.0.1:9"}));
    EXPECT_EQ(answer["pages"], 6); // the start page and five further pages (the blog left out)

    // The model read the pages in priority order.
    std::string document;
    for (const auto& r : fake.requests())
        if (r.path == "/v1/messages") document = Json::parse(r.body)["messages"][0]["content"];
    const size_t over_ons = document.find("page /over-ons"), team = document.find("page /team"),
                 random = document.find("page /random");
    ASSERT_NE(random, std::string::npos);
    EXPECT_LT(over_ons, team);
    EXPECT_LT(team, random);
    EXPECT_EQ(document.find("EXTRA INSTRUCTIONS"), std::string::npos);

    sql("DELETE FROM site_sources");
    EXPECT_EQ(error("experience_from_website", {{"siteId", site}, {"topicId", nullptr}}),
              "This website has no domain yet. Fill in the domain in the site settings first.");
}

} // namespace
} // namespace qv
