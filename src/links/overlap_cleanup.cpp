/*
 * Sweeps for overlapping planned briefs, passes the shortfalls the sweep returns to topic
 * expansion, and adds the number of briefs made to the sweep's own report.
 */
#include "links/overlap_cleanup.h"

#include "links/overlap_sweep.h"

namespace qv {

namespace {

constexpr int k_expansion_attempts = 3;

} // namespace

uint64_t replace_rejected_briefs(Db& db, TopicService& topics,
                                 const std::vector<TopicShortfall>& rejected_topic_counts) {
    uint64_t total = 0;
    for (const TopicShortfall& topic : rejected_topic_counts) {
        int64_t got = 0;
        for (int attempt = 0; attempt < k_expansion_attempts && got < topic.count; ++attempt) {
            // With a count of 5 and a first result of 3, the second attempt asks for 2. A failed
            // or empty attempt adds nothing but still uses up one of the three.
            auto made = topics.expand_topic(db, topic.topic_id, topic.count - got);
            if (made.ok() && *made > 0) got += *made;
        }
        total += static_cast<uint64_t>(got);
    }
    return total;
}

Json overlap_cleanup(App& app, Db& db, LinksPorts& ports, std::optional<SiteId> site_id) {
    OverlapSweep sweep = overlap_sweep(db, *ports.topics, site_id);
    const uint64_t replaced =
        replace_rejected_briefs(db, *ports.topics, sweep.rejected_topic_counts);
    sweep.report["replaced"] = replaced;
    emit_data_changed(app);
    // A member of a local is not moved implicitly; without the move the report would be copied.
    return std::move(sweep.report);
}

} // namespace qv
