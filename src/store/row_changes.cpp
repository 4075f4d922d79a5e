/*
 * Keeps a ring of changed row ids for each watched table, filled by SQLite's update hook, and
 * answers from it which rows a reader must read again. A reader takes a mark and later hands it
 * back; both calls first look for commits by other connections, which, like a rollback, begin a
 * new epoch and so void the earlier marks. Nothing here locks, so the caller must keep writes and
 * reads on the connection apart.
 */
#include "store/row_changes.h"

#include <atomic>
#include <cstring>
#include <sqlite3.h>

namespace qv {

namespace {

// Epochs are numbered across every connection of the process, so a mark made on one connection
// (or before a rollback) never matches another's.
uint64_t next_epoch() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

// In the order of WatchedTable, whose values index logs_ directly.
constexpr std::array<const char*, 4> k_table_names = {"articles", "briefs", "style_documents",
                                                      "document_chunks"};

} // namespace

RowChanges::RowChanges(sqlite3* conn) : conn_(conn), epoch_(next_epoch()) {
    if (!conn_) return;
    sqlite3_update_hook(conn_, &RowChanges::on_update, this);
    sqlite3_rollback_hook(conn_, &RowChanges::on_rollback, this);
    if (sqlite3_prepare_v2(conn_, "PRAGMA data_version", -1, &data_version_, nullptr) != SQLITE_OK)
        data_version_ = nullptr;
    look_for_other_writers();
}

RowChanges::~RowChanges() {
    detach();
}

void RowChanges::detach() {
    if (!conn_) return;
    sqlite3_update_hook(conn_, nullptr, nullptr);
    sqlite3_rollback_hook(conn_, nullptr, nullptr);
    if (data_version_) sqlite3_finalize(data_version_);
    data_version_ = nullptr;
    conn_ = nullptr;
}

void RowChanges::on_update(void* self, int, const char* database, const char* table,
                           long long rowid) {
    if (std::strcmp(database, "main") != 0) return;
    auto& changes = *static_cast<RowChanges*>(self);
    for (size_t i = 0; i < k_table_names.size(); ++i) {
        if (std::strcmp(table, k_table_names[i]) != 0) continue;
        Log& log = changes.logs_[i];
        log.rows[log.count % k_kept] = rowid;
        ++log.count;
        return;
    }
}

void RowChanges::on_rollback(void* self) {
    static_cast<RowChanges*>(self)->start_epoch();
}

void RowChanges::start_epoch() {
    epoch_ = next_epoch();
    for (Log& log : logs_) log.count = 0;
}

void RowChanges::look_for_other_writers() {
    // Without the statement every look counts as a change by another connection: readers then
    // always read afresh, as they would without this log.
    int64_t version = -2;
    if (data_version_) {
        // Another connection's commit changes this number; this connection's own commits do not.
        if (sqlite3_step(data_version_) == SQLITE_ROW)
            version = sqlite3_column_int64(data_version_, 0);
        sqlite3_reset(data_version_);
    }
    if (version != last_data_version_ || version < 0) {
        // The first look (-1) only records the version, as there is nothing to compare it with.
        if (last_data_version_ != -1 || version < 0) start_epoch();
        last_data_version_ = version;
    }
}

RowChanges::Mark RowChanges::mark(WatchedTable table) {
    look_for_other_writers();
    return {epoch_, logs_[static_cast<size_t>(table)].count};
}

std::optional<std::vector<int64_t>> RowChanges::changed_since(WatchedTable table, Mark since) {
    look_for_other_writers();
    const Log& log = logs_[static_cast<size_t>(table)];
    // At count 1030 a mark at 6 still gets its 1024 rows, from slots 6 to 1023 and then 0 to 5; a
    // mark at 5 gets none, as its slot was overwritten.
    if (since.epoch != epoch_ || since.count > log.count || log.count - since.count > k_kept)
        return std::nullopt;
    std::vector<int64_t> rows;
    rows.reserve(log.count - since.count);
    for (uint64_t n = since.count; n < log.count; ++n) rows.push_back(log.rows[n % k_kept]);
    return rows;
}

} // namespace qv
