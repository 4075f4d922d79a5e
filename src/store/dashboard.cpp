#include "store/briefs.h"

#include "platform/time.h"
#include "store/store.h"

namespace qv {

Result<Json> pipeline_stats(Db& db, std::optional<SiteId> site_id) {
    // Every figure comes from the kept counts (per site and status, and briefs per day), which
    // triggers update on each write, so the answer costs the same for ten briefs or a hundred
    // thousand. Rows whose count went back to 0 are left out, as a count over the rows would.
    // The site filter is written into the statement only when there is one, so that the key
    // can be used.
    const std::string where_site = site_id ? "site_id=?1" : "?1 IS NULL";
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(auto briefs,
                        query_json_rows(held,
                                        "SELECT status, SUM(n) AS n FROM status_counts WHERE "
                                        "kind='brief' AND " +
                                            where_site + " GROUP BY status HAVING SUM(n) > 0",
                                        {SqlValue(site_id)}));
    QV_ASSIGN_OR_RETURN(
        auto daily,
        query_json_rows(held,
                        "SELECT day, SUM(n) AS total, SUM(CASE WHEN status=?2 THEN n ELSE 0 END) "
                        "AS published, SUM(CASE WHEN status=?3 THEN n ELSE 0 END) AS "
                        "pending_approval FROM brief_days WHERE day >= date('now','-6 day') AND " +
                            where_site + " GROUP BY day HAVING SUM(n) > 0 ORDER BY day",
                        {SqlValue(site_id), BriefStatus::Published, BriefStatus::PendingApproval}));
    QV_ASSIGN_OR_RETURN(
        auto articles,
        query_json_rows(
            held,
            "SELECT status, SUM(n) AS n, CASE WHEN SUM(scored) > 0 THEN "
            "TOTAL(score_billionths) / 1000000000.0 / SUM(scored) END AS avg_quality FROM "
            "status_counts WHERE kind='article' AND " +
                where_site + " GROUP BY status HAVING SUM(n) > 0",
            {SqlValue(site_id)}));
    QV_ASSIGN_OR_RETURN(
        auto sites,
        query_json_rows(held,
                        "SELECT s.id, s.name, COALESCE(SUM(c.n), 0) AS total, "
                        "COALESCE(SUM(CASE WHEN c.status=?1 THEN c.n END), 0) AS published, "
                        "COALESCE(SUM(CASE WHEN c.status=?2 THEN c.n END), 0) AS "
                        "pending_approval FROM sites s LEFT JOIN status_counts c ON "
                        "c.kind='brief' AND c.site_id=s.id GROUP BY s.id ORDER BY s.id",
                        {BriefStatus::Published, BriefStatus::PendingApproval}));
    // Scheduled articles that no hosted-queue item holds, past their date or dated later after
    // a failed send: they wait until the site has taken them (with their date) and published
    // them. The two kinds are counted apart, each from its index: the note stands after the
    // body in the row, so testing it on every scheduled article would read their bodies.
    const std::string count =
        "SELECT COUNT(*) FROM articles a WHERE a.status=?2 AND (?1 IS NULL OR a.site_id=?1) AND "
        "NOT EXISTS (SELECT 1 FROM queue_items q WHERE q.article_id=a.id AND q.status IN "
        "('queued','leased','failed')) AND ";
    QV_ASSIGN_OR_RETURN(auto waiting,
                        query_int(held,
                                  "SELECT (" + count + "a.publish_at <= ?3) + (" + count +
                                      "a.publish_at > ?3 AND a.publish_note<>'')",
                                  {SqlValue(site_id), ArticleStatus::Scheduled,
                                   rfc3339_utc(db.clock().utc_now())}));
    return Json{{"briefs", briefs},
                {"daily", daily},
                {"articles", articles},
                {"sites", sites},
                {"waiting_on_site", waiting.value_or(0)}};
}

} // namespace qv
