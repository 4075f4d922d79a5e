/*
 * Calls an expansion function per topic until the lost briefs are made up or the attempts run out;
 * the command sweeps, re-plans dates, replaces briefs and then emits the event, in that order.
 */
#include "planning/sweep_replacement.h"

#include "planning/agenda.h"
#include "planning/expansion_task.h"

namespace qv {

namespace {

constexpr int k_expansion_attempts = 3;

} // namespace

uint64_t replace_rejected_briefs(const std::vector<TopicShortfall>& rejected_topic_counts,
                                 const TopicExpansion& expand) {
    uint64_t total = 0;
    for (const TopicShortfall& topic : rejected_topic_counts) {
        int64_t got = 0;
        // A failed or empty call still uses up an attempt: for 5 lost briefs, calls that make 2,
        // fail and make 3 are asked for 5, 3 and 3.
        for (int attempt = 0; attempt < k_expansion_attempts && got < topic.count; ++attempt) {
            auto made = expand(topic.topic_id, topic.count - got);
            if (made.ok() && *made > 0) got += *made;
        }
        total += static_cast<uint64_t>(got);
    }
    return total;
}

uint64_t replace_rejected_briefs(Db& db, const std::vector<TopicShortfall>& rejected_topic_counts) {
    return replace_rejected_briefs(rejected_topic_counts, [&db](int64_t topic_id, int64_t wanted) {
        return expand_topic_now(db, topic_id, wanted);
    });
}

uint64_t replan_and_replace(Db& db, const OverlapSweep& sweep) {
    for (SiteId site_id : sweep.changed_sites) replan_site_schedule(db, site_id);
    return replace_rejected_briefs(db, sweep.rejected_topic_counts);
}

Json overlap_cleanup(App& app, Db& db, std::optional<SiteId> site_id) {
    OverlapSweep sweep = overlap_sweep(db, site_id);
    sweep.report["replaced"] = replan_and_replace(db, sweep);
    emit_data_changed(app);
    // A member is not moved implicitly on return; without the move the report would be copied.
    return std::move(sweep.report);
}

} // namespace qv
