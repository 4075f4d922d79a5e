#include "store/briefs.h"

#include "store/store.h"

namespace qv {

namespace {

struct ListStatement {
    std::string sql;
    std::vector<SqlValue> params;
};

ListStatement list_briefs_statement(const std::optional<std::string>& status,
                                    std::optional<SiteId> site_id,
                                    const std::optional<std::string>& search) {
    std::optional<std::string> pattern;
    if (search && !search->empty()) pattern = "%" + *search + "%";
    // The page of ids is picked first from the queue's indexes (one per filter, in the list's
    // order, so the walk stops at the 500th), and only those briefs are read whole: sorting
    // every brief of the file with all its columns took longer the more briefs there were.
    // A filter left out is written as its parameter's NULL test, which holds for every row.
    // The article's score is read from the articles' list index: in the row it stands after
    // the body, whose overflow pages would be read for it. Its failed checks are the kept count.
    std::string sql =
        "SELECT b.*, s.name AS site_name, c.name AS cluster_name, a.quality_score AS "
        "quality_score, COALESCE(f.n,0) AS failed_checks, qi.status AS queue_status, "
        "qi.last_error AS "
        "queue_error FROM (SELECT b.id FROM briefs b JOIN sites s ON s.id=b.site_id WHERE ";
    sql += status ? "b.status=?1" : "?1 IS NULL";
    sql += site_id ? " AND b.site_id=?2" : " AND ?2 IS NULL";
    sql += pattern ? " AND (b.title LIKE ?3 OR b.focus_keyword LIKE ?3)" : " AND ?3 IS NULL";
    sql += " ORDER BY COALESCE(b.scheduled_at,'9999') ASC, b.id DESC LIMIT 500) AS page JOIN "
           "briefs b ON b.id=page.id JOIN sites s ON s.id=b.site_id LEFT JOIN clusters c ON "
           "c.id=b.cluster_id LEFT JOIN articles a INDEXED BY articles_list ON "
           "a.id=b.article_id LEFT JOIN failed_check_counts f ON f.article_id=b.article_id LEFT "
           "JOIN queue_items qi ON qi.article_id=b.article_id ORDER BY "
           "COALESCE(b.scheduled_at,'9999') ASC, b.id DESC";
    return {std::move(sql), {SqlValue(status), SqlValue(site_id), SqlValue(pattern)}};
}

} // namespace

Result<std::vector<Json>> list_briefs(Db& db, const std::optional<std::string>& status,
                                      std::optional<SiteId> site_id,
                                      const std::optional<std::string>& search) {
    ListStatement list = list_briefs_statement(status, site_id, search);
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held, list.sql, list.params));
    for (Json& row : rows) db.kept_ends().show("briefs", row);
    return rows;
}

Result<std::string> list_briefs_text(Db& db, const std::optional<std::string>& status,
                                     std::optional<SiteId> site_id,
                                     const std::optional<std::string>& search) {
    ListStatement list = list_briefs_statement(status, site_id, search);
    auto held = db.read();
    QV_ASSIGN_OR_RETURN(std::string text, query_json_rows_text(held, list.sql, list.params));
    // A run's end that is not saved yet (a full disk) shows as it ended.
    return db.kept_ends().show_in_text("briefs", std::move(text));
}

Result<Json> get_brief(Db& db, BriefId brief_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto briefs,
                        query_json_rows(held,
                                        "SELECT b.*, s.name AS site_name FROM briefs b JOIN sites "
                                        "s ON s.id=b.site_id WHERE b.id=?1",
                                        {brief_id}));
    if (briefs.empty()) return Error("Brief not found");
    db.kept_ends().show("briefs", briefs.front());
    QV_ASSIGN_OR_RETURN(auto logs, query_json_rows(held,
                                                   "SELECT message, created_at FROM logs WHERE "
                                                   "brief_id=?1 ORDER BY id DESC LIMIT 50",
                                                   {brief_id}));
    return Json{{"brief", std::move(briefs.front())}, {"logs", std::move(logs)}};
}

Result<void> update_brief(App& app, Db& db, BriefId brief_id, const std::string& title,
                          const std::string& focus_keyword,
                          const std::vector<std::string>& secondary_keywords,
                          const std::string& instructions) {
    std::string keywords = json_dump(Json(secondary_keywords));
    {
        auto held = db.lock();
        QV_TRY(execute(held,
                       "UPDATE briefs SET title=?1, focus_keyword=?2, secondary_keywords=?3, "
                       "brief_content=json_set(brief_content,'$.title',?1,'$.focus_keyword',?2,"
                       "'$.secondary_keywords',json(?3),'$.instructions',?4) WHERE id=?5",
                       {title, focus_keyword, keywords, instructions, brief_id}));
    }
    emit_data_changed(app);
    return Ok();
}

Result<void> delete_brief(App& app, Db& db, BriefId brief_id) {
    {
        auto held = db.lock();
        QV_TRY(execute(held, "DELETE FROM briefs WHERE id=?1", {brief_id}));
    }
    emit_data_changed(app);
    return Ok();
}

Result<uint64_t> resend_briefs(App& app, Db& db, const std::vector<BriefId>& ids) {
    {
        auto held = db.lock();
        if (get_setting(held, "allow_brief_resend") == "0")
            return Error("Resending is disabled in Settings");
    }
    if (ids.size() > k_max_resend_briefs)
        return Error("Resend at most " + std::to_string(k_max_resend_briefs) +
                     " briefs at a time.");
    // One transaction per chunk: a commit per brief made large lists take minutes, and between
    // chunks the lock is free for the other commands.
    constexpr size_t k_chunk = 500;
    const std::string line = "status -> " + std::string(status_text(BriefStatus::Pending));
    uint64_t queued = 0;
    for (size_t start = 0; start < ids.size(); start += k_chunk) {
        auto held = db.lock();
        uint64_t in_chunk = 0;
        const auto chunk = in_transaction(held, [&](Db::Locked& tx) -> Result<void> {
            for (size_t i = start; i < std::min(ids.size(), start + k_chunk); ++i) {
                // A brief whose run is still going would be written a second time once pending.
                if (db.live_runs().is_live(ids[i])) continue;
                // A pending brief was never written: there is nothing to send again.
                auto changed = execute(tx,
                                       "UPDATE briefs SET retry_count=0, status=?1, error=NULL "
                                       "WHERE id=?2 AND status<>?1",
                                       {BriefStatus::Pending, ids[i]});
                if (!changed.ok() || *changed == 0) continue;
                write_log(tx, ids[i], line);
                ++in_chunk;
            }
            return Ok();
        });
        if (chunk.ok()) queued += in_chunk;
    }
    emit_data_changed(app);
    return queued;
}

} // namespace qv
