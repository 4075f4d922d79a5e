/*
 * Pins the text report of a scan line by line. Small Json results go into build_report_lines, and
 * each line that comes back is flattened to "tag|text" and compared with the expected list, so the
 * style tag and the wording are checked together. The cases for single sections look only at what
 * stands between the fixed lines at the top and bottom, which keeps their expected lists short.
 * The cases share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/report_text.h"

namespace qv {
namespace {

// Keeps the order of the lines. One string per line lets a single EXPECT_EQ compare a whole report
// and print it readably when it differs.
std::vector<std::string> rendered(const Json& result) {
    std::vector<std::string> out;
    for (const ReportLine& line : build_report_lines(result))
        out.push_back(line.tag + "|" + line.text);
    return out;
}

// The lines between the totals line and the cost line.
std::vector<std::string> body(const Json& result) {
    // Needs at least three lines: title and totals in front, cost at the end. The empty result
    // gives exactly those three, so its body is an empty list.
    std::vector<std::string> all = rendered(result);
    return std::vector<std::string>(all.begin() + 2, all.end() - 1);
}

TEST(ReportText, EmptyResultGivesTitleTotalsAndCost) {
    // Absent members are not all shown alike: a missing host leaves empty text, while missing
    // numbers print as null.
    EXPECT_EQ(
        rendered(Json::object()),
        (std::vector<std::string>{
            "h1|Website audit: ", "small|null pages read, null seconds. Overall score null/100.",
            "small|Estimated AI cost of this scan: $null"}));
}

TEST(ReportText, TotalsAndCostUseTheJsonOfTheirValues) {
    Json result = {{"host", "shop.example"},
                   {"pages_crawled", 25},
                   {"duration_s", 12.5},
                   {"overall", 78},
                   {"cost", {{"estimated_usd", 0.012}}}};
    std::vector<std::string> lines = rendered(result);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "h1|Website audit: shop.example");
    EXPECT_EQ(lines[1], "small|25 pages read, 12.5 seconds. Overall score 78/100.");
    EXPECT_EQ(lines[2], "small|Estimated AI cost of this scan: $0.012");
    // A floating value keeps its decimal, so 1.0 gives $1.0 and not $1.
    EXPECT_EQ(rendered({{"cost", {{"estimated_usd", 1.0}}}}).back(),
              "small|Estimated AI cost of this scan: $1.0");
}

TEST(ReportText, ScoresAreOneLineInKeyOrderWithTheirLabels) {
    struct Case {
        Json scores;
        std::vector<std::string> expected;
    };
    // The order is that of the keys, not of the labels or of the input: "links" follows
    // "cannibalization", although "Internal links" would sort before "Keyword cannibalization". A
    // key without a label, such as "zzz", is printed as it is. An empty object still gives an
    // empty paragraph, an array gives no line.
    std::vector<Case> cases = {
        {{{"technical", 81.5}, {"cannibalization", 70}, {"links", 90}},
         {"p|Keyword cannibalization: 70   |   Internal links: 90   |   Technical: 81.5"}},
        {{{"onpage", 1}, {"content", 2}, {"speed", 3}, {"zzz", 4}},
         {"p|Content: 2   |   On-page SEO: 1   |   Speed: 3   |   zzz: 4"}},
        {Json::object(), {"p|"}},
        {Json::array({1, 2}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(body({{"scores", c.scores}}), c.expected) << c.scores;
    EXPECT_EQ(body(Json::object()), std::vector<std::string>{});
}

TEST(ReportText, HeadlineAndRoastParagraphs) {
    // Only an empty headline is left out; one of spaces is kept unchanged. The roast is split at
    // its line breaks, each piece is trimmed and blank pieces are dropped, so "\r\n\n" separates
    // two paragraphs and adds no third.
    EXPECT_EQ(body({{"headline", "   "}, {"roast", "First one.\r\n\n  Second one.  "}}),
              (std::vector<std::string>{"h2|   ", "p|First one.", "p|Second one."}));
    EXPECT_EQ(body({{"headline", ""}, {"roast", 12}}), std::vector<std::string>{});
}

TEST(ReportText, TopFixesWithTheirReasonsAndAtMostFivePages) {
    // The five page lines are the first five entries, whatever they hold: the number 3 is not text
    // and uses up a place as an empty line, so "/f" and "/g" fall off. In the second fix an empty
    // "why" gives no line, but missing impact and effort leave their places blank.
    Json fixes = Json::array({{{"title", "Add titles"},
                               {"impact", "high"},
                               {"effort", "low"},
                               {"why", "Nine pages lack one"},
                               {"how", "Write them"},
                               {"pages", {"/a", "/b", 3, "/d", "/e", "/f", "/g"}}},
                              {{"title", ""}, {"why", ""}}});
    EXPECT_EQ(body({{"top_fixes", fixes}}),
              (std::vector<std::string>{
                  "h2|What to fix first", "p|1. Add titles (impact high, effort low)",
                  "li|Why: Nine pages lack one", "li|How: Write them", "small|/a", "small|/b",
                  "small|", "small|/d", "small|/e", "p|2.  (impact , effort )"}));
}

TEST(ReportText, CompetingPagesCountAllGroupsAndListFifteen) {
    // A search gets a line only when it shows at least two of the pages, so "blue" with its single
    // page is left out.
    Json group = {
        {"judgement", {{"intent", "buy shoes"}, {"action", "merge"}, {"advice", "Merge them."}}},
        {"members", {{{"url", "/a"}, {"words", 150}}, {{"url", "/b"}, {"words", 90}}}},
        {"searches",
         {{{"query", "shoes"}, {"pages", {1, 2}}},
          {{"query", "red shoes"}, {"pages", {1, 2, 3}}},
          {{"query", "blue"}, {"pages", {1}}}}}};
    std::vector<std::string> lines = body({{"cannibalization", {group}}});
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "h2|Pages that compete with each other (1 groups)",
                  "p|Intent: buy shoes. Action: merge.", "li|/a (150 words)", "li|/b (90 words)",
                  "small|Merge them.", "small|Real searches: \"shoes\" shows 2 of these pages",
                  "small|Real searches: \"red shoes\" shows 3 of these pages"}));

    Json plain = {{"members", {{{"url", "/x"}}}}, {"judgement", nullptr}};
    // The heading counts all 20 groups while the listing stops at 15: one heading plus 15 times 2
    // lines makes 31.
    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i) twenty.push_back(plain);
    lines = body({{"cannibalization", twenty}});
    EXPECT_EQ(lines.front(), "h2|Pages that compete with each other (20 groups)");
    // Per group an empty "p" line and its member line; no advice line without a judgement.
    EXPECT_EQ(lines.size(), 1u + 15u * 2u);
    EXPECT_EQ(lines[1], "p|");
    EXPECT_EQ(lines[2], "li|/x (null words)");
}

TEST(ReportText, SpeedRowsShowErrorsOrFigures) {
    // A row with an error shows just that error. In the other row the missing LCP prints as null,
    // and 87.0 and 0.0 keep their decimals.
    Json speed = Json::array(
        {{{"url", "https://a.example"}, {"error", "PageSpeed answered 429"}},
         {{"url", "https://a.example/b"}, {"score", 87.0}, {"cls", 0.123}, {"tbt_ms", 0.0}}});
    EXPECT_EQ(
        body({{"speed", speed}}),
        (std::vector<std::string>{
            "h2|Speed (PageSpeed Insights, mobile)", "li|https://a.example: PageSpeed answered 429",
            "li|https://a.example/b: score 87.0, LCP null ms, CLS 0.123, blocking time 0.0 ms"}));
}

TEST(ReportText, FindingsWithSeverityWordAdviceAndFourSamples) {
    struct Case {
        Json severity;
        std::string word;
    };
    // Only the integers 3 and 2 raise the word. The floating 3.0, the text "3", a negative number
    // and an absent severity all fall back to "low".
    std::vector<Case> cases = {{3, "high"},  {2, "medium"}, {1, "low"},      {3.0, "low"},
                               {"3", "low"}, {-2, "low"},   {nullptr, "low"}};
    for (const Case& c : cases) {
        Json issue = {{"label", "Missing title"}, {"count", 14}};
        // The null case leaves the member out, so it covers a finding that has no severity at all.
        if (!c.severity.is_null()) issue["severity"] = c.severity;
        EXPECT_EQ(
            body({{"issues", {issue}}}),
            (std::vector<std::string>{"h2|All findings",
                                      "p|Missing title - 14 page(s) [" + c.word + "]", "small|"}))
            << c.severity;
    }
    // Four of the six samples are listed, each indented by two spaces, after the advice line.
    Json issue = {{"label", "Slow"},
                  {"count", 6},
                  {"severity", 2},
                  {"advice", "Cache pages."},
                  {"samples", {"/1", "/2", "/3", "/4", "/5", "/6"}}};
    EXPECT_EQ(body({{"issues", {issue}}}),
              (std::vector<std::string>{"h2|All findings", "p|Slow - 6 page(s) [medium]",
                                        "small|Cache pages.", "small|  /1", "small|  /2",
                                        "small|  /3", "small|  /4"}));
}

TEST(ReportText, SectionsComeInTheirFixedOrder) {
    // The members are written from the last section to the first. The expected order matches
    // neither this one nor the alphabetical order of the keys, so it can only come from the report
    // itself.
    Json result = {{"ai_notes", {"note one", 5}},
                   {"issues", {{{"label", "L"}, {"count", 1}}}},
                   {"speed", {{{"url", "u"}, {"error", "e"}}}},
                   {"cannibalization", {{{"members", Json::array()}}}},
                   {"top_fixes", {{{"title", "T"}}}},
                   {"roast", "R"},
                   {"headline", "H"},
                   {"scores", {{"links", 1}}}};
    std::vector<std::string> tags;
    // Of the two bare "small" lines kept here, the first is the finding without advice and the
    // second is the note 5, which is not text and prints empty.
    for (const std::string& line : body(result))
        if (line.starts_with("h2|") || line.starts_with("small|note") || line == "small|")
            tags.push_back(line);
    EXPECT_EQ(tags,
              (std::vector<std::string>{"h2|H", "h2|What to fix first",
                                        "h2|Pages that compete with each other (1 groups)",
                                        "h2|Speed (PageSpeed Insights, mobile)", "h2|All findings",
                                        "small|", "small|note one", "small|"}));
}

} // namespace
} // namespace qv
