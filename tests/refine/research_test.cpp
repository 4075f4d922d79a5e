/*
 * Checks the way from search queries to links in an article: queries go to the Serper search
 * endpoint, the hits become a facts block for the prompt, and source tags in the written text turn
 * into links or plain names. Tests that search start a FakeServer and point QUORVANE_SERPER_BASE
 * at it before the first call, then look at the requests it recorded. The others feed the
 * formatting, tag and URL-picking functions directly.
 */
#include "refine/research.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_server.h"
#include "fakes/gzip.h"
#include "fakes/scoped_env.h"

namespace qv {
namespace {

using testing::ScopedEnv;

// Spells out the exact anchor markup expected for a resolved tag. It escapes nothing, so a caller
// has to pass a URL and label that are already in their escaped form.
std::string research_link(const std::string& url, const std::string& label) {
    return "<a href=\"" + url + "\" target=\"_blank\" rel=\"noopener nofollow\">" + label + "</a>";
}

TEST(ResearchFactsBlock, EmptyAndFilled) {
    EXPECT_EQ(research_facts_block({}),
              "No verified research available. Use qualitative language only — no invented "
              "statistics.");
    // The first item lacks one snippet, which prints as an empty pair of quotes. The second has no
    // query and a number where the results should be, so it still gets a topic heading, with an
    // empty name and no hits below it.
    std::vector<Json> items = {
        Json::parse(R"({"query": "warmtepomp kosten", "results": [
            {"title": "Kosten 2025", "url": "https://a.nl/k", "snippet": "Gemiddeld 4000 euro"},
            {"title": "Zonder snippet", "url": "https://b.nl"}]})"),
        Json::parse(R"({"results": 5})"),
    };
    EXPECT_EQ(research_facts_block(items),
              "RESEARCH SOURCES (from Serper — real web snippets for inspiration):\n\n"
              "--- Topic: \"warmtepomp kosten\" ---\n"
              "• Kosten 2025\n  (URL: https://a.nl/k)\n  \"Gemiddeld 4000 euro\"\n\n"
              "• Zonder snippet\n  (URL: https://b.nl)\n  \"\"\n\n"
              "--- Topic: \"\" ---\n"
              "\nHow to use: weave these facts naturally into your article. When citing, use "
              "<source name=\"X\" query=\"Y\" /> placeholder — pipeline will resolve to real URL.");
}

TEST(SourceTags, PatternEdgeTable) {
    struct Case {
        const char* text;
        std::vector<SourceTag> tags;
        const char* stripped;
    };
    // A tag needs name first, then query, and nothing else; a swapped order or an extra attribute
    // leaves the text as it was. Letter case is free and the quotes around a value need not match.
    // A closing tag is taken along only when it follows directly: with a space between, "A
    // </source>" remains.
    const Case cases[] = {
        {"a <source name=\"CE Delft\" query=\"warmtepomp rapport\" /> b",
         {{"CE Delft", "warmtepomp rapport"}},
         "a CE Delft b"},
        {"<SOURCE NAME='RIVM' QUERY='griep'>", {{"RIVM", "griep"}}, "RIVM"},
        {"<source name=\"CBS' query='inkomen\"></source>!", {{"CBS", "inkomen"}}, "CBS!"},
        {"<source name=\"A\" query=\"q\"> </source>", {{"A", "q"}}, "A </source>"},
        {"<source query=\"q\" name=\"A\" />", {}, "<source query=\"q\" name=\"A\" />"},
        {"<source name=\"A\" query=\"q\" id=\"1\" />",
         {},
         "<source name=\"A\" query=\"q\" id=\"1\" />"},
        {"no tags here", {}, "no tags here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both functions run on the same row because they must agree on what a tag is; if only one
        // accepted a form, a tag could be stripped without being searched or the other way round.
        EXPECT_EQ(source_tag_names(c.text), c.tags);
        EXPECT_EQ(strip_source_tags(c.text), c.stripped);
    }
}

// A model-written tag name or a searched URL must not be able to inject markup.
TEST(SourceTags, NamesAndUrlsAreEscapedAndOnlyWebUrlsLinked) {
    std::string text = "<source name=\"<b>A&B</b>\" query=\"q\" /> and <source name=\"X\" "
                       "query=\"y\" /> and <source name=\"Z\" query=\"z\" />";
    // The map is keyed by the name and query as they stand in the tag, before escaping. A lookup
    // with the escaped name would miss the first entry.
    SourceResolutions map;
    map[{"<b>A&B</b>", "q"}] = "https://a.nl/p?x=1&y=\"2\"";
    // A URL that is not http or https is treated like an unresolved one: the tag becomes its plain
    // name, as it does for the nullopt entry below.
    map[{"X", "y"}] = "javascript:alert(1)";
    map[{"Z", "z"}] = std::nullopt;
    EXPECT_EQ(
        resolve_source_tags(text, map),
        research_link("https://a.nl/p?x=1&amp;y=&quot;2&quot;", "&lt;b&gt;A&amp;B&lt;/b&gt;") +
            " and X and Z");
    // Stripping escapes the name too, since its result goes into the same HTML as a link would.
    EXPECT_EQ(strip_source_tags("<source name=\"<i>\" query=\"q\"/>"), "&lt;i&gt;");
}

TEST(PickSourceUrl, EdgeTable) {
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"RIVM",
         {"https://other.nl/a/b/c", "https://www.rivm.nl/griep"},
         "https://www.rivm.nl/griep"},
        {"RIVM",
         {"https://www.www.rivm.nl/griep", "https://x.nl/a/b"},
         "https://www.www.rivm.nl/griep"},
        {"RIVM", {"https://www.rivm.nl/", "https://x.nl/a/b"}, "https://x.nl/a/b"},
        {"EU", {"https://eu.europa.eu/x", "https://y.nl/a/b"}, "https://y.nl/a/b"},
        {"Ölçü", {"https://olcu.com/x", "https://y.nl/a/b"}, "https://y.nl/a/b"},
        {"A", {"https://y.nl/a", "https://z.nl/a/b"}, "https://z.nl/a/b"},
        {"A", {"https://y.nl/", "https://z.nl"}, "https://y.nl/"},
        {"A", {"", "javascript:alert(1)", "https://z.nl"}, "https://z.nl"},
        {"A", {"", "ftp://files"}, std::nullopt},
        {"A", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_source_url(c.name, c.candidates), c.expected);
    }
}

TEST(SerperOrganicSearch, SendsKeyAndBodyAndReadsOrganic) {
    FakeServer serper;
    // Needs the running server's address, so it comes second. Being destroyed first, it also
    // clears the variable before the server goes away.
    ScopedEnv base("QUORVANE_SERPER_BASE", serper.base_url());
    serper.on("POST", "/search",
              FakeAnswer{200, {}, R"({"organic": [{"link": "https://a.nl"}], "x": 1})"});
    auto got = serper_organic_search("key-1", Json{{"q", "a"}, {"num", 3}});
    ASSERT_TRUE(got.ok()) << got.error();
    // Only the "organic" array comes back; the neighbouring "x" is dropped.
    EXPECT_EQ(*got, Json::parse(R"([{"link": "https://a.nl"}])"));
    auto sent = serper.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("X-API-KEY"), "key-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // Compared as parsed JSON, so the order of keys in the body does not matter here.
    EXPECT_EQ(Json::parse(sent[0].body), (Json{{"q", "a"}, {"num", 3}}));

    // The route gets a new answer for each step below. An "organic" that is not an array counts as
    // a search without hits, a success with an empty array, while a 403 or a body that is not JSON
    // is an error.
    serper.on("POST", "/search", FakeAnswer{200, {}, R"({"organic": 5})"});
    EXPECT_EQ(*serper_organic_search("k", Json::object()), Json::array());
    serper.on("POST", "/search", FakeAnswer{403, {}, R"({"message": "bad key"})"});
    EXPECT_FALSE(serper_organic_search("k", Json::object()).ok());
    serper.on("POST", "/search", FakeAnswer{200, {}, "<html>"});
    EXPECT_FALSE(serper_organic_search("k", Json::object()).ok());
    // 64 << 20 is 67,108,864, twice the 32 MiB in the message. Zeros pack down to a tiny fraction
    // of their size, so the limit has to be counted on the unpacked bytes; a check on the bytes
    // received would let this through.
    serper.on("POST", "/search",
              FakeAnswer{200, {{"Content-Encoding", "gzip"}}, testing::gzip_zeros(64 << 20)});
    auto bomb = serper_organic_search("k", Json::object());
    ASSERT_FALSE(bomb.ok());
    EXPECT_EQ(bomb.error(), "The answer of 127.0.0.1 is larger than 32 MiB.");
}

TEST(ResearchItems, RequestBodiesAndFactsBlock) {
    FakeServer serper;
    ScopedEnv base("QUORVANE_SERPER_BASE", serper.base_url());
    // One answer per outcome: "kosten" has four hits, "leeg" succeeds with none, and other queries
    // fail with a 500.
    serper.on("POST", "/search", [](const RecordedRequest& request) {
        Json body = Json::parse(request.body);
        if (body["q"] == "kosten")
            return FakeAnswer{200, {}, R"({"organic": [
                {"title": "T1", "link": "https://a.nl/1", "snippet": "S1"},
                {"title": "T2", "link": "https://a.nl/2"},
                {"title": 3, "link": "https://a.nl/3", "snippet": "S3"},
                {"title": "T4", "link": "https://a.nl/4", "snippet": "S4"}]})"};
        if (body["q"] == "leeg") return FakeAnswer{200, {}, R"({"organic": []})"};
        return FakeAnswer{500, {}, "{}"};
    });
    std::vector<std::string> queries = {"kosten", "leeg", "kapot"};
    std::vector<Json> items = research_items("  key  ", queries, "nl", "nl");

    auto sent = serper.requests();
    // One request per query, in the order given: neither the empty answer nor a failure stops the
    // ones after it. The key is sent without its surrounding spaces.
    ASSERT_EQ(sent.size(), 3u);
    // Compared as raw text, so this also fixes the key order and the request for 3 hits.
    EXPECT_EQ(sent[0].body, R"({"gl":"nl","hl":"nl","num":3,"q":"kosten"})");
    EXPECT_EQ(sent[0].header("X-API-KEY"), "key");
    EXPECT_EQ(sent[2].body, R"({"gl":"nl","hl":"nl","num":3,"q":"kapot"})");
    // Queries without hits and failed queries leave no item behind, so only "kosten" is left of
    // the three.
    ASSERT_EQ(items.size(), 1u);
    // The server sent four hits but T4 is absent, so the cap of 3 is applied to the answer and not
    // just asked for in the request. The numeric title of the third hit reads as empty, and the
    // hit itself is kept.
    EXPECT_EQ(research_facts_block(items),
              "RESEARCH SOURCES (from Serper — real web snippets for inspiration):\n\n"
              "--- Topic: \"kosten\" ---\n"
              "• T1\n  (URL: https://a.nl/1)\n  \"S1\"\n\n"
              "• T2\n  (URL: https://a.nl/2)\n  \"\"\n\n"
              "• \n  (URL: https://a.nl/3)\n  \"S3\"\n\n"
              "\nHow to use: weave these facts naturally into your article. When citing, use "
              "<source name=\"X\" query=\"Y\" /> placeholder — pipeline will resolve to real URL.");

    // A key of blanks counts as no key: no items, and the request count below stays at the earlier
    // 3.
    EXPECT_TRUE(research_items(" \t", queries, "nl", "nl").empty());
    EXPECT_EQ(serper.requests().size(), 3u);
}

TEST(ResolveSources, DuplicatePairSearchedOnce) {
    FakeServer serper;
    ScopedEnv base("QUORVANE_SERPER_BASE", serper.base_url());
    // The search text is the tag's name, a space and its query, so name "CBS" with query "inkomen"
    // arrives as "CBS inkomen". The other pair meets a 502.
    serper.on("POST", "/search", [](const RecordedRequest& request) {
        Json body = Json::parse(request.body);
        if (body["q"] == "CBS inkomen")
            return FakeAnswer{200, {}, R"({"organic": [{"link": "https://x.nl/a/b"},
                {"link": "https://www.cbs.nl/inkomen"}]})"};
        return FakeAnswer{502, {}, "{}"};
    });
    // Three tags but two different name and query pairs; the second tag is written with a closing
    // tag and still counts as the same pair as the first.
    std::string content = "<p>A <source name=\"CBS\" query=\"inkomen\" /> B <source name=\"CBS\" "
                          "query=\"inkomen\"></source> C <source name=\"CBS\" query=\"prijzen\" "
                          "/></p>";
    ResolvedSources out = resolve_sources(content, " key ", "nl", "nl");
    auto sent = serper.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, R"({"gl":"nl","hl":"nl","num":5,"q":"CBS inkomen"})");
    EXPECT_EQ(sent[1].body, R"({"gl":"nl","hl":"nl","num":5,"q":"CBS prijzen"})");
    std::string cbs = research_link("https://www.cbs.nl/inkomen", "CBS");
    // One search result serves both tags of the first pair. The second hit is linked because its
    // host carries the name, although the first hit has the deeper path. The failed search leaves
    // just the name.
    EXPECT_EQ(out.content, "<p>A " + cbs + " B " + cbs + " C CBS</p>");
    // The report counts distinct pairs, hence 1/2 and not 2/3.
    EXPECT_EQ(out.report, "resolve sources: resolved 1/2 placeholders via Serper");
}

TEST(ResolveSources, WithoutKeyOrTags) {
    FakeServer serper;
    ScopedEnv base("QUORVANE_SERPER_BASE", serper.base_url());
    // The same pair twice: without a key the report counts tags, so it says 2 here, where the
    // report after a search counts a repeated pair once.
    std::string content = "<source name=\"A\" query=\"q\" /> <source name=\"A\" query=\"q\" />";
    ResolvedSources stripped = resolve_sources(content, "  ", "nl", "nl");
    EXPECT_EQ(stripped.content, "A A");
    EXPECT_EQ(stripped.report,
              "resolve sources: no Serper key, stripped 2 placeholders to plain names");
    ResolvedSources none = resolve_sources("plain", "key", "nl", "nl");
    EXPECT_EQ(none.content, "plain");
    EXPECT_EQ(none.report, "resolve sources: no placeholders");
    // Covers both calls above: a blank key and a text without tags each end before any search is
    // sent.
    EXPECT_TRUE(serper.requests().empty());
}

} // namespace
} // namespace qv
