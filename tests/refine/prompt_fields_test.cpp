/*
 * Checks how numbered fact markers in an article become links to research results, and the small
 * helpers that pick titles, texts and labels for prompts. Markers count through the results from
 * 1; a known one turns into a link or a plain label, an unknown one disappears, and
 * verify_citations wraps the same step with a report line.
 */
#include "refine/prompt_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

std::string field_link(const std::string& url, const std::string& label) {
    return "<a href=\"" + url + "\" target=\"_blank\" rel=\"noopener nofollow\">" + label + "</a>";
}

// Builds the nesting the resolver reads: results sit inside an entry of research_data.sources, not
// directly under it.
Json with_research(std::string content, Json results) {
    return Json{{"content", std::move(content)},
                {"research_data",
                 Json{{"queries", Json::array()},
                      {"sources", Json::array({Json{{"query", "q"}, {"results", results}}})}}}};
}

TEST(ResolveFactMarkers, KnownFactsLinkUnknownOnesVanish) {
    Json results = Json::parse(R"([
        {"title": "Energy prices 2025 — Statistics Office", "url": "https://cbs.nl/a"},
        {"title": "FAQ | Garden Centre", "url": "https://garden.nl/faq"},
        {"title": "E-bike subsidy", "url": "https://www.fietsen.nl/x"}
    ])");
    // F2 is the second result, and F03 means the same as F3. F7 and F0 match nothing and vanish
    // with the space before them, while "Bikes[F3]" gains a space before its link. That makes 3
    // resolved and 2 stripped.
    Json article =
        with_research("Costs rose [F2]. See [F7]. Bikes[F3] and [F03] and [F0].", results);
    FactMarkerCounts counts;
    Json out = resolve_fact_markers(article, &counts);
    // A title is cut at its separator, giving "FAQ". "E-bike subsidy" is cut to "E", too short for
    // a label, so the host name is used.
    EXPECT_EQ(out["content"], "Costs rose " + field_link("https://garden.nl/faq", "FAQ") +
                                  ". See. Bikes " +
                                  field_link("https://www.fietsen.nl/x", "fietsen") + " and " +
                                  field_link("https://www.fietsen.nl/x", "fietsen") + " and.");
    EXPECT_EQ(counts.resolved, 3u);
    EXPECT_EQ(counts.stripped, 2u);
    auto [verified, report] = verify_citations(article);
    EXPECT_EQ(verified, out);
    EXPECT_EQ(report, "verify citations: 3 resolved, 2 unknown stripped");
    // A field the article did not have must not be added.
    EXPECT_FALSE(out.contains("article_content"));
    EXPECT_EQ(out["research_data"], article["research_data"]);
}

// Sixty characters still fit as a label and 61 do not. The host then serves: leading www parts
// dropped, first part kept, lowercased. With no usable title or web address the label is "bron".
TEST(ResolveFactMarkers, LabelRuleEdges) {
    std::string sixty(60, 'a');
    Json results = Json::array({
        Json{{"title", sixty}, {"url", "https://x.nl"}},
        Json{{"title", sixty + "b"}, {"url", "https://www.www.Long.example.org/p"}},
        Json{{"title", "AB: guide"}, {"url", "ftp://files.nl/x"}},
        Json{{"url", ""}},
    });
    Json out = resolve_fact_markers(with_research("[F1][F2][F3][F4]", results));
    // A non-web URL is never written into an href: the label stands alone.
    EXPECT_EQ(out["content"], " " + field_link("https://x.nl", sixty) + " " +
                                  field_link("https://www.www.Long.example.org/p", "long") +
                                  " bron bron");
}

TEST(ResolveFactMarkers, NoResearchStripsEveryMarker) {
    Json article = {{"content", ""}, {"article_content", "Text [F1] and [f2] and [F 3]."}};
    Json out = resolve_fact_markers(article);
    // The text comes from article_content because content is empty, and both fields are written. A
    // lowercase f or an inner space makes it no marker.
    EXPECT_EQ(out["content"], "Text and [f2] and [F 3].");
    EXPECT_EQ(out["article_content"], "Text and [f2] and [F 3].");
    EXPECT_EQ(resolve_fact_markers(Json("text")), Json("text"));
}

// Search-result titles and URLs come from the web: they must not be able to open markup.
TEST(ResolveFactMarkers, EscapesUrlAndLabel) {
    // The raw string needs the J delimiter because the data itself contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    Json results = Json::parse(R"J([
        {"title": "Tom & <b>Jerry</b>", "url": "https://a.nl/?x=1&y=\"2\""},
        {"title": "Hack \"me\" now", "url": "javascript:alert(1)"}
    ])J");
    Json out = resolve_fact_markers(with_research("a [F1] b [F2]", results));
    EXPECT_EQ(out["content"], "a " +
                                  field_link("https://a.nl/?x=1&amp;y=&quot;2&quot;",
                                             "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;") +
                                  " b Hack &quot;me&quot; now");
}

TEST(PromptFields, TitleTextLabelAndKeywords) {
    // The order is the article's title, then the brief's, then meta_title; empty or non-string
    // values are passed over.
    EXPECT_EQ(article_title(Json{{"title", ""}, {"meta_title", "M"}}, "Brief"), "Brief");
    EXPECT_EQ(article_title(Json{{"title", ""}, {"meta_title", "M"}}, ""), "M");
    EXPECT_EQ(article_title(Json{{"title", 3}}, ""), "");
    EXPECT_EQ(article_text(Json{{"content", 5}, {"article_content", " x "}}), " x ");
    EXPECT_EQ(language_label("de"), "German");
    // Codes without an exact match, upper case included, come back unchanged.
    for (const char* kept : {"DE", "", "sv", "pt-BR"}) EXPECT_EQ(language_label(kept), kept);
    EXPECT_EQ(join_or_none(std::vector<std::string>{}), "none");
    EXPECT_EQ(join_or_none(std::vector<std::string>{""}), "none");
    EXPECT_EQ(join_or_none(std::vector<std::string>{"solar", "panels"}), "solar, panels");
}

} // namespace
} // namespace qv
