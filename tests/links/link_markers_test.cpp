// The text operations on article HTML that the internal links pass is built from.

#include "links/link_markers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::testing {
namespace {

TEST(LinkMarkers, APhraseIsLinkedOnlyOnWordBoundariesWithTextAfterIt) {
    struct Case {
        std::string paragraph, phrase;
        std::optional<std::string> linked;
    };
    const std::vector<Case> cases = {
        {"Good food for puppies keeps them healthy.", "food for puppies",
         "Good [INTERNAL_LINK: food for puppies | puppy food] keeps them healthy."},
        {"We sell FOOD FOR PUPPIES daily", "food for puppies",
         "We sell [INTERNAL_LINK: FOOD FOR PUPPIES | puppy food] daily"},
        {"The best meal is food for puppies.", "food for puppies", std::nullopt},
        {"The best meal is food for puppies. Ask us", "  food for puppies ",
         "The best meal is [INTERNAL_LINK: food for puppies | puppy food]. Ask us"},
        {"categories of cats", "cat", std::nullopt},
        {"my cat, sleeps well", "cat", "my [INTERNAL_LINK: cat | puppy food], sleeps well"},
        {"best <strong>dog food</strong> for you", "dog food",
         "best <strong>[INTERNAL_LINK: dog food | puppy food]</strong> for you"},
        {"best dog <em>food</em> here", "dog food", std::nullopt},
        {"<a title=\"dog food\">x</a> nothing else here", "dog food", std::nullopt},
        {"one two three four five six seven words and more", "one two three four five six seven",
         std::nullopt},
        {"one two three four five six and more", "one two three four five six",
         "[INTERNAL_LINK: one two three four five six | puppy food] and more"},
        {"a | b and more", "a | b", std::nullopt},
        {"some text here", "   ", std::nullopt},
        {"", "food", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(insert_link_marker(c.paragraph, c.phrase, "puppy food"), c.linked)
            << c.paragraph << " / " << c.phrase;
}

TEST(LinkMarkers, TheFaqHeadingEndsTheLinkableBody) {
    const std::string html =
        "<p>one para text</p><P class=\"x\">two</P><pre>no</pre>"
        "<p>has [INTERNAL_LINK: a | b] already</p><p>has <A href=\"/x\">l</A></p>"
        "<h3 class=\"faq\">Frequently Asked Questions</h3><p>answer</p>";
    const size_t faq = html.find("<h3");
    EXPECT_EQ(find_faq_heading(html), faq);
    const std::vector<ByteSpan> spans = linkable_paragraphs(html);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(html.substr(spans[0].begin, spans[0].end - spans[0].begin), "one para text");
    EXPECT_EQ(html.substr(spans[1].begin, spans[1].end - spans[1].begin), "two");

    EXPECT_EQ(find_faq_heading("<h2>Our <em>FAQ</em></h2>"), 25u);
    EXPECT_EQ(find_faq_heading("<p>x</p><h2>Veelgestelde vragen</h2>"), 8u);
    EXPECT_EQ(find_faq_heading("<p>x</p><H4>HÄUFIG gestellte Fragen</H4>"), 8u);
}

TEST(LinkMarkers, MarkersAreTakenOutOfTheFaqOnly) {
    const std::string html = "<p>Use [INTERNAL_LINK: dog food | dog food] daily.</p>"
                             "<h2>Veelgestelde vragen</h2><p>Try [INTERNAL_LINK:cat bowls|cat "
                             "bowls] now.</p>";
    EXPECT_EQ(strip_faq_link_markers(html),
              "<p>Use [INTERNAL_LINK: dog food | dog food] daily.</p>"
              "<h2>Veelgestelde vragen</h2><p>Try cat bowls now.</p>");
    EXPECT_EQ(remove_link_markers("a [INTERNAL_LINK:  x y  |  ] b"), "a x y b");
    EXPECT_EQ(remove_link_markers("no markers [INTERNAL_LINK: broken"),
              "no markers [INTERNAL_LINK: broken");
    EXPECT_EQ(count_link_markers(html), 2u);
    EXPECT_EQ(link_marker("a", "b"), "[INTERNAL_LINK: a | b]");
}

TEST(LinkMarkers, ExistingLinksCountTheSitesLinksAndTheBodysMarkerTopics) {
    const std::string body = "<p>[INTERNAL_LINK: a | Dog Food] [INTERNAL_LINK: b | dog food] "
                             "[INTERNAL_LINK: c | cat food] [INTERNAL_LINK: d | dog food]</p>";
    const std::string links =
        "<a href=\"HTTPS://WWW.Shop.Example/x\">1</a><a class=\"k\" href='/about'>2</a>"
        "<a href=\"/\">3</a><a href=\"#top\">no</a><a href=\"//other.example/x\">no</a>"
        "<a href=\"https://other.example/\">no</a><a\nhref = \"shop.example?q=1\">4</a>";
    const std::string faq = "<h2>FAQ</h2><p>[INTERNAL_LINK: e | faq topic]</p>";
    ExistingLinks found = scan_existing_links(body + links + faq, "https://www.shop.example/");
    EXPECT_EQ(found.marker_topics, (std::vector<std::string>{"dog food", "cat food", "dog food"}));
    EXPECT_EQ(found.internal_links, 4u);
    EXPECT_EQ(scan_existing_links(links, "").internal_links, 2u);
    // The prefixes are compared before lower-casing: a domain in capitals keeps them.
    EXPECT_EQ(scan_existing_links(links, "HTTPS://shop.example").internal_links, 2u);
}

TEST(LinkMarkers, AKeywordPlacesOneMarkerInTheFirstParagraphThatTakesIt) {
    const std::string html = "<p>Nothing here to see at all.</p><p>Good coffee grinders are "
                             "cheap now.</p><p>Burr mills are fine too.</p>";
    const std::vector<std::string> secondary = {"burr mills", "coffee grinders"};
    EXPECT_EQ(place_link_by_phrase(html, "espresso grinder", secondary),
              "<p>Nothing here to see at all.</p><p>Good [INTERNAL_LINK: coffee grinders | "
              "espresso grinder] are cheap now.</p><p>Burr mills are fine too.</p>");
    EXPECT_EQ(place_link_by_phrase(html, "tea kettle", {}), std::nullopt);
}

TEST(LinkMarkers, TheSiteDomainIsATextMember) {
    const Json row{{"domain", "a.example"}};
    const Json null_domain{{"domain", nullptr}};
    EXPECT_EQ(site_domain_field(&row), "a.example");
    EXPECT_EQ(site_domain_field(&null_domain), std::nullopt);
    EXPECT_EQ(site_domain_field(nullptr), std::nullopt);
}

} // namespace
} // namespace qv::testing
