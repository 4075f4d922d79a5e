#pragma once
// Which rows of the tables that readers keep copies of have changed, so a reader can bring its
// copy up to date without reading the table again (or scanning it to see whether it changed).
//
// SQLite reports every row that a statement on this connection inserts, updates or deletes
// (its update hook, which also sees rows changed by triggers and by cascading foreign keys).
// Besides, a rollback may undo rows a reader has already seen, and another connection may
// commit changes this one is never told about row by row; after either, every reader starts
// afresh. A table with triggers never takes SQLite's shortcut that empties a table without
// reporting its rows, and the program never empties a watched table without a WHERE.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

enum class WatchedTable : uint8_t { Articles, Briefs, StyleDocuments, DocumentChunks };

class RowChanges {
public:
    // Where a reader stands in one table's changes. Positions of different connections (or of
    // one connection before and after a rollback) never match.
    struct Mark {
        uint64_t epoch = 0;
        uint64_t count = 0;
        bool operator==(const Mark&) const = default;
    };

    // Installs the hooks on `conn`; they report to this object until `detach`.
    explicit RowChanges(sqlite3* conn);
    ~RowChanges();
    RowChanges(const RowChanges&) = delete;
    RowChanges& operator=(const RowChanges&) = delete;
    // Removes the hooks and the statement, before the connection closes.
    void detach();

    // The position now. Looks first whether another connection committed since the last look.
    Mark mark(WatchedTable table);
    // The ids of the rows changed after `since` up to now, oldest first (a row changed twice is
    // listed twice); none when they are no longer known (too many since, a rollback or another
    // connection's commit in between, or a mark of another connection): the reader then reads
    // the table afresh.
    std::optional<std::vector<int64_t>> changed_since(WatchedTable table, Mark since);

    // The rows of a table kept for readers that are behind.
    static constexpr size_t k_kept = 1024;

private:
    struct Log {
        uint64_t count = 0;                 // changes reported since the epoch began
        std::array<int64_t, k_kept> rows{}; // row ids, at `count % k_kept`
    };
    static void on_update(void* self, int op, const char* database, const char* table,
                          long long rowid); // sqlite3_int64
    static void on_rollback(void* self);
    void start_epoch();
    void look_for_other_writers();

    sqlite3* conn_;
    sqlite3_stmt* data_version_ = nullptr;
    int64_t last_data_version_ = -1;
    uint64_t epoch_ = 0;
    std::array<Log, 4> logs_;
};

} // namespace qv
