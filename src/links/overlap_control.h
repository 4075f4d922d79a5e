#pragma once
// Overlap control as the workflows ask it: the closest candidate of a new line for add_briefs,
// and the daily sweep. OverlapControl, backed by the similarity and the candidates of this
// folder, is the program's.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "links/overlap.h"
#include "links/overlap_candidates.h"
#include "links/overlap_sweep.h"
#include "platform/result.h"
#include "records/ids.h"
#include "records/record_types.h"
#include "store/db.h"

namespace qv {

// The workflows' tests put a fake in the place of overlap control that scripts the verdicts and
// the sweep's shortfalls.
class OverlapService {
public:
    virtual ~OverlapService() = default;
    // The candidate of the site closest to a keyword and title: the strongest verdict, and of
    // equal verdicts the higher score, a later candidate winning a tie; none when no candidate
    // is close. The caller holds the lock.
    virtual std::optional<ClosestOverlap> closest_overlap(Db::Locked& db, SiteId site_id,
                                                          std::optional<BriefId> exclude_brief,
                                                          const std::string& keyword,
                                                          const std::string& title) = 0;
    // Rejects overlapping planned briefs (all sites when none); the report, the topics to top
    // up and the sites to plan again.
    virtual Result<OverlapSweep> overlap_sweep(Db& db, std::optional<SiteId> site_id) = 0;
};

class OverlapControl final : public OverlapService {
public:
    std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                     std::optional<BriefId> exclude_brief);
    // compare_overlap with the item's own tokens made once per item and thread.
    OverlapVerdict compare_overlap(const std::string& keyword, const std::string& title,
                                   const OverlapCandidate& candidate);
    std::optional<ClosestOverlap> closest_overlap(Db::Locked& db, SiteId site_id,
                                                  std::optional<BriefId> exclude_brief,
                                                  const std::string& keyword,
                                                  const std::string& title) override;
    // The sweep of the daily jobs. Never fails.
    Result<OverlapSweep> overlap_sweep(Db& db, std::optional<SiteId> site_id) override;

private:
    std::mutex memo_mutex_; // guards both below
    OverlapIndex index_;    // the candidates' token sets per site, kept up to date
    OverlapTokenMemo memo_; // token sets by text, for when the index could not read its rows
};

} // namespace qv
