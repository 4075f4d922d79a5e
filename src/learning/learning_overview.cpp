#include "learning/learning_overview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "learning/learned_rules.h"
#include "store/row_changes.h"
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

// The week (strftime's "%Y-%W") of creation times in the form datetime('now') writes, asked of
// SQLite once for each day the walk meets: within a day the time changes nothing, unless it is
// out of range (SQLite reads "24:30:00" as half past midnight of the next day and "25:00:00" as
// no time at all), and such a time is asked by itself.
class WeekOf {
public:
    explicit WeekOf(Db::Locked& db) : db_(db) {}

    Result<std::optional<std::string>> operator()(std::string_view at) {
        const bool in_range = at.size() == 19 && at.substr(11, 2) <= "23" &&
                              at.substr(14, 2) <= "59" && at.substr(17, 2) <= "59";
        if (in_range && asked_ && at.substr(0, 10) == day_) return week_;
        QV_ASSIGN_OR_RETURN(Statement ask, db_.prepare("SELECT strftime('%Y-%W', ?1)"));
        QV_TRY(ask.bind_all({std::string(at)}));
        QV_TRY(ask.step());
        std::optional<std::string> week = ask.column_text(0);
        if (in_range) {
            asked_ = true;
            day_.assign(at.substr(0, 10));
            week_ = week;
        }
        return week;
    }

private:
    Db::Locked& db_;
    bool asked_ = false;
    std::string day_;
    std::optional<std::string> week_;
};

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
        db.prepare(site_id ? "SELECT id, created_at, quality_score FROM articles INDEXED BY "
                             "articles_trend_site WHERE quality_score IS NOT NULL AND site_id=?1 "
                             "ORDER BY created_at DESC"
                           : "SELECT id, created_at, quality_score FROM articles INDEXED BY "
                             "articles_trend WHERE quality_score IS NOT NULL ORDER BY created_at "
                             "DESC"));
    if (site_id) QV_TRY(newest.bind_all({*site_id}));
    struct Scored {
        int64_t id;
        double score;
    };
    // By week, newest first; the rows without a week (a date that does not exist) last.
    std::vector<std::pair<std::optional<std::string>, std::vector<Scored>>> weeks;
    std::vector<Scored> no_week;
    size_t dated_weeks = 0;
    WeekOf week_of(db);
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool row, newest.step());
        if (!row) break;
        const Scored scored{newest.column_int(0), newest.column_real(2)};
        const auto* at = reinterpret_cast<const char*>(sqlite3_column_text(newest.handle(), 1));
        const auto at_size = static_cast<size_t>(sqlite3_column_bytes(newest.handle(), 1));
        QV_ASSIGN_OR_RETURN(std::optional<std::string> week,
                            week_of(std::string_view(at ? at : "", at ? at_size : 0)));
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

// The last article of the later sum, in that order. Outside PromptChangeSums: clang cannot make
// a nested class with member initializers inside std::optional of the enclosing one.
struct LastSummedArticle {
    std::string created_at;
    double score = 0;
    int64_t site_id = 0;
    int64_t id = 0;
};

// The sums of the scope's scores before and after its first prompt change. SQLite's AVG adds
// the scores one by one in the order it reads them (the trend index's: creation time, score,
// site, row id) and divides the sum by their number; these sums are made in that order, so they
// give its averages to the last bit. They take every scored article of the scope, so they are
// kept between calls and brought up to date from the articles changed since (see
// row_changes.h): articles added after the kept ones that come after all of them in that order
// join the later sum; any other change reads them all again.
struct PromptChangeSums {
    std::string first_change;
    RowChanges::Mark mark;
    int64_t seen_id = 0; // the articles up to this id are in the sums as they were at `mark`
    double before = 0;
    int64_t before_n = 0;
    double after = 0;
    int64_t after_n = 0;
    std::optional<LastSummedArticle> last;
};

// The columns both reads give: whether the article comes before the change, then its score,
// creation time, site and id.
constexpr std::string_view k_sum_columns =
    "SELECT created_at < ?2, quality_score, created_at, site_id, id";

void add_row(const Statement& row, PromptChangeSums& sums) {
    const double score = row.column_real(1);
    if (row.column_int(0) != 0) {
        sums.before += score;
        ++sums.before_n;
        return;
    }
    sums.after += score;
    ++sums.after_n;
    if (!sums.last) sums.last.emplace();
    const auto* at = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), 2));
    sums.last->created_at.assign(
        at ? at : "", at ? static_cast<size_t>(sqlite3_column_bytes(row.handle(), 2)) : 0);
    sums.last->score = score;
    sums.last->site_id = row.column_int(3);
    sums.last->id = row.column_int(4);
}

Result<void> read_all_sums(Db::Locked& db, std::optional<int64_t> site_id, PromptChangeSums& sums) {
    PromptChangeSums fresh;
    fresh.first_change = std::move(sums.first_change);
    fresh.mark = db.row_changes().mark(WatchedTable::Articles);
    sums = std::move(fresh);
    QV_ASSIGN_OR_RETURN(auto top, query_int(db, "SELECT MAX(id) FROM articles", {}));
    sums.seen_id = top.value_or(0);
    QV_ASSIGN_OR_RETURN(Statement rows,
                        db.prepare(std::string(k_sum_columns) +
                                   " FROM articles INDEXED BY articles_trend WHERE quality_score "
                                   "IS NOT NULL AND (?1 IS NULL OR site_id=?1) ORDER BY "
                                   "created_at, quality_score, site_id, id"));
    QV_TRY(rows.bind_all({site_id, sums.first_change}));
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool row, rows.step());
        if (!row) return Ok();
        if (rows.column_type(0) != SQLITE_NULL) add_row(rows, sums);
    }
}

// Adds the articles that came after the kept ones; false when a change needs them all read. The
// new rows are found by their id (NOT INDEXED: else SQLite walks the whole trend index for its
// order) and sorted.
Result<bool> add_new_articles(Db::Locked& db, std::optional<int64_t> site_id,
                              PromptChangeSums& sums) {
    RowChanges& changes = db.row_changes();
    const RowChanges::Mark now = changes.mark(WatchedTable::Articles);
    if (now == sums.mark) return true;
    auto changed = changes.changed_since(WatchedTable::Articles, sums.mark);
    if (!changed || changed->empty()) return false;
    const int64_t newest = *std::max_element(changed->begin(), changed->end());
    if (*std::min_element(changed->begin(), changed->end()) <= sums.seen_id) return false;
    const auto& last = sums.last;
    QV_ASSIGN_OR_RETURN(Statement rows,
                        db.prepare(std::string(k_sum_columns) +
                                   ", (created_at, quality_score, site_id, id) > (?4, ?5, ?6, ?7) "
                                   "FROM articles NOT INDEXED WHERE id>?3 AND quality_score IS NOT "
                                   "NULL AND "
                                   "(?1 IS NULL OR site_id=?1) ORDER BY created_at, "
                                   "quality_score, site_id, id"));
    QV_TRY(rows.bind_all({site_id, sums.first_change, sums.seen_id,
                          last ? SqlValue(last->created_at) : SqlValue(nullptr),
                          last ? SqlValue(last->score) : SqlValue(nullptr),
                          last ? SqlValue(last->site_id) : SqlValue(nullptr),
                          last ? SqlValue(last->id) : SqlValue(nullptr)}));
    PromptChangeSums updated = sums;
    bool first = true;
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool row, rows.step());
        if (!row) break;
        if (rows.column_type(0) == SQLITE_NULL) continue;
        if (rows.column_int(0) != 0) return false;
        if (first && last && rows.column_int(5) != 1) return false;
        first = false;
        add_row(rows, updated);
    }
    updated.mark = now;
    updated.seen_id = newest;
    sums = std::move(updated);
    return true;
}

// The averages before and after the scope's first prompt change (a text), as AVG gives them.
Result<std::pair<Json, Json>> prompt_change_averages(Db::Locked& db, std::optional<int64_t> site_id,
                                                     const std::string& first_change,
                                                     PromptChangeSums& sums) {
    bool current = false;
    if (sums.first_change == first_change && sums.mark.epoch != 0) {
        QV_ASSIGN_OR_RETURN(current, add_new_articles(db, site_id, sums));
    }
    if (!current) {
        sums.first_change = first_change;
        QV_TRY(read_all_sums(db, site_id, sums));
    }
    const auto average = [](double sum, int64_t n) {
        return n > 0 ? Json(sum / static_cast<double>(n)) : Json(nullptr);
    };
    return std::pair{average(sums.before, sums.before_n), average(sums.after, sums.after_n)};
}

// What the overview keeps of a scope between calls: the trend, which changes only with the
// articles, and the sums around the first prompt change.
struct KeptScope {
    RowChanges::Mark trend_mark; // epoch 0: none kept
    Json trend;
    PromptChangeSums sums;
};

// The kept scopes of every connection, under their own mutex: the kept figures of a connection
// never match another's articles' position, so another connection's are made afresh.
struct KeptScopes {
    std::mutex mutex;
    std::map<std::optional<int64_t>, KeptScope> scopes;
};
KeptScopes& kept_scopes() {
    static KeptScopes kept;
    return kept;
}

Result<Json> kept_trend(Db::Locked& db, std::optional<int64_t> site_id, KeptScope& kept) {
    const RowChanges::Mark now = db.row_changes().mark(WatchedTable::Articles);
    if (kept.trend_mark.epoch != 0 && kept.trend_mark == now) return kept.trend;
    QV_ASSIGN_OR_RETURN(Json trend, score_trend(db, site_id));
    kept.trend = trend;
    kept.trend_mark = now;
    return trend;
}

// The trend and the averages around the first prompt change (none: no change), with what is
// kept of the scope brought up to date; a failure leaves nothing kept.
Result<void> articles_figures(Db::Locked& db, std::optional<int64_t> site_id,
                              const Json& first_change, Json& out) {
    KeptScopes& kept = kept_scopes();
    std::lock_guard hold(kept.mutex);
    // One entry for each scope asked for; a few hundred sites at most.
    if (kept.scopes.size() > 1000) kept.scopes.clear();
    KeptScope& scope = kept.scopes[site_id];
    auto figures = [&]() -> Result<void> {
        QV_ASSIGN_OR_RETURN(out["trend"], kept_trend(db, site_id, scope));
        out["before_prompt_change"] = nullptr;
        out["after_prompt_change"] = nullptr;
        if (!first_change.is_string()) return Ok();
        QV_ASSIGN_OR_RETURN(
            auto averages,
            prompt_change_averages(db, site_id, first_change.get<std::string>(), scope.sums));
        out["before_prompt_change"] = std::move(averages.first);
        out["after_prompt_change"] = std::move(averages.second);
        return Ok();
    };
    auto done = figures();
    if (!done.ok()) kept.scopes.erase(site_id);
    return done;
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

    const Json first = single_value(held,
                                    "SELECT MIN(applied_at) FROM prompt_history WHERE (?1 IS NULL "
                                    "OR site_id IS ?1)",
                                    scope);
    QV_TRY(articles_figures(held, site_id, first, out));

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
