/*
 * Checks the small helpers behind prompt building: filling placeholders, turning a JSON value into
 * text, swapping a model, taking a URL apart, picking a search country and writing article text
 * back. Each test calls one helper directly with literal input, so the tests share no state and
 * can run in any order. The table tests loop over rows and put the row's input in the trace, which
 * tells a failing row from its neighbours.
 */
#include "refine/prompt_helpers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FillAtPlaceholders, EdgeTable) {
    struct Case {
        const char* tmpl;
        PlaceholderTable table;
        const char* expected;
    };
    // Unknown keys stay as written, and their closing marker can open the next key: in "@@A@@B@@"
    // with only B known, A is passed over and "@@B@@" is then filled, giving "@@Ax". Filled-in
    // text is not scanned again, so a value of "@@B@@" survives although B is in the table. With a
    // duplicate key the first entry wins.
    const Case cases[] = {
        {"Write in @@LANG@@.", {{"LANG", "Dutch"}}, "Write in Dutch."},
        {"Write in @@LANG@@.", {{"TITLE", "x"}}, "Write in @@LANG@@."},
        {"@@A@@B@@", {{"B", "x"}}, "@@Ax"},
        {"no markers", {{"A", "x"}}, "no markers"},
        {"ends with @@", {{"A", "x"}}, "ends with @@"},
        {"@@A@@ @@A@@", {{"A", "@@B@@"}, {"B", "no"}}, "@@B@@ @@B@@"},
        {"@@A@@", {{"A", "first"}, {"A", "second"}}, "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        EXPECT_EQ(fill_at_placeholders(c.tmpl, c.table), c.expected);
    }
}

TEST(JsonTextOrUndefined, Forms) {
    EXPECT_EQ(json_text_or_undefined(Json(nullptr)), "null");
    EXPECT_EQ(json_text_or_undefined(Json(true)), "true");
    EXPECT_EQ(json_text_or_undefined(Json(42)), "42");
    // A float keeps its decimal part, so 3.0 must not collapse to "3". Strings come out bare,
    // without the quotes and escapes a JSON dump would add.
    EXPECT_EQ(json_text_or_undefined(Json(3.0)), "3.0");
    EXPECT_EQ(json_text_or_undefined(Json("say \"hi\"")), "say \"hi\"");
    EXPECT_EQ(json_text_or_undefined(Json::array({1})), "undefined");
    EXPECT_EQ(json_text_or_undefined(Json::object()), "undefined");
}

TEST(ConfigWithOpenaiModel, OnlyOpenaiSwapsModel) {
    ProviderConfig anthropic{"anthropic", "k", "claude-x", std::nullopt};
    EXPECT_EQ(config_with_openai_model(anthropic, "gpt-4o-mini").model, "claude-x");
    ProviderConfig openai{"openai", "k", "gpt-5", std::string("http://b")};
    ProviderConfig swapped = config_with_openai_model(openai, "gpt-4o-mini");
    EXPECT_EQ(swapped.model, "gpt-4o-mini");
    EXPECT_EQ(swapped.base_url, openai.base_url);
    // No replacement model means the configured one stays, even for the openai provider.
    EXPECT_EQ(config_with_openai_model(openai, std::nullopt).model, "gpt-5");
}

TEST(HostOfUrl, EdgeTable) {
    struct Case {
        const char* url;
        bool parsed;
        // These defaults let the rows that must not parse stop after the flag; the loop skips
        // their fields.
        const char* scheme = "";
        const char* authority = "";
        const char* host = "";
        const char* path = "";
        const char* query = "";
    };
    // The first row shows the normalising: outer spaces, user info and fragment go, scheme and
    // host turn lower case, the port stays in authority but not in host, and the path keeps its
    // case. A missing path becomes "/". In "/c#d?e" the fragment starts first, so the "?e" is part
    // of it and the query is empty.
    const Case cases[] = {
        {"  HTTPS://User:Pw@WWW.Example.COM:8443/Some/Path?q=1#frag ", true, "https",
         "www.example.com:8443", "www.example.com", "/Some/Path", "?q=1"},
        {"http://example.com", true, "http", "example.com", "example.com", "/", ""},
        {"http://example.com?x=1", true, "http", "example.com", "example.com", "/", "?x=1"},
        {"http://", true, "http", "", "", "/", ""},
        {"https://a.b/c#d?e", true, "https", "a.b", "a.b", "/c", ""},
        {"ftp://example.com/file", false},
        {"example.com/page", false},
        {"mailto:someone@example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = host_of_url(c.url);
        ASSERT_EQ(got.has_value(), c.parsed);
        if (!got) continue;
        EXPECT_EQ(got->scheme, c.scheme);
        EXPECT_EQ(got->authority, c.authority);
        EXPECT_EQ(got->host, c.host);
        EXPECT_EQ(got->path, c.path);
        EXPECT_EQ(got->query, c.query);
    }
}

TEST(PathSegmentCount, CountsNonEmptySegments) {
    EXPECT_EQ(path_segment_count("https://a.nl"), 0u);
    EXPECT_EQ(path_segment_count("https://a.nl/"), 0u);
    EXPECT_EQ(path_segment_count("https://a.nl/a/b"), 2u);
    // The double slash and the trailing slash make empty segments, which don't count, and the
    // slashes in the query are not path: a and b give 2.
    EXPECT_EQ(path_segment_count("https://a.nl/a//b/?x=/y/z"), 2u);
    EXPECT_EQ(path_segment_count("ftp://a.nl/a/b"), 0u);
}

TEST(SearchCountry, EdgeTable) {
    struct Case {
        const char* language;
        const char* country;
        const char* expected;
    };
    // A country that is not blank wins, trimmed and in lower case. Otherwise the language decides
    // by exact match, so "NL" and "pt-BR" both end at "us" while "nl" gives "nl" and "pt" gives
    // "br".
    const Case cases[] = {
        {"en", "  NL ", "nl"}, {"pt", "", "br"}, {"en", "", "us"}, {"nl", " ", "nl"},
        {"de", "", "de"},      {"it", "", "it"}, {"NL", "", "us"}, {"pt-BR", "", "us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "/" + c.country);
        EXPECT_EQ(search_country(c.language, c.country), c.expected);
    }
}

TEST(SetArticleContent, NeverAddsArticleContent) {
    Json plain = {{"content", 5}};
    set_article_content(plain, "x");
    EXPECT_EQ(plain, (Json{{"content", "x"}}));
    // The second key is written only because it already exists; empty text overwrites both just as
    // other text does.
    Json both = {{"content", "a"}, {"article_content", "a"}};
    set_article_content(both, "");
    EXPECT_EQ(both, (Json{{"content", ""}, {"article_content", ""}}));
    Json not_object = Json::array({1});
    set_article_content(not_object, "x");
    EXPECT_EQ(not_object, Json::array({1}));
}

} // namespace
} // namespace qv
