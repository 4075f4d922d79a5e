#include "store/briefs.h"

#include "store/store.h"

namespace qv {

Result<Json> pipeline_stats(Db& db, std::optional<SiteId> site_id) {
    // Each count reads one index (per status, per site and status, by creation date), never a
    // row. The site filter is written into the statement only when there is one: a test of the
    // parameter for NULL would keep SQLite from using the per-site indexes at all.
    const std::string where_site = site_id ? "site_id=?1" : "?1 IS NULL";
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto briefs, query_json_rows(held,
                                                     "SELECT status, COUNT(*) AS n FROM briefs "
                                                     "WHERE " +
                                                         where_site + " GROUP BY status",
                                                     {SqlValue(site_id)}));
    QV_ASSIGN_OR_RETURN(
        auto daily,
        query_json_rows(
            held,
            "SELECT date(created_at) AS day, COUNT(*) AS total, "
            "SUM(status=?2) AS published, SUM(status=?3) AS "
            "pending_approval FROM briefs WHERE created_at >= date('now','-6 day') AND " +
                // The week's briefs by their creation date; the site is checked in
                // the same index ("+" keeps SQLite from walking all of the site's).
                std::string(site_id ? "+" : "") + where_site + " GROUP BY day ORDER BY day",
            {SqlValue(site_id), BriefStatus::Published, BriefStatus::PendingApproval}));
    QV_ASSIGN_OR_RETURN(auto articles,
                        query_json_rows(held,
                                        "SELECT status, COUNT(*) AS n, AVG(quality_score) AS "
                                        "avg_quality FROM articles WHERE " +
                                            where_site + " GROUP BY status",
                                        {SqlValue(site_id)}));
    QV_ASSIGN_OR_RETURN(
        auto sites,
        query_json_rows(held,
                        "SELECT s.id, s.name, (SELECT COUNT(*) FROM briefs b WHERE "
                        "b.site_id=s.id) AS total, (SELECT COUNT(*) FROM briefs b WHERE "
                        "b.site_id=s.id AND b.status=?1) AS published, (SELECT COUNT(*) "
                        "FROM briefs b WHERE b.site_id=s.id AND b.status=?2) AS "
                        "pending_approval FROM sites s",
                        {BriefStatus::Published, BriefStatus::PendingApproval}));
    return Json{{"briefs", briefs}, {"daily", daily}, {"articles", articles}, {"sites", sites}};
}

} // namespace qv
