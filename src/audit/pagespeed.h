#pragma once
// PageSpeed Insights measurements of the home page and a few content pages.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_types.h"

namespace qv {

struct PageSpeedOutcome {
    Json entries = Json::array();    // PageSpeedEntry objects in measuring order
    std::optional<std::string> note; // the PageSpeed note for ai_notes, when every request failed
};

// Never fails; a failed measurement is an entry with `error`. The service's base address can be
// moved with QUORVANE_PAGESPEED_BASE (tests).
PageSpeedOutcome measure_pagespeed(const RoastOptions& options,
                                   const std::vector<RoastPage>& pages);

// The service asks for this pause after a 429 before the one repeated request.
inline constexpr std::chrono::milliseconds k_rate_limit_pause{20'000};
// The same with another pause (tests).
PageSpeedOutcome measure_pagespeed(const RoastOptions& options, const std::vector<RoastPage>& pages,
                                   std::chrono::milliseconds rate_limit_pause);

} // namespace qv
