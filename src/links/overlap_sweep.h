#pragma once
// The overlap sweep: walks the candidates of one site or of every site, finds the items that
// duplicate an item of higher standing, and cancels the planned ones (status "rejected" with
// the reason as error). Published articles are never changed, only reported.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/json.h"
#include "records/ids.h"
#include "records/record_types.h"
#include "store/db.h"

namespace qv {

// A topic that lost briefs to the overlap sweep, and how many.
struct TopicShortfall {
    int64_t topic_id = 0;
    int64_t count = 0;
};

struct OverlapSweep {
    // {cancelled: ["{title} → {title of the item it duplicates}", ...],
    //  live: [{keep: {id, title}, duplicate: {id, title}}, ...]}
    Json report;
    // The topics that lost planned briefs, each once, in the order of their first loss.
    std::vector<TopicShortfall> rejected_topic_counts;
    // The sites where the sweep cancelled something, in the order it swept them; their
    // schedules are planned again by the caller.
    std::vector<SiteId> changed_sites;
};

// The candidates in the sweep's order: published articles, then the other articles, then the
// planned briefs; by id within each.
std::vector<OverlapCandidate> sweep_order(std::vector<OverlapCandidate> candidates);

// For each candidate of an ordered list, the position of the item it duplicates: the first one
// kept before it whose keyword makes it a duplicate. None means the candidate is kept. Items
// that duplicate another are not kept, so nothing is measured against them.
std::vector<std::optional<size_t>> sweep_duplicates(const std::vector<OverlapCandidate>& ordered);

// Sweeps every site (or only `site_filter`) whose overlap mode is not "off". Takes the lock per
// site, for its whole pass, which is one transaction, and names each site where it cancelled
// something. A brief counts as cancelled only when its row was changed.
// Never fails: a failing statement is skipped, and a pass that cannot commit is left out of the
// report.
OverlapSweep overlap_sweep(Db& db, std::optional<SiteId> site_filter);

} // namespace qv
