#pragma once
// The store's overlap service backed by the similarity and the candidates of this folder: what
// add_briefs, the brief makers and the daily sweep ask.

#include <mutex>

#include "links/overlap.h"
#include "links/topic_replacement.h"
#include "store/services.h"

namespace qv {

class OverlapControl final : public OverlapService {
public:
    // Without the bundle, the sweep re-plans through the stand-in topics service.
    OverlapControl() = default;
    // `ports` belongs to the bundle this service is part of; it outlives the service.
    explicit OverlapControl(LinksPorts& ports) : ports_(&ports) {}

    std::string read_overlap_mode(const Json& site_row) override;
    std::vector<OverlapCandidate> overlap_candidates(Db::Locked& db, SiteId site_id,
                                                     std::optional<BriefId> exclude_brief) override;
    OverlapVerdict compare_overlap(const std::string& keyword, const std::string& title,
                                   const OverlapCandidate& candidate) override;
    std::optional<ClosestOverlap> closest_overlap(Db::Locked& db, SiteId site_id,
                                                  std::optional<BriefId> exclude_brief,
                                                  const std::string& keyword,
                                                  const std::string& title) override;
    // The sweep of the daily jobs; only its per-topic counts. Never fails.
    Result<std::vector<TopicShortfall>> overlap_sweep(Db& db,
                                                      std::optional<SiteId> site_id) override;

private:
    LinksPorts* ports_ = nullptr;
    std::mutex memo_mutex_;
    OverlapTokenMemo memo_; // the stored keywords' and titles' token sets
};

} // namespace qv
