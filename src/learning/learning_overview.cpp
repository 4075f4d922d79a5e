#include "learning/learning_overview.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "learning/learned_rules.h"
#include "store/store.h"

namespace qv {

namespace {

// Rounded to one decimal, halves away from zero.
double one_decimal(double value) {
    return std::round(value * 10.0) / 10.0;
}

Json as_json(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The single value of an aggregate query; null when it has none or the query fails.
Json single_value(Db::Locked& db, std::string_view sql, const std::vector<SqlValue>& params) {
    auto rows = query_json_rows(db, sql, params);
    if (!rows.ok() || rows->empty() || rows->front().empty()) return nullptr;
    return rows->front().begin().value();
}

// The creation time as SQLite's datetime('now') writes it, the only form articles get. Their
// text order is their time order, and so the order of their weeks.
constexpr std::string_view k_odd_time_test =
    "created_at NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
    "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]'";
constexpr size_t k_trend_weeks = 12;

// The trend by grouping every scored article of the scope.
Result<Json> grouped_trend(Db::Locked& db, const std::vector<SqlValue>& scope) {
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(db,
                                        "SELECT strftime('%Y-%W', created_at) AS week, "
                                        "ROUND(AVG(quality_score),1) AS avg, COUNT(*) AS n FROM "
                                        "articles WHERE quality_score IS NOT NULL AND (?1 IS NULL "
                                        "OR site_id=?1) GROUP BY week ORDER BY week DESC LIMIT 12",
                                        scope));
    return Json(std::move(rows));
}

// The 12 newest weeks with their rounded average score and count, newest first: what grouping
// every scored article by week gives, but read from the newest articles backwards through an
// index until a 13th week begins, so it costs the articles of those weeks and not all of them.
// Each week's scores are summed in id order, as the grouping sums them. A scope with any
// creation time in another form (none that the program writes) is grouped whole.
Result<Json> score_trend(Db::Locked& db, std::optional<int64_t> site_id) {
    const std::vector<SqlValue> scope = {site_id};
    QV_ASSIGN_OR_RETURN(auto odd,
                        query_int(db,
                                  "SELECT 1 FROM articles WHERE " + std::string(k_odd_time_test) +
                                      " AND (?1 IS NULL OR site_id=?1) LIMIT 1",
                                  scope));
    if (odd) return grouped_trend(db, scope);
    QV_ASSIGN_OR_RETURN(
        Statement newest,
        db.prepare(site_id ? "SELECT id, strftime('%Y-%W', created_at), quality_score FROM "
                             "articles INDEXED BY articles_trend_site WHERE quality_score IS NOT "
                             "NULL AND site_id=?1 ORDER BY created_at DESC"
                           : "SELECT id, strftime('%Y-%W', created_at), quality_score FROM "
                             "articles INDEXED BY articles_trend WHERE quality_score IS NOT NULL "
                             "ORDER BY created_at DESC"));
    if (site_id) QV_TRY(newest.bind_all({*site_id}));
    struct Scored {
        int64_t id;
        double score;
    };
    // By week, newest first; the rows without a week (a date that does not exist) last.
    std::vector<std::pair<std::optional<std::string>, std::vector<Scored>>> weeks;
    std::vector<Scored> no_week;
    size_t dated_weeks = 0;
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool row, newest.step());
        if (!row) break;
        const Scored scored{newest.column_int(0), newest.column_real(2)};
        std::optional<std::string> week = newest.column_text(1);
        if (!week) {
            no_week.push_back(scored);
            continue;
        }
        if (weeks.empty() || weeks.back().first != week) {
            if (++dated_weeks > k_trend_weeks) break;
            weeks.emplace_back(std::move(week), std::vector<Scored>());
        }
        weeks.back().second.push_back(scored);
    }
    if (dated_weeks < k_trend_weeks && !no_week.empty())
        weeks.emplace_back(std::nullopt, std::move(no_week));
    Json out = Json::array();
    for (auto& [week, scores] : weeks) {
        std::sort(scores.begin(), scores.end(),
                  [](const Scored& a, const Scored& b) { return a.id < b.id; });
        double sum = 0;
        for (const Scored& s : scores) sum += s.score;
        const double average = sum / static_cast<double>(scores.size());
        // SQLite's own rounding, so that a half reads as it does in SQL.
        const Json rounded = single_value(db, "SELECT ROUND(?1, 1)", {average});
        out.push_back({{"week", week ? Json(*week) : Json(nullptr)},
                       {"avg", rounded},
                       {"n", static_cast<int64_t>(scores.size())}});
    }
    return out;
}

Result<void> change(App& app, Db& db, std::string_view sql, const std::vector<SqlValue>& params) {
    {
        auto held = db.lock();
        QV_TRY(execute(held, sql, params));
    }
    emit_data_changed(app);
    return Ok();
}

} // namespace

Result<Json> learning_overview(Db& db, std::optional<int64_t> site_id) {
    auto held = db.lock();
    const std::vector<SqlValue> scope = {site_id};
    Json out = Json::object();
    const std::optional<double> baseline = site_baseline(held, site_id);
    out["baseline"] = as_json(baseline);

    QV_ASSIGN_OR_RETURN(auto lessons,
                        query_json_rows(held,
                                        "SELECT id, site_id, language, rule, rationale, "
                                        "check_type, source, status, enabled, confirmations, "
                                        "used_n, score_sum, note, created_at FROM lessons WHERE "
                                        "(?1 IS NULL OR site_id=?1 OR site_id IS NULL) ORDER BY "
                                        "enabled DESC, (status='active') DESC, used_n DESC, id "
                                        "DESC",
                                        scope));
    for (Json& lesson : lessons) {
        const int64_t used = json_int64(json_member(lesson, "used_n")).value_or(0);
        const Json& sum = json_member(lesson, "score_sum");
        lesson["avg_score"] = nullptr;
        lesson["effect"] = nullptr;
        if (used < 1 || !sum.is_number()) continue;
        const double avg = sum.get<double>() / static_cast<double>(used);
        lesson["avg_score"] = one_decimal(avg);
        if (baseline) lesson["effect"] = one_decimal(avg - *baseline);
    }
    out["lessons"] = std::move(lessons);

    QV_ASSIGN_OR_RETURN(Json trend, score_trend(held, site_id));
    out["trend"] = std::move(trend);

    out["before_prompt_change"] = nullptr;
    out["after_prompt_change"] = nullptr;
    const Json first = single_value(held,
                                    "SELECT MIN(applied_at) FROM prompt_history WHERE (?1 IS NULL "
                                    "OR site_id IS ?1)",
                                    scope);
    if (first.is_string()) {
        const std::string at = first.get<std::string>();
        out["before_prompt_change"] =
            single_value(held,
                         "SELECT AVG(quality_score) FROM articles WHERE quality_score IS NOT NULL "
                         "AND (?1 IS NULL OR site_id=?1) AND created_at < ?2",
                         {site_id, at});
        out["after_prompt_change"] =
            single_value(held,
                         "SELECT AVG(quality_score) FROM articles WHERE quality_score IS NOT NULL "
                         "AND (?1 IS NULL OR site_id=?1) AND created_at >= ?2",
                         {site_id, at});
    }

    out["last30"] = single_value(held,
                                 "SELECT AVG(quality_score) FROM (SELECT quality_score FROM "
                                 "articles WHERE quality_score IS NOT NULL AND (?1 IS NULL OR "
                                 "site_id=?1) ORDER BY id DESC LIMIT 30)",
                                 scope);
    out["prev30"] = single_value(held,
                                 "SELECT AVG(quality_score) FROM (SELECT quality_score FROM "
                                 "articles WHERE quality_score IS NOT NULL AND (?1 IS NULL OR "
                                 "site_id=?1) ORDER BY id DESC LIMIT 30 OFFSET 30)",
                                 scope);

    QV_ASSIGN_OR_RETURN(auto suggestions,
                        query_json_rows(held,
                                        "SELECT * FROM prompt_suggestions WHERE (?1 IS NULL OR "
                                        "site_id IS ?1) ORDER BY id DESC LIMIT 10",
                                        scope));
    out["suggestions"] = std::move(suggestions);
    QV_ASSIGN_OR_RETURN(auto history,
                        query_json_rows(held,
                                        "SELECT * FROM prompt_history WHERE (?1 IS NULL OR "
                                        "site_id IS ?1) ORDER BY id DESC LIMIT 10",
                                        scope));
    out["history"] = std::move(history);
    out["auto_learn"] = get_setting(held, "auto_learn").value_or("") != "0";
    return out;
}

Result<void> learning_delete(App& app, Db& db, int64_t id) {
    return change(app, db, "DELETE FROM lessons WHERE id=?1", {id});
}

Result<void> learning_promote(App& app, Db& db, int64_t id) {
    return change(app, db, "UPDATE lessons SET status='active', enabled=1 WHERE id=?1", {id});
}

Result<void> learning_set_enabled(App& app, Db& db, int64_t id, bool enabled) {
    return change(app, db, "UPDATE lessons SET enabled=?1, note='' WHERE id=?2",
                  {enabled ? 1 : 0, id});
}

Result<void> learning_set_auto(Db& db, bool enabled) {
    auto held = db.lock();
    QV_TRY(execute(held,
                   "INSERT INTO settings (key,value) VALUES ('auto_learn',?1) ON CONFLICT(key) DO "
                   "UPDATE SET value=?1",
                   {enabled ? "1" : "0"}));
    return Ok();
}

} // namespace qv
