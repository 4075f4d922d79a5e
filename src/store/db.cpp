#include "store/db.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "store/kept_ends.h"
#include "store/schema.h"
#include "store/store.h"

namespace qv {

// ---- the SQL clock ----

// SQLite asks its VFS what time it is for 'now'. This VFS forwards everything to the default one
// and answers the time from our Clock, so the stored statements' datetime('now') and the
// program's own time are one and the same, also when a test moves the clock.
struct Connection::ClockVfs {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    Clock* clock = nullptr;
    std::string name;
    bool registered = false;

    static ClockVfs& of(sqlite3_vfs* v) { return *static_cast<ClockVfs*>(v->pAppData); }
    static sqlite3_vfs* real_of(sqlite3_vfs* v) { return of(v).real; }

    static int open(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* out_flags) {
        return real_of(v)->xOpen(real_of(v), name, file, flags, out_flags);
    }
    static int remove(sqlite3_vfs* v, const char* name, int sync_dir) {
        return real_of(v)->xDelete(real_of(v), name, sync_dir);
    }
    static int access(sqlite3_vfs* v, const char* name, int flags, int* out) {
        return real_of(v)->xAccess(real_of(v), name, flags, out);
    }
    static int full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
        return real_of(v)->xFullPathname(real_of(v), name, n, out);
    }
    static void* dl_open(sqlite3_vfs* v, const char* name) {
        return real_of(v)->xDlOpen(real_of(v), name);
    }
    static void dl_error(sqlite3_vfs* v, int n, char* out) {
        real_of(v)->xDlError(real_of(v), n, out);
    }
    static void (*dl_sym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
        return real_of(v)->xDlSym(real_of(v), handle, symbol);
    }
    static void dl_close(sqlite3_vfs* v, void* handle) { real_of(v)->xDlClose(real_of(v), handle); }
    static int randomness(sqlite3_vfs* v, int n, char* out) {
        return real_of(v)->xRandomness(real_of(v), n, out);
    }
    static int sleep(sqlite3_vfs* v, int micros) { return real_of(v)->xSleep(real_of(v), micros); }
    static int last_error(sqlite3_vfs* v, int n, char* out) {
        return real_of(v)->xGetLastError ? real_of(v)->xGetLastError(real_of(v), n, out) : 0;
    }
    static int current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
        // Milliseconds since the Julian epoch, as SQLite counts them.
        constexpr sqlite3_int64 k_unix_epoch_ms = 210866760000000LL;
        auto since_unix = of(v).clock->utc_now().time_since_epoch();
        *out = k_unix_epoch_ms +
               std::chrono::duration_cast<std::chrono::milliseconds>(since_unix).count();
        return SQLITE_OK;
    }
    static int current_time(sqlite3_vfs* v, double* out) {
        sqlite3_int64 ms = 0;
        current_time_int64(v, &ms);
        *out = static_cast<double>(ms) / 86400000.0;
        return SQLITE_OK;
    }

    Result<void> register_for(Clock& c) {
        real = sqlite3_vfs_find(nullptr);
        if (!real) return Error("no default SQLite file system");
        clock = &c;
        static std::atomic<unsigned> counter{0};
        name = "qv-clock-" + std::to_string(counter.fetch_add(1));
        vfs.iVersion = 2;
        vfs.szOsFile = real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = name.c_str();
        vfs.pAppData = this;
        vfs.xOpen = open;
        vfs.xDelete = remove;
        vfs.xAccess = access;
        vfs.xFullPathname = full_pathname;
        vfs.xDlOpen = dl_open;
        vfs.xDlError = dl_error;
        vfs.xDlSym = dl_sym;
        vfs.xDlClose = dl_close;
        vfs.xRandomness = randomness;
        vfs.xSleep = sleep;
        vfs.xCurrentTime = current_time;
        vfs.xGetLastError = last_error;
        vfs.xCurrentTimeInt64 = current_time_int64;
        if (int rc = sqlite3_vfs_register(&vfs, 0); rc != SQLITE_OK)
            return Error(sqlite3_errstr(rc));
        registered = true;
        return Ok();
    }

    ~ClockVfs() {
        if (registered) sqlite3_vfs_unregister(&vfs);
    }
};

// Whether SQLite's code says that the file is not what it should be.
static bool is_damage(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// ---- the statement cache ----

struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
    uint64_t last_use = 0;
};

// The statements a connection keeps prepared, keyed by their SQL text. A long run repeats a few
// dozen texts (a log line, a brief's status, a quality row) thousands of times; parsing each
// again cost more than running it. Used only under the Db lock, like the connection itself.
class StatementCache {
public:
    // Enough for every text of a generation run or a sweep; texts beyond it push out the one
    // used longest ago.
    static constexpr size_t k_capacity = 64;

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    Result<Statement> lend(sqlite3* conn, std::string_view sql) {
        if (auto found = entries_.find(sql); found != entries_.end()) {
            CachedStatement& entry = found->second;
            // A statement still stepping (the same text run again inside its own loop) stays
            // with its user; this use gets one of its own.
            if (entry.lent) return Statement::prepare(conn, sql);
            entry.lent = true;
            entry.last_use = ++uses_;
            return Statement(conn, entry.stmt, &entry);
        }
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(conn, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            if (stmt) sqlite3_finalize(stmt);
            return Error(sqlite3_errmsg(conn),
                         is_damage(rc) ? ErrorKind::Damaged : ErrorKind::Other);
        }
        if (!stmt) return Error("not an SQL statement");
        if (entries_.size() >= k_capacity && !evict_one()) return Statement(conn, stmt);
        CachedStatement& entry = entries_[std::string(sql)];
        entry = CachedStatement{stmt, true, ++uses_};
        return Statement(conn, stmt, &entry);
    }

    size_t size() const { return entries_.size(); }

    void clear() {
        for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.stmt);
        entries_.clear();
    }

private:
    // Finalizes the entry used longest ago that is not lent; false when every one is lent.
    bool evict_one() {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (!it->second.lent &&
                (oldest == entries_.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        if (oldest == entries_.end()) return false;
        sqlite3_finalize(oldest->second.stmt);
        entries_.erase(oldest);
        return true;
    }

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Elements keep their addresses while others come and go, so a lent statement's entry stays
    // where its Statement points.
    std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> entries_;
    uint64_t uses_ = 0;
};

// ---- Connection ----

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept
    : handle_(other.handle_), vfs_(std::move(other.vfs_)),
      statements_(std::move(other.statements_)), row_changes_(std::move(other.row_changes_)) {
    other.handle_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        vfs_ = std::move(other.vfs_);
        statements_ = std::move(other.statements_);
        row_changes_ = std::move(other.row_changes_);
        other.handle_ = nullptr;
    }
    return *this;
}

void Connection::close() {
    statements_.reset(); // a connection with statements left open would stay open as a zombie
    row_changes_.reset();
    if (handle_) sqlite3_close_v2(handle_);
    handle_ = nullptr;
    vfs_.reset(); // after the connection: it still uses the file system until closed
}

Result<Connection> open_connection(const std::filesystem::path& path, Clock& clock) {
    Connection conn;
    conn.vfs_ = std::make_unique<Connection::ClockVfs>();
    QV_TRY(conn.vfs_->register_for(clock));

    // A new database file is owner-only from its first byte; SQLite gives its -wal and -shm
    // files the same permissions. An existing file (or a folder in its place) is left to SQLite.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);

    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &conn.handle_, flags, conn.vfs_->name.c_str());
    if (rc != SQLITE_OK) {
        std::string message = conn.handle_ ? sqlite3_errmsg(conn.handle_) : sqlite3_errstr(rc);
        return Error(message);
    }
    sqlite3_busy_timeout(conn.handle_, 5000);
    sqlite3_extended_result_codes(conn.handle_, 0);
    conn.statements_ = std::make_unique<StatementCache>();
    conn.row_changes_ = std::make_unique<RowChanges>(conn.handle_);
    return conn;
}

RowChanges& Connection::row_changes() {
    if (row_changes_) return *row_changes_;
    thread_local RowChanges closed(nullptr);
    return closed;
}

// ---- Statement ----

Statement::~Statement() {
    if (!stmt_) return;
    if (!home_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // Reset, so no read stays open on a statement that stopped early, and unbound, so a cached
    // statement holds no copy of a long text it was given.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    home_->lent = false;
}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), home_(other.home_) {
    other.stmt_ = nullptr;
}

Result<Statement> Statement::prepare(sqlite3* conn, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        return Error(sqlite3_errmsg(conn), is_damage(rc) ? ErrorKind::Damaged : ErrorKind::Other);
    }
    if (!stmt) return Error("not an SQL statement");
    return Statement(conn, stmt);
}

Result<Statement> Statement::prepare_cached(Connection& conn, std::string_view sql) {
    if (!conn.handle()) return Error("the database is closed");
    return conn.statements().lend(conn.handle(), sql);
}

Result<void> Statement::bind_all(const std::vector<SqlValue>& params) {
    int wanted = sqlite3_bind_parameter_count(stmt_);
    if (wanted != static_cast<int>(params.size()))
        return Error("The statement takes " + std::to_string(wanted) + " parameters, but " +
                     std::to_string(params.size()) + " were given");
    for (int i = 0; i < wanted; ++i) {
        const SqlValue& v = params[static_cast<size_t>(i)];
        int rc = SQLITE_OK;
        switch (v.kind) {
        case SqlValue::Kind::Null:
            rc = sqlite3_bind_null(stmt_, i + 1);
            break;
        case SqlValue::Kind::Int:
            rc = sqlite3_bind_int64(stmt_, i + 1, v.i);
            break;
        case SqlValue::Kind::Real:
            rc = sqlite3_bind_double(stmt_, i + 1, v.r);
            break;
        case SqlValue::Kind::Text:
            rc = sqlite3_bind_text64(stmt_, i + 1, v.t.data(), v.t.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        if (rc != SQLITE_OK) return Error(sqlite3_errmsg(conn_));
    }
    return Ok();
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt_);
        return false;
    }
    const int code = sqlite3_extended_errcode(conn_);
    std::string message = (code & 0xff) == SQLITE_FULL ? std::string(k_disk_full)
                                                       : std::string(sqlite3_errmsg(conn_));
    // A row that breaks a UNIQUE column or the primary key ("UNIQUE constraint failed: ...") is
    // refused input; callers turn it into their own sentence.
    const bool duplicate = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
    sqlite3_reset(stmt_);
    if (is_damage(code)) return Error(message, ErrorKind::Damaged);
    return Error(message, duplicate ? ErrorKind::Invalid : ErrorKind::Other);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? name : "";
}

int Statement::column_type(int index) const {
    return sqlite3_column_type(stmt_, index);
}

int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

double Statement::column_real(int index) const {
    return sqlite3_column_double(stmt_, index);
}

std::optional<std::string> Statement::column_text(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    int size = sqlite3_column_bytes(stmt_, index);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

// ---- Db ----

Db::Db(Connection connection, SecretBox secrets, Clock& clock)
    : connection_(std::move(connection)), secrets_(std::move(secrets)), clock_(clock),
      kept_ends_(std::make_unique<KeptEnds>(*this)) {
    note_write_log_file();
    if (sqlite3* handle = connection_.handle()) {
        sqlite3_filename file = sqlite3_db_filename(handle, "main");
        if (file && *file) {
            database_path_ = file;
            reader_path_ = file;
            // Replaces SQLite's automatic checkpoint, which is this same hook.
            sqlite3_wal_hook(handle, &Db::on_log_commit, this);
        }
    }
}

Db::~Db() {
    // Its helper thread goes first, while the connection is still there.
    kept_ends_.reset();
    {
        std::lock_guard held(readers_mutex_);
        idle_readers_.clear();
    }
    std::lock_guard held(checkpoint_mutex_);
    close_checkpointer();
}

int Db::on_log_commit(void* self, sqlite3* handle, const char* schema, int frames) {
    auto& db = *static_cast<Db*>(self);
    if (frames < k_checkpoint_frames) return SQLITE_OK;
    if (db.checkpoint_inline_.load(std::memory_order_relaxed)) {
        sqlite3_wal_checkpoint(handle, schema); // as SQLite's own hook does
        db.checkpoints_run_.fetch_add(1);
    } else {
        db.checkpoint_due_.store(true, std::memory_order_relaxed);
    }
    return SQLITE_OK;
}

void Db::checkpoint_if_due() {
    if (!checkpoint_due_.load(std::memory_order_relaxed)) return;
    std::unique_lock held(checkpoint_mutex_, std::try_to_lock);
    if (!held.owns_lock() || !checkpoint_due_.exchange(false)) return; // another thread does it
    if (database_path_.empty()) return;                                // closed for the exit
    if (!checkpointer_) {
        const int rc = sqlite3_open_v2(database_path_.c_str(), &checkpointer_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // A read opens the write-ahead log on the new connection.
        if (rc != SQLITE_OK || sqlite3_exec(checkpointer_,
                                            "PRAGMA synchronous = NORMAL; "
                                            "SELECT count(*) FROM sqlite_schema",
                                            nullptr, nullptr, nullptr) != SQLITE_OK) {
            close_checkpointer();
            // The commits fold the log in themselves again, as without this connection.
            checkpoint_inline_ = true;
            return;
        }
    }
    // PASSIVE copies what no reader still needs and never waits for the writer, so commits go
    // on meanwhile; the next write starts the log from its beginning once all of it is copied.
    sqlite3_wal_checkpoint_v2(checkpointer_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    checkpoints_run_.fetch_add(1);
}

void Db::close_checkpointer() {
    if (checkpointer_) sqlite3_close_v2(checkpointer_);
    checkpointer_ = nullptr;
}

namespace {

// The Db whose read the thread holds, if any: a lock or a second read taken meanwhile would
// see another state than the one being read, or wait for itself.
thread_local const Db* t_reading = nullptr;

[[noreturn]] void taken_again(const char* what) {
    std::fprintf(stderr,
                 "%s on a thread that holds the Db lock or reads already: the lock and the read "
                 "are not re-entrant and this would deadlock\n",
                 what);
    std::abort();
}

} // namespace

Db::Guard::Guard(Db& db) : Locked(db) {
    if (db.owner_.load() == std::this_thread::get_id() || t_reading == &db)
        taken_again("Db lock taken");
    db.take_lock();
    // An end that waits is written before anything else, so no later write overtakes it.
    if (db.kept_ends_->any()) db.kept_ends_->write(*this);
}

void Db::take_lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
    note_taken();
}

void Db::let_go_of_lock() {
    note_let_go();
    owner_.store(std::thread::id{});
    mutex_.unlock();
    checkpoint_if_due();
}

// ---- reads ----

namespace {

// Runs one statement of the connection's cache to its end.
bool run_cached(Connection& conn, std::string_view sql) {
    auto stmt = Statement::prepare_cached(conn, sql);
    if (!stmt.ok()) return false;
    for (;;) {
        auto row = stmt->step();
        if (!row.ok()) return false;
        if (!*row) return true;
    }
}

// Opens a transaction and reads the file's first page in it, so its snapshot is taken now,
// not at the caller's first statement.
bool begin_snapshot(Connection& conn) {
    if (!run_cached(conn, "BEGIN")) return false;
    if (run_cached(conn, "SELECT 1 FROM sqlite_schema LIMIT 1")) return true;
    (void)run_cached(conn, "ROLLBACK");
    return false;
}

void end_snapshot(Connection& conn) {
    if (sqlite3_get_autocommit(conn.handle())) return;
    if (!run_cached(conn, "COMMIT")) (void)run_cached(conn, "ROLLBACK");
}

Result<Connection> open_read_connection(const std::string& path, Clock& clock) {
    QV_ASSIGN_OR_RETURN(Connection conn, open_connection(path, clock));
    // The same page cache as the writer's; a write through it is refused.
    char* message = nullptr;
    if (sqlite3_exec(conn.handle(), "PRAGMA query_only = 1; PRAGMA cache_size = -4096", nullptr,
                     nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(conn.handle());
        sqlite3_free(message);
        return Error(text);
    }
    return conn;
}

} // namespace

Db::Reading::Reading(Db& db) : Locked(db) {
    if (db.owner_.load() == std::this_thread::get_id() || t_reading == &db)
        taken_again("Db read taken");
    t_reading = &db;
    lent_ = db.lend_reader();
    if (lent_) {
        // A kept end waiting to be written is looked for once the snapshot is taken: one kept
        // before it would otherwise be written and dropped from memory while this read still
        // shows the row without it.
        if (begin_snapshot(*lent_) && !db.kept_ends_->any_now()) {
            connection_ = lent_.get();
            return;
        }
        end_snapshot(*lent_);
        db.give_back_reader(std::move(lent_));
    }
    db.take_lock();
    if (db.kept_ends_->any()) db.kept_ends_->write(*this);
}

Db::Reading::~Reading() {
    if (lent_) {
        end_snapshot(*lent_);
        db_.give_back_reader(std::move(lent_));
    } else {
        db_.let_go_of_lock();
    }
    t_reading = nullptr;
}

std::unique_ptr<Connection> Db::lend_reader() {
    std::unique_lock held(readers_mutex_);
    for (;;) {
        if (readers_closed_ || reader_path_.empty()) return nullptr;
        if (!idle_readers_.empty()) {
            // The one used last, whose cache is warmest.
            std::unique_ptr<Connection> reader = std::move(idle_readers_.back());
            idle_readers_.pop_back();
            lent_readers_.push_back(reader->handle());
            return reader;
        }
        if (readers_open_ < k_read_connections) break;
        reader_returned_.wait(held);
    }
    ++readers_open_;
    held.unlock();
    auto opened = open_read_connection(reader_path_, clock_);
    held.lock();
    if (!opened.ok()) {
        --readers_open_;
        // Reads hold the lock from now on, as they did before read connections.
        if (!readers_closed_)
            std::fprintf(stderr, "quorvane: a read connection could not be opened: %s\n",
                         opened.error().c_str());
        readers_closed_ = true;
        reader_returned_.notify_all();
        return nullptr;
    }
    auto reader = std::make_unique<Connection>(std::move(opened).value());
    if (reader_setup_) reader_setup_(reader->handle());
    lent_readers_.push_back(reader->handle());
    return reader;
}

void Db::give_back_reader(std::unique_ptr<Connection> reader) {
    // One left inside a transaction it could not end would show an old state: it goes.
    const bool stuck = !sqlite3_get_autocommit(reader->handle());
    std::lock_guard held(readers_mutex_);
    std::erase(lent_readers_, reader->handle());
    if (stuck || readers_closed_) {
        --readers_open_;
        reader.reset();
    } else {
        idle_readers_.push_back(std::move(reader));
    }
    reader_returned_.notify_all();
}

void Db::close_readers(bool interrupt) {
    std::unique_lock held(readers_mutex_);
    readers_closed_ = true;
    if (interrupt)
        for (sqlite3* handle : lent_readers_) sqlite3_interrupt(handle);
    readers_open_ -= idle_readers_.size();
    idle_readers_.clear();
    reader_returned_.wait(held, [this] { return readers_open_ == 0; });
}

void Db::open_readers() {
    std::lock_guard held(readers_mutex_);
    readers_closed_ = false;
}

void Db::on_each_read_connection(std::function<void(sqlite3*)> setup) {
    std::lock_guard held(readers_mutex_);
    reader_setup_ = std::move(setup);
    if (reader_setup_)
        for (const auto& reader : idle_readers_) reader_setup_(reader->handle());
}

// A lock made by try_lock for the helper thread of the kept ends.
class Db::FreeLock : public Db::Locked {
public:
    explicit FreeLock(Db& db) : Locked(db) {}
};

template <class Work> bool Db::run_if_free(Work&& work) {
    if (!mutex_.try_lock()) return false; // also after close_for_exit, which keeps the lock
    owner_.store(std::this_thread::get_id());
    note_taken();
    work();
    note_let_go();
    owner_.store(std::thread::id{});
    mutex_.unlock();
    return true;
}

void Db::write_kept_ends_if_free() {
    if (!kept_ends_->any()) return;
    const bool written = run_if_free([this] {
        FreeLock held(*this);
        kept_ends_->write(held);
    });
    if (written) checkpoint_if_due();
}

void Db::release_unused_cache_if_free() {
    run_if_free([this] {
        if (sqlite3* handle = connection_.handle()) sqlite3_db_release_memory(handle);
    });
    std::unique_lock held(readers_mutex_, std::try_to_lock);
    if (!held.owns_lock()) return;
    for (const auto& reader : idle_readers_) sqlite3_db_release_memory(reader->handle());
}

namespace {

struct FileIdentity {
    uint64_t device = 0, inode = 0;
};

// The write-ahead log's path of the connection's main database; empty for none.
std::string write_log_path(sqlite3* handle) {
    if (!handle) return {};
    sqlite3_filename database = sqlite3_db_filename(handle, "main");
    if (!database || !*database) return {};
    const char* wal = sqlite3_filename_wal(database);
    return wal ? wal : "";
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool in_wal_mode(sqlite3* handle) {
    auto mode = Statement::prepare(handle, "PRAGMA journal_mode");
    if (!mode.ok()) return false;
    auto row = mode->step();
    return row.ok() && *row && mode->column_text(0).value_or("") == "wal";
}

} // namespace

void Db::note_write_log_file() {
    if (auto seen = file_identity(write_log_path(connection_.handle()))) {
        wal_device_ = seen->device;
        wal_inode_ = seen->inode;
    }
}

bool Db::write_log_is_seen(Locked& held) {
    sqlite3* handle = held.handle();
    if (!handle) return true;
    // Never seen yet (nothing written since the opening): nothing to compare with.
    if (wal_inode_ == 0) {
        if (in_wal_mode(handle)) note_write_log_file();
        return true;
    }
    // The usual answer comes from one stat of the log's name, before any statement runs.
    const auto now = file_identity(write_log_path(handle));
    if (now && now->device == wal_device_ && now->inode == wal_inode_) return true;
    return !in_wal_mode(handle);
}

Result<bool> Db::mend_removed_write_log() {
    {
        auto held = lock();
        if (write_log_is_seen(held)) return false;
    }
    // Leaving WAL mode needs the only connection to the file: the reads go on under the lock
    // meanwhile.
    close_readers(false);
    Result<bool> mended = mend_write_log();
    open_readers();
    return mended;
}

Result<bool> Db::mend_write_log() {
    auto held = lock();
    if (write_log_is_seen(held)) return false;
    sqlite3* handle = connection_.handle();
    const std::string path = write_log_path(handle);
    // The connection still writes into the log it opened, which no name reaches any more: its
    // frames go into the database file (which is flushed), and leaving WAL mode and entering it
    // again closes that log and starts a new one under the name. Leaving it needs the only
    // connection to the file, so the checkpoints' own is closed first (and opened again later).
    std::unique_lock checkpointing(checkpoint_mutex_);
    close_checkpointer();
    for (const char* step : {"PRAGMA wal_checkpoint(TRUNCATE)", "PRAGMA journal_mode=DELETE",
                             "PRAGMA journal_mode=WAL"}) {
        char* message = nullptr;
        if (sqlite3_exec(handle, step, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(handle);
            sqlite3_free(message);
            return Error(text);
        }
    }
    checkpointing.unlock();
    wal_device_ = wal_inode_ = 0;
    const std::string line = "The database's write-ahead log " + path +
                             " was removed or replaced while the program ran; its writes were "
                             "saved into the database and a new log was started.";
    std::fprintf(stderr, "quorvane: %s\n", line.c_str());
    write_log(held, std::nullopt, line);
    note_write_log_file();
    return true;
}

void Db::close_for_exit() {
    // A long read (an export) is stopped rather than waited for; the exit's checkpoint needs
    // every snapshot ended.
    close_readers(true);
    mutex_.lock();
    {
        // No checkpoint starts after this: the exit's own folds in the whole log.
        std::lock_guard checkpointing(checkpoint_mutex_);
        close_checkpointer();
        database_path_.clear();
        checkpoint_inline_ = false;
    }
    if (sqlite3* handle = connection_.handle())
        sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    connection_ = Connection();
}

void Db::note_taken() {
    taken_at_ = std::chrono::steady_clock::now();
}

void Db::note_let_go() {
    const int64_t held = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - taken_at_)
                             .count();
    int64_t longest = longest_hold_ns_.load(std::memory_order_relaxed);
    while (held > longest &&
           !longest_hold_ns_.compare_exchange_weak(longest, held, std::memory_order_relaxed)) {
    }
}

std::chrono::nanoseconds Db::take_longest_hold() {
    return std::chrono::nanoseconds(longest_hold_ns_.exchange(0, std::memory_order_relaxed));
}

Db::Guard::~Guard() {
    db_.let_go_of_lock();
}

// ---- opening ----

namespace {

Result<void> exec(sqlite3* conn, std::string_view sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(conn, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return Ok();
    std::string text = message ? message : sqlite3_errmsg(conn);
    sqlite3_free(message);
    if ((rc & 0xff) == SQLITE_FULL) text = k_disk_full;
    return Error(text, is_damage(rc) ? ErrorKind::Damaged : ErrorKind::Other);
}

void run_hook(const std::function<void(sqlite3*)>& hook, sqlite3* conn, const char* what) {
    if (!hook) return;
    try {
        hook(conn);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s failed\n", what);
    }
}

bool column_present(sqlite3* conn, std::string_view table, std::string_view column) {
    std::string sql = "PRAGMA table_info(" + std::string(table) + ")";
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt.ok()) return false;
    for (;;) {
        auto row = stmt->step();
        if (!row.ok() || !*row) return false;
        auto name = stmt->column_text(1);
        // SQLite itself matches column names without regard to ASCII letter case, so a column
        // that differs only in case is the same column (and adding it again would fail).
        if (name && name->size() == column.size() &&
            ::strncasecmp(name->data(), column.data(), column.size()) == 0)
            return true;
    }
}

Result<bool> has_start_mark(sqlite3* conn, std::string_view name) {
    QV_ASSIGN_OR_RETURN(Statement read,
                        Statement::prepare(conn, "SELECT 1 FROM start_marks WHERE name=?1"));
    QV_TRY(read.bind_all({std::string(name)}));
    return read.step();
}

Result<void> make_and_fill_kept(sqlite3* conn, std::string_view tables, std::string_view fill,
                                std::string_view mark) {
    QV_TRY(exec(conn, tables));
    QV_ASSIGN_OR_RETURN(bool filled, has_start_mark(conn, mark));
    if (filled) return Ok();
    QV_TRY(exec(conn, fill));
    return exec(conn,
                "INSERT INTO start_marks (name, value) VALUES ('" + std::string(mark) + "', 1)");
}

// Tables kept by triggers (the dashboard's counts, the scores written without learned rules,
// the failed checks per article) start from the rows the first time a file has them; from then on
// the triggers keep them. Tables, triggers, fill and mark go in one transaction.
Result<void> make_kept(sqlite3* conn, std::string_view tables, std::string_view fill,
                       std::string_view mark) {
    QV_TRY(exec(conn, "BEGIN IMMEDIATE"));
    Result<void> done = make_and_fill_kept(conn, tables, fill, mark);
    if (done.ok()) done = exec(conn, "COMMIT");
    if (!done.ok()) (void)exec(conn, "ROLLBACK");
    return done;
}

} // namespace

Result<void> add_column_if_missing(sqlite3* conn, std::string_view table, std::string_view column,
                                   std::string_view declaration) {
    if (column_present(conn, table, column)) return Ok();
    std::string sql = "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) +
                      " " + std::string(declaration);
    return exec(conn, sql);
}

Result<Connection> open_database(const std::filesystem::path& path, Clock& clock,
                                 const OpenHooks& hooks) {
    QV_ASSIGN_OR_RETURN(Connection conn, open_connection(path, clock));
    sqlite3* c = conn.handle();
    // A file found damaged here is refused as "not changed": until the open has succeeded,
    // closing the connection leaves the log as it is instead of folding it into the file.
    sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    for (std::string_view batch : schema_batches()) QV_TRY(exec(c, batch));

    const auto& steps = added_columns();
    for (size_t i = 0; i < steps.size(); ++i) {
        QV_TRY(add_column_if_missing(c, steps[i].table, steps[i].column, steps[i].declaration));
        if (i + 1 == 5) run_hook(hooks.seed_builtin_templates, c, "seeding the built-in templates");
    }
    // The covering indexes only make reads faster: a file whose tables lack one of their
    // columns still opens, and its reads still work without them.
    if (auto made = exec(c, late_indexes()); !made.ok())
        std::fprintf(stderr, "quorvane: an index was not made: %s\n", made.error().c_str());
    // Made with their first fill in one transaction: a file whose tables lack the columns the
    // counts read still opens, without the counts (and without half of their triggers).
    if (auto counted = make_kept(c, kept_counts(), kept_counts_fill(), k_kept_counts_mark);
        !counted.ok())
        std::fprintf(stderr, "quorvane: the kept counts were not made: %s\n",
                     counted.error().c_str());
    if (auto kept =
            make_kept(c, rule_free_scores(), rule_free_scores_fill(), k_rule_free_scores_mark);
        !kept.ok())
        std::fprintf(stderr, "quorvane: the scores without learned rules were not kept: %s\n",
                     kept.error().c_str());
    if (auto kept = make_kept(c, failed_check_counts(), failed_check_counts_fill(),
                              k_failed_check_counts_mark);
        !kept.ok())
        std::fprintf(stderr, "quorvane: the failed checks per article were not kept: %s\n",
                     kept.error().c_str());

    // Every type but the four, written as the ranges around them so that the type index finds
    // the few rows to repair instead of reading every row (NOT IN reads them all). The column
    // holds texts (and perhaps blobs, which sort after every text), compared byte by byte.
    constexpr std::string_view k_unknown_type =
        " SET article_type='general' WHERE article_type < 'cluster' OR (article_type > "
        "'cluster' AND article_type < 'general') OR (article_type > 'general' AND article_type < "
        "'pillar') OR (article_type > 'pillar' AND article_type < 'product') OR article_type > "
        "'product'";
    QV_TRY(exec(c, "UPDATE briefs" + std::string(k_unknown_type)));
    QV_TRY(exec(c, "UPDATE articles" + std::string(k_unknown_type)));
    run_hook(hooks.backfill_faq_items, c, "filling in question-and-answer lists");
    sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return conn;
}

} // namespace qv
