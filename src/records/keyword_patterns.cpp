/*
 * Capitalises titles and removes or updates years in keywords, using patterns held in file-level
 * cells. Both rewrites get their patterns through compiled_pattern, which fills a cell on first
 * use and afterwards hands out the same Regex, and both clean invalid UTF-8 before matching
 * because they cut the text at match offsets.
 */
#include "records/keyword_patterns.h"

#include "platform/text.h"
#include "platform/utf8.h"

namespace qv {

namespace {

PatternCell first_lower_letter_cell;
PatternCell year_in_parentheses_cell;
PatternCell year_after_word_cell;
PatternCell year_before_colon_cell;
PatternCell lone_year_cell;
PatternCell white_space_run_cell;

const Regex& lone_year() {
    return compiled_pattern(lone_year_cell, "\\b20[0-9]{2}\\b");
}

} // namespace

const Regex& compiled_pattern(PatternCell& cell, std::string_view pattern) {
    // The cell alone identifies the pattern: once it is filled, a different `pattern` passed with
    // it is ignored, so each pattern needs its own cell.
    std::call_once(cell.once_, [&] { cell.regex_.emplace(Regex::built_in(pattern)); });
    return *cell.regex_;
}

std::string capitalize_first_letter(std::string_view raw) {
    // Match offsets refer to the text as matched, so ill-formed input is cleaned up front.
    std::string text = valid_utf8(raw);
    const Regex& first_lower = compiled_pattern(first_lower_letter_cell, "^(\\s*)(\\p{Ll})");
    auto match = first_lower.find(text);
    if (!match) return text;
    const Capture& letter = *match->group(2);
    std::string out = text.substr(0, letter.begin);
    // Upper-casing can change the byte length, so the result is spliced in, not written over the
    // letter.
    out += to_upper(letter.text);
    out += text.substr(letter.end);
    return out;
}

std::string strip_keyword_years(std::string_view raw, std::string_view content_intent,
                                int32_t year) {
    const std::string cleaned = is_valid_utf8(raw) ? std::string() : valid_utf8(raw);
    const std::string_view text = cleaned.empty() ? raw : std::string_view(cleaned);
    if (content_intent == "comparison") {
        // Wide arithmetic: the caller's year may sit at the edge of the 32-bit range.
        const int64_t newest = year;
        std::string out;
        size_t copied = 0;
        for (const Match& match : lone_year().find_all(text)) {
            int64_t found = std::stoll(match.text());
            // With `year` 2025 the years 2020 to 2024 become 2025, while 2019, 2025 and 2026 stay.
            if (found < newest - 5 || found > newest - 1) continue;
            out.append(text.substr(copied, match.begin() - copied));
            out += std::to_string(newest);
            copied = match.end();
        }
        out.append(text.substr(copied));
        return out;
    }
    // The narrower patterns run before the lone year: were "2024" removed first, "Phones (2024)"
    // would keep "()" and "tips for 2024" its "for".
    std::string out = compiled_pattern(year_in_parentheses_cell, "\\s*\\(\\s*20[0-9]{2}\\s*\\)")
                          .replace_all(text, "");
    out =
        compiled_pattern(year_after_word_cell, "(?i)\\s+(in|voor|van|from|for|of)\\s+20[0-9]{2}\\b")
            .replace_all(out, "");
    out = compiled_pattern(year_before_colon_cell, "\\b20[0-9]{2}\\s*:\\s*").replace_all(out, "");
    out = lone_year().replace_all(out, "");
    // Removing a year from "Top 2024 phones" leaves two blanks, which become one here.
    out = compiled_pattern(white_space_run_cell, "\\s{2,}").replace_all(out, " ");
    return trim(out);
}

} // namespace qv
