#pragma once
// The briefs whose writing run is going on in this process. The stored status alone cannot tell
// a run that is still going from one that died with an earlier process, so the stuck-write
// repair, resending and "Write now" ask here before they touch a brief.

#include <optional>
#include <utility>
#include <vector>

#include "platform/running_set.h"
#include "records/ids.h"

namespace qv {

class LiveRuns {
public:
    // A claim on one brief; the brief counts as live until the claim is destroyed.
    class Claim {
    public:
        BriefId brief_id() const { return claim_.key(); }

    private:
        friend class LiveRuns;
        explicit Claim(RunningSet<BriefId>::Claim claim) : claim_(std::move(claim)) {}
        RunningSet<BriefId>::Claim claim_;
    };

    // A claim on `brief_id`, or none when a run of that brief is already live.
    std::optional<Claim> claim(BriefId brief_id) {
        auto claimed = runs_.claim(brief_id);
        if (!claimed) return std::nullopt;
        return Claim(std::move(*claimed));
    }

    bool is_live(BriefId brief_id) const { return runs_.contains(brief_id); }

    std::vector<BriefId> ids() const { return runs_.keys(); }

private:
    RunningSet<BriefId> runs_;
};

} // namespace qv
