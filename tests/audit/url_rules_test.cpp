// How the audit compares, groups and classifies addresses.

#include "audit/url_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::testing {
namespace {

struct Pair {
    std::string input, expected;
};

TEST(UrlCompareForm, DropsFragmentTrackingAndTrailingSlashes) {
    const std::vector<Pair> cases = {
        {"https://Example.com/Blog/?utm_source=x#top", "https://example.com/Blog"},
        {"https://example.com/", "https://example.com"},
        {"https://example.com/a?b=1&gclid=2", "https://example.com/a?b=1"},
        {"https://example.com/a?fbclid=3&b=1", "https://example.com/a?b=1"},
        {"https://example.com/a#x", "https://example.com/a"},
        {"https://example.com/?utm_source=a&utm_medium=b", "https://example.com"},
        {"https://example.com/a?", "https://example.com/a"},
        {"https://example.com/a///", "https://example.com/a"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"HTTP://EXAMPLE.com/x/../y", "http://example.com/y"},
        // the tests on names are case-sensitive and look at the decoded name
        {"https://example.com/?UTM_source=a", "https://example.com/?UTM_source=a"},
        {"https://example.com/?utm%5Fsource=a&k=1", "https://example.com/?k=1"},
        {"https://example.com/?q=a%20b", "https://example.com/?q=a+b"},
        {"https://example.com/?flag&k=", "https://example.com/?flag=&k="},
        // a slash before a query survives
        {"https://example.com/a/?b=1", "https://example.com/a/?b=1"},
        // www. and the scheme stay
        {"https://www.example.com/a", "https://www.example.com/a"},
        // not an absolute address: unchanged, trailing slash included
        {"/blog/", "/blog/"},
        {"not a url", "not a url"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_compare_form(c.input), c.expected) << c.input;
}

TEST(SameNormalizedText, EqualOnlyWhenCompareFormsAre) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"https://example.com/a", "https://example.com/a//", true},
        {"https://example.com/a#top", "https://example.com/a", true},
        {"https://example.com/a?utm_x=1&gclid=2&fbclid=3", "https://example.com/a", true},
        {"HTTPS://EXAMPLE.COM/a", "https://example.com/a", true},
        {"https://example.com/?a=1&b=2", "https://example.com/?b=2&a=1", false},
        {"https://example.com/?UTM_x=1", "https://example.com/", false},
        {"http://example.com/a", "https://example.com/a", false},
        {"blog", "blog/", false},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_normalized_text(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(UrlHost, LowerCaseWithoutLeadingWww) {
    const std::vector<Pair> cases = {
        {"https://WWW.Example.com:8080/x", "example.com"},
        {"https://www.www.example.com/", "example.com"},
        {"https://shop.example.com/", "shop.example.com"},
        {"https://wwwexample.com/", "wwwexample.com"},
        {"http://[::1]:8080/", "[::1]"},
        {"http://127.0.0.1/", "127.0.0.1"},
        {"mailto:someone@example.com", ""},
        {"/relative/path", ""},
        {"no address", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_host(c.input), c.expected) << c.input;
}

TEST(UrlPath, AsTheParserWritesIt) {
    const std::vector<Pair> cases = {
        {"https://example.com", "/"},
        {"https://example.com/caf%C3%A9/?x=1", "/caf%C3%A9/"},
        {"https://example.com/café", "/caf%C3%A9"},
        {"https://example.com/a/../b#c", "/b"},
        {"no address", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_path(c.input), c.expected) << c.input;
}

TEST(ClassifyUrl, FirstMatchingRuleWins) {
    const std::vector<Pair> cases = {
        {"https://example.com/2020/05/post/attachment/photo/", "attachment"},
        {"https://example.com/?attachment_id=12", "attachment"},
        {"https://example.com/tag/seo/page/2/", "tag"},
        {"https://example.com/author/ann/", "author"},
        {"https://example.com/Category/News/", "category"},
        {"https://example.com/categorie/nieuws/", "category"},
        {"https://example.com/blog/page/3", "paged"},
        {"https://example.com/blog/page/3/", "paged"},
        {"https://example.com/blog/page/3?x=1", "content"},
        {"https://example.com/blog/page/", "content"},
        {"https://example.com/blog/page/3//", "content"},
        {"https://example.com/blog/page/x3", "content"},
        {"https://example.com/blog/apage/3", "content"},
        {"https://example.com/BLOG/PAGE/12", "paged"},
        {"https://example.com/blog/page/\u0663", "paged"},   // ARABIC-INDIC DIGIT THREE
        {"https://example.com/blog/page/\u06634/", "paged"}, // and an ASCII digit after it
        {"https://example.com/blog/pag\u00e9/4", "content"},
        {"https://example.com/?s=coffee", "utility"},
        {"https://example.com/feedback/", "utility"},
        {"https://example.com/wp-json/wp/v2/posts", "utility"},
        {"https://example.com/?p=1&s=x", "content"},
        {"https://example.com/blog/coffee-beans/", "content"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_url(c.input), c.expected) << c.input;
}

} // namespace
} // namespace qv::testing
