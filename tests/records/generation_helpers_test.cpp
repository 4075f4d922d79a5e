/*
 * Checks the small helpers that prepare text and decisions for article generation: titles and
 * headings pulled from HTML, time tests, and one-line summaries of JSON rows. Time-dependent tests
 * use a ManualClock, so the boundary between past and future is exact and repeatable. Several
 * helpers return an optional, and the tests keep "no value" apart from an empty text, because
 * callers react differently to the two.
 */
#include "records/generation_helpers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

// The step runner's composition: first h1 of the written HTML (even an empty one), tags
// stripped, else the brief's title.
std::string article_title(std::string_view html, const std::string& brief_title) {
    // The s flag lets the dot cross line breaks and the i flag accepts H1. The lazy group stops at
    // the first closing tag, so a second heading is not swallowed into the title.
    static const Regex h1 = Regex::built_in("(?is)<h1[^>]*>(.*?)</h1>");
    // The fallback applies only when no h1 was found. An h1 that holds just an image strips to an
    // empty text, which is a value, so the title stays empty.
    return strip_with_pattern(h1.find(html)).value_or(brief_title);
}

TEST(GenerationHelpers, TitleComesFromTheFirstHeadingOrTheBrief) {
    const std::string brief = "Brief title";
    struct Case {
        std::string html;
        std::string brief;
        std::string title;
    };
    const Case cases[] = {
        {"<H1 class=x><span>Hello</span> world</H1><h1>Second</h1>", brief, "Hello world"},
        {"<h1><img src=\"logo.png\"></h1>", brief, ""},
        {"<h1>Multi\nline</h1>", brief, "Multi line"},
        {"<h2>No first level</h2>", brief, "Brief title"},
        {"<p>none</p>", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(article_title(c.html, c.brief), c.title) << c.html;
    // Absence has to pass through unchanged; otherwise the fallback in article_title would never
    // be reached.
    EXPECT_EQ(strip_with_pattern(std::nullopt), std::nullopt);
}

TEST(GenerationHelpers, HeadingTextsKeepRepeatsAndDropEmptyOnes) {
    const Regex h2 = Regex::built_in("(?is)<h2[^>]*>(.*?)</h2>");
    // The heading with only a blank is dropped after stripping, while the second "a" stays
    // although its markup differs.
    EXPECT_EQ(collect_heading_texts(h2, "<h2>a</h2><h2> </h2><p>x</p><h2><b>a</b></h2>"),
              (std::vector<std::string>{"a", "a"}));
    EXPECT_TRUE(collect_heading_texts(h2, "<h3>no</h3>").empty());
}

TEST(GenerationHelpers, IsAfterNowIsStrictAndAbsentWithoutATime) {
    ManualClock clock;
    const TimePoint now = clock.utc_now();
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    EXPECT_EQ(is_after_now(now + seconds(1), clock), true);
    // One nanosecond either side of now shows that the comparison is made at full clock precision,
    // without rounding to seconds.
    EXPECT_EQ(is_after_now(now + nanoseconds(1), clock), true);
    EXPECT_EQ(is_after_now(now, clock), false);
    EXPECT_EQ(is_after_now(now - nanoseconds(1), clock), false);
    EXPECT_EQ(is_after_now(now - std::chrono::hours(24 * 365), clock), false);
    EXPECT_EQ(is_after_now(std::nullopt, clock), std::nullopt);
}

TEST(GenerationHelpers, PublishedOrDueNeedsAReachedTimeForScheduledRows) {
    ManualClock clock;
    clock.set_utc(*parse_rfc3339("2026-03-06T09:00:00+00:00"));
    struct Case {
        Json row;
        bool due;
    };
    // Scheduled rows are due from the exact moment on. 10:30 at +02:00 is 08:30 UTC, so it has
    // passed at 09:00 UTC, although its written hour is later. A time that is missing or can't be
    // parsed keeps the row back, and a draft is not due however old its time is.
    const Case cases[] = {
        {{{"status", "published"}}, true},
        {{{"status", "scheduled"}, {"publish_at", "2026-03-06T09:00:00+00:00"}}, true},
        {{{"status", "scheduled"}, {"publish_at", "2026-03-06T10:30:00+02:00"}}, true},
        {{{"status", "scheduled"}, {"publish_at", "2026-03-06T09:00:01Z"}}, false},
        {{{"status", "scheduled"}, {"publish_at", "6 March 2026"}}, false},
        {{{"status", "scheduled"}}, false},
        {{{"status", "draft"}, {"publish_at", "2020-01-01T00:00:00Z"}}, false},
        {{{"status", 1}}, false},
        {Json::array(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_published_or_due(c.row, clock), c.due) << c.row;
}

TEST(GenerationHelpers, TemplateDataLineNeedsANonBlankTextValue) {
    const Json data = {{"brand", " Acme "}, {"blank", "  "}, {"count", 3}, {"model", "X1"}};
    struct Case {
        Json field;
        std::optional<std::string> line;
    };
    // The value is written untrimmed, so " Acme " keeps its blanks; blankness only decides whether
    // there is a line at all. A label that is not text falls back to the key.
    const Case cases[] = {
        {{{"key", "brand"}}, "- brand:  Acme "},
        {{{"key", "model"}, {"label", "Model"}}, "- Model: X1"},
        {{{"key", "model"}, {"label", 7}}, "- model: X1"},
        {{{"key", "blank"}}, std::nullopt},
        {{{"key", "count"}}, std::nullopt},
        {{{"key", "absent"}}, std::nullopt},
        {{{"key", 1}}, std::nullopt},
        {{{"label", "No key"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(template_data_line(c.field, data), c.line) << c.field;
}

TEST(GenerationHelpers, QualityCheckLineWritesScoreAsJsonAndCutsDetails) {
    std::string details;
    // Each letter takes two bytes in UTF-8, so a limit counted in bytes would give a different cut
    // from the expected 600 characters, which are 1200 bytes.
    for (int i = 0; i < 700; ++i) details += "\u00E9";
    std::string cut;
    for (int i = 0; i < 600; ++i) cut += "\u00E9";
    EXPECT_EQ(quality_check_line({{"check_type", "seo"}, {"score", 61.5}, {"details", details}}),
              "- seo (score 61.5): " + cut);
    EXPECT_EQ(quality_check_line({{"check_type", "tone"}, {"score", 70.0}, {"details", "ok"}}),
              "- tone (score 70.0): ok");
    // Missing or mistyped members leave empty places in the line; the score alone is written as
    // null.
    EXPECT_EQ(quality_check_line({{"details", Json::array()}}), "-  (score null): ");
    EXPECT_EQ(quality_check_line({{"check_type", 3}, {"score", "high"}}), "-  (score \"high\"): ");
}

} // namespace
} // namespace qv
