/*
 * Works out the UTC calendar year of a moment and writes the Dutch prompt paragraph of taken
 * keywords.
 */
#include "planning/keyword_text.h"

#include "platform/ascii.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace qv {

namespace {

// Entries past the hundredth are left out: the prompt only needs a feel for what is taken.
constexpr size_t k_listed_keywords = 100;

std::string join_first(std::span<const std::string> items) {
    // The min keeps first() within the span: 150 keywords give 100, 7 give 7.
    return join(items.first(std::min(items.size(), k_listed_keywords)), ", ");
}

} // namespace

int32_t utc_year(TimePoint at) {
    // Flooring to whole days drops the time of day, so 23:59 on 31 December still belongs to the
    // old year.
    const auto day = std::chrono::floor<std::chrono::days>(std::max(at, TimePoint()));
    return static_cast<int32_t>(int(std::chrono::year_month_day(day).year()));
}

std::string keywords_in_use_block(std::span<const std::string> focus,
                                  std::span<const std::string> secondary) {
    if (focus.empty() && secondary.empty()) return "";
    std::string out =
        "\n\nBELANGRIJK - Vermijd de volgende keywords die al in gebruik zijn op deze site:\n";
    // A list without entries gets no heading.
    if (!focus.empty())
        out += "Focus keywords (vermijd als focus keyword): " + join_first(focus) + "\n";
    if (!secondary.empty())
        out +=
            "Secundaire keywords (vermijd als secundair keyword): " + join_first(secondary) + "\n";
    out += "Kies ALTIJD unieke focus keywords die niet overlappen met bovenstaande lijst.";
    return out;
}

} // namespace qv
