#pragma once
// The store's overlap service backed by the similarity and the candidates of this folder: what
// add_briefs, the brief makers and the writing prompt ask. The daily sweep is not part of it
// yet and keeps the stand-in's answer.

#include "store/services.h"

namespace qv {

class OverlapControl final : public OverlapService {
public:
    std::string read_overlap_mode(const Json& site_row) override;
    std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                     std::optional<BriefId> exclude_brief) override;
    OverlapVerdict compare_overlap(const std::string& keyword, const std::string& title,
                                   const OverlapCandidate& candidate) override;
    std::string overlap_block_for_brief(Db::Locked& db, const Json& site_row, SiteId site_id,
                                        BriefId brief_id, const std::string& keyword,
                                        const std::string& title) override;
};

} // namespace qv
