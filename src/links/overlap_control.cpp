#include "links/overlap_control.h"

#include "links/overlap.h"
#include "links/overlap_candidates.h"

namespace qv {

std::string OverlapControl::read_overlap_mode(const Json& site_row) {
    return qv::read_overlap_mode(site_row);
}

std::vector<OverlapCandidate> OverlapControl::overlap_candidates(Db::Locked& db, SiteId site_id,
                                                                 std::optional<BriefId> exclude) {
    return qv::overlap_candidates(db, site_id, exclude);
}

OverlapVerdict OverlapControl::compare_overlap(const std::string& keyword, const std::string& title,
                                               const OverlapCandidate& candidate) {
    return qv::compare_overlap(keyword, title, candidate);
}

std::string OverlapControl::overlap_block_for_brief(Db::Locked& db, const Json& site_row,
                                                    SiteId site_id, BriefId brief_id,
                                                    const std::string& keyword,
                                                    const std::string& title) {
    if (qv::read_overlap_mode(site_row) == "off") return "";
    return overlap_prompt_block(qv::overlap_candidates(db, site_id, brief_id), keyword, title);
}

} // namespace qv
