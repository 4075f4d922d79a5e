#pragma once
// The overlap report: every pair of a site's articles and planned briefs whose subjects
// overlap, the worst first, with a level, a score in percent and a fixed piece of advice.
// Changes nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/json.h"
#include "records/ids.h"
#include "records/record_types.h"
#include "store/db.h"

namespace qv {

// Two candidates by position, i < j, and how they overlap (never `none`).
struct OverlappingPair {
    size_t a = 0;
    size_t b = 0;
    OverlapVerdict verdict;
};

// The first `limit` pairs of the list whose verdict is not `none`, by unrounded score, highest
// first; equal scores keep the order of i ascending, then j ascending. Only `limit` pairs are
// held at any time, however many overlap.
std::vector<OverlappingPair> overlapping_pairs(const std::vector<OverlapCandidate>& candidates,
                                               size_t limit = SIZE_MAX);

// The answer's entry for one pair: {level, score (percent, rounded half away from zero), advice,
// a, b}, each side {id, kind, title, keyword}.
Json overlap_pair_json(const OverlapCandidate& a, const OverlapCandidate& b,
                       const OverlapVerdict& verdict);

// The command `overlap_report`: at most 200 pairs of the site, whatever its overlap mode. Holds
// the lock until the answer is built; never fails.
std::vector<Json> overlap_report(Db& db, SiteId site_id);

} // namespace qv
