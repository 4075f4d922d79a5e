#include "planning/agenda.h"

#include <algorithm>
#include <map>
#include <string>

#include "planning/schedule_dates.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// How many of the site's briefs each day already holds; failed and rejected briefs give their
// place up. A failed read counts as an empty plan.
std::map<std::string, uint64_t> planned_per_day(Db::Locked& held, SiteId site_id) {
    std::map<std::string, uint64_t> counts;
    auto rows = query_json_rows(held,
                                "SELECT substr(scheduled_at,1,10) AS d, COUNT(*) AS n FROM briefs "
                                "WHERE site_id=?1 AND scheduled_at IS NOT NULL AND status NOT IN "
                                "('failed','rejected') GROUP BY d",
                                {site_id});
    if (!rows.ok()) return counts;
    for (const Json& row : *rows) {
        const Json& day = json_member(row, "d");
        if (!day.is_string()) continue;
        counts[day.get<std::string>()] = json_uint64(json_member(row, "n")).value_or(0);
    }
    return counts;
}

} // namespace

Result<std::vector<Json>> list_agenda(Db& db, std::optional<SiteId> site_id,
                                      std::optional<int64_t> cluster_id) {
    // The briefs planned from yesterday on and those made in the last 30 days come from the
    // planned-date and creation-date indexes; a filter is written in only when there is one,
    // since a parameter's NULL test keeps SQLite from using the other indexes. Every other
    // brief stays unread.
    std::string sql =
        "SELECT b.id, b.title, b.status, b.scheduled_at, b.created_at, b.published_at, "
        "b.article_type, b.content_intent, s.name AS site_name, cl.name AS cluster_name, "
        "(b.status='pending') AS is_estimate, qi.status AS queue_status, qi.last_error AS "
        "queue_error FROM briefs b JOIN sites s ON s.id=b.site_id LEFT JOIN clusters cl ON "
        "cl.id=b.cluster_id LEFT JOIN queue_items qi ON qi.article_id=b.article_id WHERE ";
    sql += site_id ? "b.site_id=?1" : "?1 IS NULL";
    sql += cluster_id ? " AND b.cluster_id=?2" : " AND ?2 IS NULL";
    sql += " AND (b.scheduled_at >= date('now','-1 day') OR b.created_at >= "
           "date('now','-30 day')) ORDER BY COALESCE(b.scheduled_at, b.created_at), b.id LIMIT 200";
    auto held = db.read();
    return query_json_rows(held, sql, {site_id, cluster_id});
}

void replan_site_schedule(Db& db, SiteId site_id) {
    auto held = db.lock();
    auto site = find_site(held, site_id);
    if (!site.ok() || !*site) return;
    const std::vector<int64_t> excluded = (*site)->excluded_weekdays();
    const int64_t posts_per_day = std::max<int64_t>(1, (*site)->min_posts_per_day);

    auto briefs = query_json_rows(held,
                                  "SELECT id FROM briefs WHERE site_id=?1 AND status='pending' AND "
                                  "scheduled_at IS NULL ORDER BY CASE article_type WHEN 'pillar' "
                                  "THEN 0 ELSE 1 END, id",
                                  {site_id});
    if (!briefs.ok() || briefs->empty()) return;

    const Date today = std::chrono::floor<std::chrono::days>(held.clock().utc_now());
    const std::vector<Date> dates =
        plan_schedule_dates(excluded, static_cast<uint64_t>(posts_per_day),
                            planned_per_day(held, site_id), today, briefs->size());
    // Every date in one transaction: a site with thousands of new briefs is one write.
    (void)in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
        for (size_t i = 0; i < dates.size(); ++i) {
            auto id = json_int64(json_member((*briefs)[i], "id"));
            if (!id) continue;
            (void)execute(tx, "UPDATE briefs SET scheduled_at=?1 WHERE id=?2",
                          {day_key(dates[i]) + "T09:00:00+00:00", *id});
        }
        return Ok();
    });
}

void replan_schedule(App& app, Db& db, SiteId site_id) {
    replan_site_schedule(db, site_id);
    emit_data_changed(app);
}

} // namespace qv
