/*
 * Creates clusters under a slug that is free on their site and records a topic's progress or
 * failure.
 */
#include "planning/cluster_helpers.h"

#include "platform/slug.h"
#include "store/store.h"

namespace qv {

Result<int64_t> create_cluster(Db::Locked& db, const TopicContext& context, std::string_view name) {
    const std::string base = slugify(name);
    std::string candidate = base;
    // With "solar" and "solar-1" taken, the passes try "solar", "solar-1" and "solar-2" and stop
    // at the last. A failed count returns its error, so it cannot keep the loop running.
    for (int64_t n = 1;; ++n) {
        QV_ASSIGN_OR_RETURN(
            auto taken, query_int(db, "SELECT COUNT(*) FROM clusters WHERE site_id=?1 AND slug=?2",
                                  {context.site_id, candidate}));
        if (taken.value_or(0) == 0) break;
        candidate = base + "-" + std::to_string(n);
    }
    QV_TRY(execute(db,
                   "INSERT INTO clusters (site_id, topic_id, name, slug, description) VALUES "
                   "(?1,?2,?3,?4,?5)",
                   {context.site_id, context.topic_id, name, candidate, context.description}));
    QV_ASSIGN_OR_RETURN(auto id, query_int(db, "SELECT last_insert_rowid()"));
    return id.value_or(0);
}

void set_topic_status(Db& db, int64_t topic_id, std::string_view status,
                      std::optional<std::string> error) {
    // generate_cluster_plan calls this before planning and again after a failure, both times
    // outside the lock that plan_cluster takes to store the plan.
    auto held = db.lock();
    (void)execute(held, "UPDATE topics SET status=?1, error=?2 WHERE id=?3",
                  {status, error, topic_id});
}

} // namespace qv
