/*
 * Checks keyword clean-up: removing or updating years, capitalizing the first letter, and the cell
 * that holds a compiled pattern. The intent selects the year rule: "comparison" moves recent years
 * up to the current one, and other intents lose the year along with its brackets, colon or leading
 * preposition. The current year is passed in, so the results do not depend on the date of the run.
 */
#include "records/keyword_patterns.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(KeywordPatterns, YearsAreStrippedForEveryIntentButComparison) {
    struct Case {
        std::string text, intent, expected;
    };
    // A year must stand alone, so 202456 and 2024x stay, as do 1999 and 2100. White space is
    // collapsed and trimmed even where no year was found.
    const Case cases[] = {
        {"Best bikes (2024)", "commercial", "Best bikes"},
        {"Top ( 2023 ) picks", "", "Top picks"},
        {"Best bikes for 2025", "informational", "Best bikes"},
        {"Best bikes FOR 2025", "informational", "Best bikes"},
        {"Fietsen voor 2024 kopen", "commercial", "Fietsen kopen"},
        {"Info in 2024", "practical", "Info"},
        {"2024: best bikes", "commercial", "best bikes"},
        {"Guide 2024 : tips", "commercial", "Guide tips"},
        {"Best 2024 bikes", "commercial", "Best bikes"},
        {"Code 202456 list", "commercial", "Code 202456 list"},
        {"Guide 2024x", "commercial", "Guide 2024x"},
        {"Year 1999 and 2100", "commercial", "Year 1999 and 2100"},
        {"  spaced \t  words  ", "commercial", "spaced words"},
        {"Comparison 2024", "Comparison", "Comparison"}, // the intent test is case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_keyword_years(c.text, c.intent, 2026), c.expected) << c.text;
}

TEST(KeywordPatterns, ComparisonBringsTheFiveYearsBeforeUpToDate) {
    struct Case {
        std::string text, expected;
    };
    // With 2026 as the current year the window is 2021 to 2025. 2021 is therefore updated, 2020 is
    // left as too old, and 2026 and 2027 are untouched.
    const Case cases[] = {
        {"A vs B 2021", "A vs B 2026"},
        {"A vs B 2020", "A vs B 2020"},
        {"A vs B (2025)", "A vs B (2026)"},
        {"2026 vs 2027", "2026 vs 2027"},
        {"  x  2024 ", "  x  2026 "}, // nothing is trimmed
        {"2022: 2023 or 202245", "2026: 2026 or 202245"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_keyword_years(c.text, "comparison", 2026), c.expected) << c.text;
    // A year at the edge of the 32-bit range must not overflow the window.
    EXPECT_EQ(strip_keyword_years("A vs B 2024", "comparison", INT32_MIN), "A vs B 2024");
    // At this end the window lies far above 2024, so the text is unchanged.
    EXPECT_EQ(strip_keyword_years("A vs B 2024", "comparison", INT32_MAX), "A vs B 2024");
}

TEST(KeywordPatterns, CapitalizeFirstLetterAfterLeadingWhiteSpace) {
    struct Case {
        std::string text, expected;
    };
    // Only the first character after white space is considered, so a leading digit or dash leaves
    // the text alone. One letter may grow into two, as sharp s becomes SS, so the change can't be
    // made in place character for character.
    const Case cases[] = {
        {"  hello world", "  Hello world"},
        {"\u00DFtra\u00DFe", "SStra\u00DFe"},
        {"1abc", "1abc"},
        {"Abc", "Abc"},
        {"", ""},
        {"\u00E9lan", "\u00C9lan"},
        {"\u00A0\tx", "\u00A0\tX"},
        {"- dash", "- dash"},
    };
    for (const auto& c : cases) EXPECT_EQ(capitalize_first_letter(c.text), c.expected) << c.text;
}

TEST(KeywordPatterns, ACellCompilesOnceForAllThreads) {
    static PatternCell cell;
    std::vector<const Regex*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while threads run. Each
    // thread writes only its own slot, so the vector needs no lock.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &compiled_pattern(cell, "b+"); });
    // All threads must be joined before the slots are read; the joins also make their writes
    // visible here.
    for (auto& t : threads) t.join();
    for (const Regex* r : seen) EXPECT_EQ(r, seen[0]);
    EXPECT_EQ(seen[0]->replace_all("abbbc", "-"), "a-c");
    // A filled cell keeps its pattern whatever text a later caller passes.
    EXPECT_EQ(&compiled_pattern(cell, "other"), seen[0]);
}

} // namespace
} // namespace qv
