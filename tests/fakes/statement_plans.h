#pragma once
// What the plan checks share: every statement a connection runs, recorded as SQLite prepared it,
// and the query plan SQLite makes for a statement.

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.h"

namespace qv::testing {

// Every statement run on `db` while it lives, on its writing connection and its read connections,
// but for the checks' own EXPLAIN and the reads' own transaction statements (the statements of
// triggers are left out: they run inside the statement that fired them).
class StatementLog {
public:
    explicit StatementLog(Db& db) : db_(db) {
        auto held = db_.lock();
        sqlite3_trace_v2(held.handle(), SQLITE_TRACE_STMT, &StatementLog::record, this);
        db_.on_each_read_connection([this](sqlite3* handle) {
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &StatementLog::record, this);
        });
    }
    ~StatementLog() {
        db_.on_each_read_connection(
            [](sqlite3* handle) { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
        auto held = db_.lock();
        sqlite3_trace_v2(held.handle(), 0, nullptr, nullptr);
    }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    std::vector<std::string> take() {
        std::lock_guard held(mutex_);
        return std::exchange(statements_, {});
    }

private:
    static int record(unsigned, void* self, void* stmt, void* text) {
        const char* expanded = static_cast<const char*>(text);
        if (expanded && expanded[0] == '-' && expanded[1] == '-') return 0; // a trigger's
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (!sql || std::string_view(sql).starts_with("EXPLAIN")) return 0; // the checks' own
        const std::string_view text_of(sql);
        if (text_of == "BEGIN" || text_of == "COMMIT" || text_of == "ROLLBACK" ||
            text_of == "SELECT 1 FROM sqlite_schema LIMIT 1")
            return 0; // a read's own
        auto& log = *static_cast<StatementLog*>(self);
        std::lock_guard held(log.mutex_);
        log.statements_.emplace_back(sql);
        return 0;
    }
    Db& db_;
    std::mutex mutex_;
    std::vector<std::string> statements_;
};

// One step of a query plan: its id, its parent's and SQLite's text for it ("SCAN b").
struct PlanStep {
    int id = 0;
    int parent = 0;
    std::string detail;
};

// The plan of `sql` with every parameter bound as NULL (the plan does not depend on the values);
// empty when the text is not a statement SQLite can plan. The caller holds the lock.
inline std::vector<PlanStep> query_plan(sqlite3* handle, const std::string& sql) {
    std::vector<PlanStep> plan;
    sqlite3_stmt* stmt = nullptr;
    const std::string explained = "EXPLAIN QUERY PLAN " + sql;
    if (sqlite3_prepare_v2(handle, explained.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return plan;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
        plan.push_back(
            {sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1), detail ? detail : ""});
    }
    sqlite3_finalize(stmt);
    return plan;
}

inline std::vector<PlanStep> query_plan(Db& db, const std::string& sql) {
    auto held = db.lock();
    return query_plan(held.handle(), sql);
}

} // namespace qv::testing
