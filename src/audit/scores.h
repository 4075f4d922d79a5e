#pragma once
// Category scores and the overall score of an audit.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_types.h"

namespace qv {

struct AuditScoreInputs {
    const std::set<std::string>& enabled;
    const std::vector<RoastPage>& pages;
    const std::vector<AuditCheck>& checks;
    const Json& speed;                 // the PageSpeed entries (array; may be empty)
    uint64_t cannibalising_pages = 0;  // count_cannibalising of the competing-page groups
    uint64_t groups_with_searches = 0; // groups with at least one Search Console search
};

struct AuditScores {
    Json scores; // object: enabled category key -> integer
    int64_t overall = 0;
};

int64_t category_score(std::string_view category, const std::vector<AuditCheck>& checks,
                       uint64_t pages_ok);
AuditScores score_categories(const AuditScoreInputs& inputs);

} // namespace qv
