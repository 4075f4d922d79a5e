/*
 * Reads and writes library rows whose columns may hold raw bytes. query_library_rows prepares a
 * statement, binds its parameters and copies every row into cells, so the result outlives the
 * statement. insert_chunk binds by hand through the SQLite interface, because the vector has to go
 * in as a blob. Errors come back as results, not exceptions from SQLite.
 */
#include "library/library_rows.h"

#include <sqlite3.h>

namespace qv {

Result<std::vector<LibraryRow>> query_library_rows(Db::Locked& db, std::string_view sql,
                                                   const std::vector<SqlValue>& params) {
    QV_ASSIGN_OR_RETURN(Statement stmt, Statement::prepare(db.handle(), sql));
    QV_TRY(stmt.bind_all(params));
    std::vector<LibraryRow> rows;
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool more, stmt.step());
        if (!more) break;
        // One cell per column, also for nulls, so callers can index a row by the position in their
        // SELECT.
        LibraryRow row(static_cast<size_t>(stmt.column_count()));
        for (int i = 0; i < stmt.column_count(); ++i) {
            LibraryCell& cell = row[static_cast<size_t>(i)];
            switch (stmt.column_type(i)) {
            case SQLITE_INTEGER:
                cell.integer = stmt.column_int(i);
                break;
            case SQLITE_TEXT:
                cell.text = stmt.column_text(i);
                break;
            case SQLITE_BLOB: {
                // The pointer belongs to SQLite and is valid only until the next step, so the
                // bytes are copied into the cell at once.
                const void* data = sqlite3_column_blob(stmt.handle(), i);
                const int size = sqlite3_column_bytes(stmt.handle(), i);
                cell.text = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
                break;
            }
            // Null leaves both members empty, and so does a floating-point column.
            default:
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<int64_t> insert_chunk(Db::Locked& db, int64_t document_id, std::optional<int64_t> site_id,
                             int64_t chunk_index, std::string_view content,
                             std::string_view embedding) {
    QV_ASSIGN_OR_RETURN(Statement stmt,
                        Statement::prepare(db.handle(),
                                           "INSERT INTO document_chunks (document_id, site_id, "
                                           "chunk_index, content, embedding) VALUES "
                                           "(?1,?2,?3,?4,?5)"));
    sqlite3_stmt* s = stmt.handle();
    // Each bind runs only if the one before it succeeded, so rc and the connection's message
    // describe the first failure.
    int rc = sqlite3_bind_int64(s, 1, document_id);
    // A null site marks a passage shared by all sites; the searches select it with "site_id IS
    // NULL".
    if (rc == SQLITE_OK)
        rc = site_id ? sqlite3_bind_int64(s, 2, *site_id) : sqlite3_bind_null(s, 2);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 3, chunk_index);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text64(s, 4, content.data(), content.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    // A zero-length blob is still a blob, not NULL: the column is NOT NULL.
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_blob64(s, 5, embedding.empty() ? "" : embedding.data(), embedding.size(),
                                 SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return Error(sqlite3_errmsg(db.handle()));
    // The insert happens in this step; preparing and binding alone write nothing.
    QV_TRY(stmt.step());
    // The last row id belongs to the connection, so the lock must still be held: another insert in
    // between would change it.
    return static_cast<int64_t>(sqlite3_last_insert_rowid(db.handle()));
}

} // namespace qv
