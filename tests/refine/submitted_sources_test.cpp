/*
 * Checks how sources submitted along with a rewrite are linked into its text. For each source the
 * code looks for its name, or a shorter form of it, as a whole word in the visible text and wraps
 * it in a link; what cannot be placed is returned as unlinked. Sources are handled in order, and a
 * link made for one affects where the next can go. The last test covers the schema of the tool
 * through which the sources arrive.
 */
#include "refine/submitted_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The exact anchor markup expected around a matched phrase. The URL has to be passed already
// escaped; the text is the phrase as it stands in the article, not the submitted name.
std::string source_link(const std::string& url, const std::string& text) {
    return "<a href=\"" + url + "\" target=\"_blank\" rel=\"noopener nofollow\">" + text + "</a>";
}

// Builds a complete source; the claim has a default because most rows do not look at it.
Json source(const char* name, const char* url, const char* claim = "c") {
    return Json{{"name", name}, {"url", url}, {"claim", claim}};
}

TEST(AnchorSubmittedSources, CandidatesAndSkips) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<Json> sources;
        std::string expected;
        // The two counts need not add up to the number of sources: one whose URL is already in the
        // text, or which lacks a name or URL, is in neither.
        size_t inserted;
        size_t unlinked;
    };
    // The full name is not the only phrase tried: for "RIVM 2024" the host label "rivm" finds the
    // shorter form in the text. Labels of two letters are not used, or "en" from
    // "en.wikipedia.org" would link an ordinary Dutch word. The search stops at the first match,
    // and if that is inside a link the source stays unlinked even when a plain match follows. A
    // name ending in ")" fails here because the word boundary behind it needs a word character,
    // and a space follows.
    const Case cases[] = {
        {"name as whole word, case kept",
         "<p>Volgens het rivm 2024 rapport</p>",
         {source("RIVM 2024", "https://www.rivm.nl/x")},
         "<p>Volgens het " + source_link("https://www.rivm.nl/x", "rivm 2024") + " rapport</p>",
         1,
         0},
        {"host label when only the short form stands",
         "<p>Het RIVM meldt</p>",
         {source("RIVM 2024", "https://www.rivm.nl/x")},
         "<p>Het " + source_link("https://www.rivm.nl/x", "RIVM") + " meldt</p>",
         1,
         0},
        {"first part before a separator",
         "<p>De ACM waarschuwt</p>",
         {source("ACM - Autoriteit Consument en Markt", "https://www.acm.nl/a")},
         "<p>De " + source_link("https://www.acm.nl/a", "ACM") + " waarschuwt</p>",
         1,
         0},
        {"URL already present is skipped without trace",
         "<p><a href=\"https://cbs.nl/a\">CBS</a> en CBS</p>",
         {source("CBS", "https://cbs.nl/a")},
         "<p><a href=\"https://cbs.nl/a\">CBS</a> en CBS</p>",
         0,
         0},
        {"missing name or url is ignored",
         "<p>CBS</p>",
         {Json{{"url", "https://cbs.nl/a"}}, Json{{"name", "CBS"}}},
         "<p>CBS</p>",
         0,
         0},
        {"only inside a link: listed as unlinked",
         "<p><a href=\"/x\">TNO</a> zegt</p>",
         {source("TNO", "https://tno.nl/a")},
         "<p><a href=\"/x\">TNO</a> zegt</p>",
         0,
         1},
        {"first match inside a link wins over a later plain one",
         "<p><a href=\"/x\">TNO</a> en TNO</p>",
         {source("TNO", "https://tno.nl/a")},
         "<p><a href=\"/x\">TNO</a> en TNO</p>",
         0,
         1},
        {"url escaping",
         "<p>Nibud rekent</p>",
         {source("Nibud", "https://nibud.nl/?a=1&b=\"2\"")},
         "<p>" + source_link("https://nibud.nl/?a=1&amp;b=&quot;2&quot;", "Nibud") + " rekent</p>",
         1,
         0},
        {"two-letter host label adds nothing",
         "<p>Over en</p>",
         {source("Zzz", "https://en.wikipedia.org/x")},
         "<p>Over en</p>",
         0,
         1},
        {"trailing non-word character needs a word after it",
         "<p>Zie TNO (NL) hier</p>",
         {source("TNO (NL)", "https://x.org/a")},
         "<p>Zie TNO (NL) hier</p>",
         0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnchoredSources got = anchor_submitted_sources(c.content, c.sources);
        EXPECT_EQ(got.content, c.expected);
        EXPECT_EQ(got.inserted, c.inserted);
        // Only the number is compared here; the next test looks at the record itself.
        EXPECT_EQ(got.unlinked.size(), c.unlinked);
    }
}

TEST(AnchorSubmittedSources, SameNameTwiceSecondIsUnlinked) {
    // Two sources with one name but different URLs. The first takes the first "CBS"; for the
    // second, the first match then lies inside that new link, so it is not placed although a plain
    // "CBS" comes later.
    std::vector<Json> sources = {source("CBS", "https://cbs.nl/a", "one"),
                                 Json{{"name", "CBS"}, {"url", "https://cbs.nl/b"}}};
    AnchoredSources got = anchor_submitted_sources("<p>Het CBS telt, CBS weet</p>", sources);
    EXPECT_EQ(got.content,
              "<p>Het " + source_link("https://cbs.nl/a", "CBS") + " telt, CBS weet</p>");
    EXPECT_EQ(got.inserted, 1u);
    ASSERT_EQ(got.unlinked.size(), 1u);
    // The returned record has all three keys, with an empty claim filled in where the source had
    // none.
    EXPECT_EQ(got.unlinked[0], (Json{{"name", "CBS"}, {"url", "https://cbs.nl/b"}, {"claim", ""}}));

    AnchoredSources none = anchor_submitted_sources("<p>x</p>", {});
    EXPECT_EQ(none.content, "<p>x</p>");
    EXPECT_EQ(none.inserted, 0u);
    EXPECT_TRUE(none.unlinked.empty());
}

// A name that stands in an attribute or a script would have put a link inside markup.
TEST(AnchorSubmittedSources, NeverLinksInsideTagsScriptsOrStyles) {
    // The name stands in an attribute, a script and a style rule before it appears in plain text.
    // Unlike a match inside a link, these do not end the search: it passes over them and links the
    // one in the paragraph.
    std::string content = "<img alt=\"RIVM logo\" src=\"r.png\"><script>var RIVM = 1;</script>"
                          "<style>.RIVM{}</style><p>Het RIVM zegt</p>";
    AnchoredSources got =
        anchor_submitted_sources(content, {{source("RIVM", "https://rivm.nl/a")}});
    EXPECT_EQ(got.content, "<img alt=\"RIVM logo\" src=\"r.png\"><script>var RIVM = 1;</script>"
                           "<style>.RIVM{}</style><p>Het " +
                               source_link("https://rivm.nl/a", "RIVM") + " zegt</p>");
    EXPECT_EQ(got.inserted, 1u);

    // With no match in visible text the source is reported as unlinked and the markup stays byte
    // for byte the same.
    AnchoredSources hidden_only =
        anchor_submitted_sources("<img alt=\"RIVM\">", {{source("RIVM", "https://rivm.nl/a")}});
    EXPECT_EQ(hidden_only.content, "<img alt=\"RIVM\">");
    EXPECT_EQ(hidden_only.unlinked.size(), 1u);
}

TEST(AnchorSubmittedSources, NonWebUrlsAreNeverLinked) {
    AnchoredSources got = anchor_submitted_sources(
        "<p>Klik CBS</p>", {{source("CBS", "javascript:alert(1)"), source("CBS", "data:x")}});
    EXPECT_EQ(got.content, "<p>Klik CBS</p>");
    EXPECT_EQ(got.inserted, 0u);
    // Such sources are dropped, not listed as unlinked, so their URLs do not travel on in the
    // result.
    EXPECT_TRUE(got.unlinked.empty());
}

TEST(SubmitRewriteTool, Shape) {
    Json tool = submit_rewrite_tool();
    EXPECT_EQ(tool["name"], "submit_rewrite");
    const Json& schema = tool["input_schema"];
    // Arrays compare in order, so this also fixes that sources are named before the text.
    EXPECT_EQ(schema["required"], Json::array({"sources", "rewritten_content"}));
    EXPECT_EQ(schema["properties"]["sources"]["minItems"], 5);
    EXPECT_EQ(schema["properties"]["sources"]["maxItems"], 8);
    EXPECT_EQ(schema["properties"]["sources"]["items"]["required"],
              Json::array({"name", "url", "claim"}));
    // The whole object is compared; an added key in this property would fail the test.
    EXPECT_EQ(schema["properties"]["sources"]["items"]["properties"]["url"],
              (Json{{"type", "string"}, {"description", "Working URL from web_search results"}}));
    EXPECT_EQ(schema["properties"]["rewritten_content"]["type"], "string");
}

} // namespace
} // namespace qv
