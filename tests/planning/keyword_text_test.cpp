// The keyword texts of topic planning: the keywords-in-use paragraph, the year that stale years
// are measured against, and year removal around characters whose case forms differ in length.

#include "planning/keyword_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv {
namespace {

constexpr std::string_view k_header =
    "\n\nBELANGRIJK - Vermijd de volgende keywords die al in gebruik zijn op deze site:\n";
constexpr std::string_view k_closing =
    "Kies ALTIJD unieke focus keywords die niet overlappen met bovenstaande lijst.";

TEST(KeywordsInUseBlock, ListsEachNonEmptyListOnItsOwnLine) {
    const std::vector<std::string> focus = {"tent kopen", "slaapzak"};
    const std::vector<std::string> secondary = {"lichte tent"};
    const std::vector<std::string> none;

    EXPECT_EQ(keywords_in_use_block(none, none), "");
    EXPECT_EQ(keywords_in_use_block(focus, secondary),
              std::string(k_header) +
                  "Focus keywords (vermijd als focus keyword): tent kopen, slaapzak\n"
                  "Secundaire keywords (vermijd als secundair keyword): lichte tent\n" +
                  std::string(k_closing));
    EXPECT_EQ(keywords_in_use_block(focus, none),
              std::string(k_header) +
                  "Focus keywords (vermijd als focus keyword): tent kopen, slaapzak\n" +
                  std::string(k_closing));
    EXPECT_EQ(keywords_in_use_block(none, secondary),
              std::string(k_header) +
                  "Secundaire keywords (vermijd als secundair keyword): lichte tent\n" +
                  std::string(k_closing));
}

TEST(KeywordsInUseBlock, ListsOnlyTheFirstHundredOfEachListAsTheyStand) {
    std::vector<std::string> focus;
    for (int i = 1; i <= 101; ++i) focus.push_back("k" + std::to_string(i));
    std::vector<std::string> secondary = {"a, b", "a, b", ""}; // no escaping, no de-duplication
    const std::string block = keywords_in_use_block(focus, secondary);

    std::string listed;
    for (int i = 1; i <= 100; ++i) listed += (i > 1 ? ", k" : "k") + std::to_string(i);
    EXPECT_NE(block.find("): " + listed + "\n"), std::string::npos);
    EXPECT_EQ(block.find("k101"), std::string::npos);
    EXPECT_NE(block.find("secundair keyword): a, b, a, b, \n"), std::string::npos);
}

TEST(UtcYear, IsTheCalendarYearInUtcAndNeverBefore1970) {
    using std::chrono::seconds;
    EXPECT_EQ(utc_year(TimePoint(seconds(1772705730))), 2026);   // 2026-03-05
    EXPECT_EQ(utc_year(TimePoint(seconds(1767225599))), 2025);   // 2025-12-31 23:59:59
    EXPECT_EQ(utc_year(TimePoint(seconds(1767225600))), 2026);   // 2026-01-01 00:00:00
    EXPECT_EQ(utc_year(TimePoint(seconds(-86400 * 400))), 1970); // 1968
}

// A year cut out next to characters whose lower or upper case takes another number of bytes
// ("İ" is two bytes, its lower case three; "ẞ" three, its lower case "ß" two) must leave every
// neighbouring character whole.
TEST(StripKeywordYears, CutsStayAtCharacterBoundariesNextToCaseChangingLetters) {
    struct Case {
        std::string text, intent, expected;
    };
    const Case cases[] = {
        {"İstanbul gids (2024)", "informational", "İstanbul gids"},
        {"İİİ 2024 İİ", "informational", "İİİ İİ"},
        {"ẞTRASSE in 2025 ẞ", "informational", "ẞTRASSE ẞ"},
        {"2024: İzmir ẞ", "informational", "İzmir ẞ"},
        {"İ vs ẞ 2023", "comparison", "İ vs ẞ 2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_keyword_years(c.text, c.intent, 2026), c.expected) << c.text;
    EXPECT_EQ(capitalize_first_letter(" ßtraße İ"), " SStraße İ");
}

} // namespace
} // namespace qv
