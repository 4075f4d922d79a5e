#pragma once
// The database connections of the process: the one that writes, with the lock that guards it,
// and a few that only read.
//
// Every command and task reaches quorvane.db through one `Db`. Work that writes takes the lock
// for one unit of SQL and lets it go before any network call, model call or sleep. Work that only
// reads may take a read instead (`Db::read`): a read transaction on a connection of its own,
// which sees one stored state (every write committed before it began, none after) and neither
// waits for the lock nor holds anyone up; the write-ahead log keeps its snapshot while others
// write. Neither is re-entrant: a function that expects one held takes a `Db::Locked&`, and one
// that takes `Db&` locks (or reads) by itself and must not be called with either held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/result.h"
#include "platform/time.h"
#include "records/ids.h"
#include "records/statuses.h"
#include "store/live_runs.h"
#include "store/row_changes.h"
#include "store/secrets.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class StatementCache;
class KeptEnds;

// An open SQLite connection (closed when destroyed). Its SQL clock ('now') is the Clock it was
// opened with, so tests can move time for the stored statements as well.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return handle_; }
    // The statements kept prepared on this connection; finalized before it closes.
    StatementCache& statements() { return *statements_; }
    // The rows changed through this connection; a closed connection's say that everything may
    // have changed, every time.
    RowChanges& row_changes();

private:
    friend Result<Connection> open_connection(const std::filesystem::path& path, Clock& clock);
    struct ClockVfs;
    void close();

    sqlite3* handle_ = nullptr;
    std::unique_ptr<ClockVfs> vfs_;
    std::unique_ptr<StatementCache> statements_;
    std::unique_ptr<RowChanges> row_changes_;
};

// Opens (creating when missing) the file for reading and writing, without SQLite's own mutex,
// with a busy time-out of 5 s. The error is SQLite's message.
Result<Connection> open_connection(const std::filesystem::path& path, Clock& clock);

// A value bound to a numbered parameter.
struct SqlValue {
    enum class Kind { Null, Int, Real, Text };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double r = 0;
    std::string t;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : kind(Kind::Int), i(v) {}
    SqlValue(int64_t v) : kind(Kind::Int), i(v) {}
    SqlValue(double v) : kind(Kind::Real), r(v) {}
    SqlValue(std::string v) : kind(Kind::Text), t(std::move(v)) {}
    SqlValue(std::string_view v) : kind(Kind::Text), t(v) {}
    SqlValue(const char* v) : kind(Kind::Text), t(v) {}
    SqlValue(const std::optional<int64_t>& v) {
        if (v) kind = Kind::Int, i = *v;
    }
    SqlValue(const std::optional<std::string>& v) {
        if (v) kind = Kind::Text, t = *v;
    }
    template <class Tag> SqlValue(RowId<Tag> id) : kind(Kind::Int), i(id.value) {}
    template <class Tag> SqlValue(const std::optional<RowId<Tag>>& id) {
        if (id) kind = Kind::Int, i = id->value;
    }
    SqlValue(BriefStatus status) : kind(Kind::Text), t(status_text(status)) {}
    SqlValue(ArticleStatus status) : kind(Kind::Text), t(status_text(status)) {}
};

// What a write that found the disk full answers (SQLite says "database or disk is full").
inline constexpr std::string_view k_disk_full =
    "The change could not be saved: the disk is full. Free some space on the disk and try again.";

struct CachedStatement;

// A prepared statement. Input only ever reaches SQL through bound parameters.
class Statement {
public:
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // A statement of its own, finalized when it goes.
    static Result<Statement> prepare(sqlite3* conn, std::string_view sql);
    // A statement lent from the connection's cache, keyed by its SQL text: it goes back reset
    // and unbound when it goes, so the next use of the same text skips the parsing. While it is
    // lent, the same text gets a statement of its own. The caller holds the lock of the `Db`
    // that owns the connection, for as long as the statement lives.
    static Result<Statement> prepare_cached(Connection& conn, std::string_view sql);

    // Binds ?1, ?2 ... in order; fails when the statement takes another number of parameters.
    Result<void> bind_all(const std::vector<SqlValue>& params);
    // True when a row is ready, false when the statement has finished.
    Result<bool> step();

    int column_count() const;
    std::string column_name(int index) const;
    int column_type(int index) const; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, ...
    int64_t column_int(int index) const;
    double column_real(int index) const;
    std::optional<std::string> column_text(int index) const; // none for NULL

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class StatementCache;
    Statement(sqlite3* conn, sqlite3_stmt* stmt, CachedStatement* home = nullptr)
        : conn_(conn), stmt_(stmt), home_(home) {}
    sqlite3* conn_;
    sqlite3_stmt* stmt_;
    CachedStatement* home_; // the cache entry it goes back to; none for a statement of its own
};

// The shared database state.
class Db {
public:
    Db(Connection connection, SecretBox secrets, Clock& clock);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Proof that a connection is held for one unit of SQL: the lock (a Guard), or a read (a
    // Reading, whose connection refuses every write).
    class Locked {
    public:
        sqlite3* handle() const { return connection_->handle(); }
        // A statement from the connection's cache (see Statement::prepare_cached); it must not
        // outlive this lock.
        Result<Statement> prepare(std::string_view sql) const {
            return Statement::prepare_cached(*connection_, sql);
        }
        Db& db() const { return db_; }
        // What changed in the tables readers keep copies of (see row_changes.h).
        RowChanges& row_changes() const { return connection_->row_changes(); }
        Clock& clock() const { return db_.clock_; }
        const SecretBox& secrets() const { return db_.secrets_; }

    protected:
        explicit Locked(Db& db) : db_(db), connection_(&db.connection_) {}
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

        Db& db_;
        Connection* connection_;
    };

    // The held lock; released when destroyed.
    class Guard : public Locked {
    public:
        explicit Guard(Db& db);
        ~Guard();
    };

    // A read transaction on a read connection, ended when destroyed. Where no read connection
    // can be had (a database in memory, one that cannot be opened, while the exit or the mend
    // of the log has them closed) or a kept end waits to be written (see kept_ends.h), it holds
    // the lock instead, so it still sees one state, with the kept ends written.
    class Reading : public Locked {
    public:
        explicit Reading(Db& db);
        ~Reading();

    private:
        std::unique_ptr<Connection> lent_; // none while it holds the lock
    };

    // Blocks until the lock is free. Taking it a second time on the thread that holds it (or
    // while the thread reads) is a programming error that would deadlock: it aborts at once
    // with a message instead.
    Guard lock() { return Guard(*this); }

    // One stored state to read, without the lock: waits only while every read connection is
    // in use. Aborts like `lock` on a thread that holds the lock or reads already.
    Reading read() { return Reading(*this); }

    // Read connections open at most at once.
    static constexpr size_t k_read_connections = 6;

    // Runs `setup` on every read connection that is open and not in use, and on each opened
    // later (a test's statement log); an empty function stops it for those opened later.
    void on_each_read_connection(std::function<void(sqlite3*)> setup);

    // The longest time the lock was held at once (from taken to let go) since the last call,
    // which starts the count again: every command and task waits behind such a hold.
    std::chrono::nanoseconds take_longest_hold();

    Clock& clock() const { return clock_; }
    const SecretBox& secrets() const { return secrets_; }
    // The briefs whose writing run is going on in this process.
    LiveRuns& live_runs() { return live_runs_; }
    // The ends of runs that could not be written yet (see kept_ends.h); every lock writes them
    // first when it can.
    KeptEnds& kept_ends() { return *kept_ends_; }
    // Writes the kept ends when the lock is free at once; never waits for it.
    void write_kept_ends_if_free();

    // Frees the page cache's pages that no statement uses, when the lock is free at once; never
    // waits for it. The cache keeps every page read or written up to its size, so without this a
    // small owner's cache grows with the file for hours; run once a minute, it holds what the open
    // views read again, which they read back from the system's file cache.
    void release_unused_cache_if_free();

    // Checks that the write-ahead log under the database's name is the file the connection
    // writes to. One removed (or replaced) while the program runs would take every later commit
    // with it at the next crash: its writes are then folded into the database, a new log is
    // started and a log line says so. True when it had to be mended. Locks by itself.
    Result<bool> mend_removed_write_log();

    // Frames of the write-ahead log at which it is folded into the file, as SQLite's own
    // automatic checkpoint does.
    static constexpr int k_checkpoint_frames = 1000;
    // How often a full log was folded into the file (the benches show with it that a
    // checkpoint holds no command up).
    int64_t checkpoints_run() const { return checkpoints_run_.load(); }

    // For a clean exit: waits for the unit of SQL in progress, folds the write-ahead log into the
    // file and closes the connection, so the next start has no log to replay. The lock is then
    // kept for ever and nothing can use the closed connection; call it only on the way out.
    void close_for_exit();

private:
    Connection connection_;
    SecretBox secrets_;
    Clock& clock_;
    LiveRuns live_runs_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    void take_lock();
    void let_go_of_lock();
    // The read connections not in use; `readers_open_` counts those lent as well. While
    // `readers_closed_` is set, reads hold the lock instead.
    std::mutex readers_mutex_;
    std::condition_variable reader_returned_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
    std::vector<sqlite3*> lent_readers_;
    size_t readers_open_ = 0;
    bool readers_closed_ = false;
    std::function<void(sqlite3*)> reader_setup_;
    std::unique_ptr<Connection> lend_reader();
    void give_back_reader(std::unique_ptr<Connection> reader);
    // Closes every read connection once it is back (interrupting those in use first when
    // `interrupt`); reads hold the lock until `open_readers` lets them have connections again.
    void close_readers(bool interrupt);
    void open_readers();
    // Written only by the lock's holder; the longest hold is read by anyone.
    std::chrono::steady_clock::time_point taken_at_{};
    std::atomic<int64_t> longest_hold_ns_{0};
    void note_taken();
    void note_let_go();
    // Runs `work` under the lock when it is free at once; false when it was not.
    template <class Work> bool run_if_free(Work&& work);
    class FreeLock;
    void note_write_log_file();
    // Whether the log under the database's name is the one the connection writes to (or there
    // is nothing to compare); the mend when it is not, with the read connections closed.
    bool write_log_is_seen(Locked& held);
    Result<bool> mend_write_log();
    std::string reader_path_; // the file the read connections open; empty for none
    std::unique_ptr<KeptEnds> kept_ends_;
    // The write-ahead log is folded into the file after the lock is let go, on a second
    // connection: SQLite's own automatic checkpoint runs inside the commit that fills the log,
    // which would hold the lock through the copy and two disk flushes (tens of milliseconds on
    // a busy disk, with every command waiting).
    std::atomic<bool> checkpoint_due_{false};
    std::atomic<bool> checkpoint_inline_{false}; // no second connection could be opened
    std::atomic<int64_t> checkpoints_run_{0};
    std::mutex checkpoint_mutex_;
    sqlite3* checkpointer_ = nullptr; // guarded by checkpoint_mutex_; opened when first needed
    std::string database_path_;
    static int on_log_commit(void* db, sqlite3* handle, const char* schema, int frames);
    void checkpoint_if_due();
    void close_checkpointer(); // with checkpoint_mutex_ held
    // The write-ahead log's file as the connection opened it (device, inode); 0 before it was
    // seen.
    uint64_t wal_device_ = 0, wal_inode_ = 0;
};

// Work of the subsystems above the store that runs while the file is opened, on the connection
// before anyone shares it. Their failures are their own: nothing they report stops the opening.
// A hook that is not set does nothing (so a new file has no built-in templates until the
// templates subsystem sets its hook).
struct OpenHooks {
    std::function<void(sqlite3*)> seed_builtin_templates; // after the fifth added column
    std::function<void(sqlite3*)> backfill_faq_items;     // last, after the repairs
};

// Opens quorvane.db at `path` and brings it to the current schema: the tables and indexes, the
// added columns in their order, the article-type repairs and the hooks. The first failure
// closes the connection and is returned as SQLite's message.
Result<Connection> open_database(const std::filesystem::path& path, Clock& clock = system_clock(),
                                 const OpenHooks& hooks = {});

// Adds `column` with `declaration` to `table` unless a column of that name (in any letter case,
// as SQLite compares names) is there already.
Result<void> add_column_if_missing(sqlite3* conn, std::string_view table, std::string_view column,
                                   std::string_view declaration);

} // namespace qv
