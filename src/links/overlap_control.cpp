/*
 * Answers overlap questions through the free functions of this folder and adds the state kept
 * between calls. A closest-candidate request goes to the index first and to the comparison with
 * the token memo only if the index fails. That request and compare_overlap take the item's tokens
 * from the same per-thread slot.
 */
#include "links/overlap_control.h"

#include "links/overlap.h"
#include "links/overlap_candidates.h"
#include "links/overlap_sweep.h"

namespace qv {

std::vector<OverlapCandidate> OverlapControl::overlap_candidates(Db::Locked& db, SiteId site_id,
                                                                 std::optional<BriefId> exclude) {
    // The qualifier is needed: the bare name would find this member and call itself without end.
    return qv::overlap_candidates(db, site_id, exclude);
}

namespace {

// The callers compare one new item with every candidate of a site in turn (add_briefs does so
// for each line, under the lock), so the item's own tokens are made once per item and thread.
const OverlapSubject& subject_of(const std::string& keyword, const std::string& title) {
    thread_local struct {
        bool made = false;
        std::string keyword;
        std::string title;
        OverlapSubject subject;
    } last;
    // The flag tells the untouched slot from an item whose keyword and title are both empty.
    if (!last.made || last.keyword != keyword || last.title != title) {
        last.subject = overlap_subject(keyword, title);
        last.keyword = keyword;
        last.title = title;
        last.made = true;
    }
    // The reference is good only until this thread asks for a different item, which overwrites the
    // slot.
    return last.subject;
}

} // namespace

OverlapVerdict OverlapControl::compare_overlap(const std::string& keyword, const std::string& title,
                                               const OverlapCandidate& candidate) {
    return qv::compare_overlap(subject_of(keyword, title), candidate.focus_keyword,
                               candidate.title);
}

std::optional<ClosestOverlap> OverlapControl::closest_overlap(Db::Locked& db, SiteId site_id,
                                                              std::optional<BriefId> exclude_brief,
                                                              const std::string& keyword,
                                                              const std::string& title) {
    // Held to the end, since the fallback uses the shared memo just as the first try uses the
    // index.
    std::lock_guard lock(memo_mutex_);
    const OverlapSubject& subject = subject_of(keyword, title);
    auto kept = index_.closest(db, site_id, exclude_brief, subject);
    // Success without a candidate is an answer too and is returned as it is.
    if (kept.ok()) return std::move(*kept);
    return closest_overlap_candidate(db, site_id, exclude_brief, subject, memo_);
}

Result<OverlapSweep> OverlapControl::overlap_sweep(Db& db, std::optional<SiteId> site_id) {
    return qv::overlap_sweep(db, site_id);
}

} // namespace qv
