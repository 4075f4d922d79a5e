#include "store/store.h"

#include <cmath>
#include <sqlite3.h>

#include "store/sites.h"

namespace qv {

Result<std::optional<Json>> row_to_json(Statement& stmt, const std::vector<std::string>& names) {
    QV_ASSIGN_OR_RETURN(bool has_row, stmt.step());
    if (!has_row) return std::optional<Json>();
    Json row = Json::object();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        Json value;
        switch (stmt.column_type(i)) {
        case SQLITE_INTEGER:
            value = stmt.column_int(i);
            break;
        case SQLITE_FLOAT: {
            double d = stmt.column_real(i);
            if (std::isfinite(d)) value = d;
            break;
        }
        case SQLITE_TEXT:
            value = *stmt.column_text(i);
            break;
        default:
            break; // NULL and BLOB
        }
        row[names[static_cast<size_t>(i)]] = std::move(value);
    }
    return std::optional<Json>(std::move(row));
}

Result<std::vector<Json>> query_json_rows(Db::Locked& db, std::string_view sql,
                                          const std::vector<SqlValue>& params) {
    QV_ASSIGN_OR_RETURN(Statement stmt, Statement::prepare(db.handle(), sql));
    std::vector<std::string> names;
    for (int i = 0; i < stmt.column_count(); ++i) names.push_back(stmt.column_name(i));
    QV_TRY(stmt.bind_all(params));
    std::vector<Json> rows;
    for (;;) {
        QV_ASSIGN_OR_RETURN(std::optional<Json> row, row_to_json(stmt, names));
        if (!row) return rows;
        rows.push_back(std::move(*row));
    }
}

Result<int64_t> execute(Db::Locked& db, std::string_view sql, const std::vector<SqlValue>& params) {
    QV_ASSIGN_OR_RETURN(Statement stmt, Statement::prepare(db.handle(), sql));
    QV_TRY(stmt.bind_all(params));
    while (true) {
        QV_ASSIGN_OR_RETURN(bool row, stmt.step());
        if (!row) break;
    }
    return static_cast<int64_t>(sqlite3_changes64(db.handle()));
}

Result<std::optional<int64_t>> query_int(Db::Locked& db, std::string_view sql,
                                         const std::vector<SqlValue>& params) {
    QV_ASSIGN_OR_RETURN(Statement stmt, Statement::prepare(db.handle(), sql));
    QV_TRY(stmt.bind_all(params));
    QV_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row || stmt.column_type(0) != SQLITE_INTEGER) return std::optional<int64_t>();
    return std::optional<int64_t>(stmt.column_int(0));
}

Result<void> in_transaction(Db::Locked& db, const std::function<Result<void>(Db::Locked&)>& work) {
    QV_TRY(execute(db, "BEGIN IMMEDIATE"));
    Result<void> done = work(db);
    if (done.ok()) {
        auto committed = execute(db, "COMMIT");
        if (committed.ok()) return Ok();
        done = Error(committed.error());
    }
    (void)execute(db, "ROLLBACK");
    return done;
}

bool is_credential_setting(std::string_view key) {
    static constexpr std::string_view k_keys[] = {
        "anthropic_api_key", "openai_api_key", "serper_api_key",     "pixabay_api_key",
        "pagespeed_api_key", "image_api_key",  "image_text_api_key", "queue_api_key",
    };
    for (auto k : k_keys)
        if (k == key) return true;
    return false;
}

std::optional<std::string> get_setting(Db::Locked& db, std::string_view key) {
    auto rows = query_json_rows(db, "SELECT value FROM settings WHERE key = ?1", {key});
    if (!rows.ok() || rows->empty()) return std::nullopt;
    const Json& value = rows->front()["value"];
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    if (!is_credential_setting(key)) return text;
    auto plain = db.secrets().open(text);
    if (!plain || plain->empty()) return std::nullopt;
    return plain;
}

Result<void> set_setting(Db::Locked& db, std::string_view key, std::string_view value) {
    std::string stored = is_credential_setting(key) ? db.secrets().seal(value) : std::string(value);
    QV_TRY(execute(db,
                   "INSERT INTO settings (key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE "
                   "SET value=?2",
                   {key, stored}));
    return Ok();
}

Json parse_json_member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return nullptr;
    auto parsed = parse_json(it->get_ref<const std::string&>());
    if (!parsed.ok()) return nullptr;
    return std::move(parsed).value();
}

Result<Json> get_site(Db::Locked& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(db, "SELECT * FROM sites WHERE id=?1", {site_id}));
    if (rows.empty()) return Error("Site not found");
    Json row = std::move(rows.front());
    open_site_row_secrets(db.secrets(), row);
    return row;
}

Result<Json> get_site(Db& db, SiteId site_id) {
    auto held = db.lock();
    return get_site(held, site_id);
}

void write_log(Db::Locked& db, std::optional<BriefId> brief_id, std::string_view message) {
    (void)execute(db, "INSERT INTO logs (brief_id, message) VALUES (?1, ?2)",
                  {SqlValue(brief_id), message});
}

void set_brief_status(Db& db, BriefId brief_id, BriefStatus status,
                      std::optional<std::string> error) {
    auto held = db.lock();
    (void)execute(held, "UPDATE briefs SET status=?1, error=?2 WHERE id=?3",
                  {status, SqlValue(error), brief_id});
    std::string line = "status -> " + std::string(status_text(status));
    if (error) line += ": " + *error;
    write_log(held, brief_id, line);
}

} // namespace qv
