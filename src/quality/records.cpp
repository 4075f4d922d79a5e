/*
 * Supplies shared rounding for scores and the building of check patterns, where a list of
 * alternatives is joined into one regex and compiled through the same call as a single pattern.
 */
#include "quality/quality.h"

#include <cmath>

namespace qv {

double round_to(double value, int decimals) {
    double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return std::round(value * scale) / scale; // std::round takes halves away from zero
}

Regex compile_check_pattern(std::string_view pattern) {
    return Regex::built_in(pattern);
}

Regex compile_any_of(std::span<const std::string_view> patterns) {
    std::string joined;
    for (std::string_view pattern : patterns) {
        if (!joined.empty()) joined += '|';
        joined += "(?:";
        joined += pattern;
        joined += ')';
    }
    return compile_check_pattern(joined);
}

} // namespace qv
