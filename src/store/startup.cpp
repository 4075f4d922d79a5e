#include "store/startup.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>

#include "platform/files.h"
#include "store/sites.h"
#include "store/store.h"

namespace qv {

namespace {

// Whether any stored setting or site holds a value sealed under the key file.
Result<bool> holds_sealed_values(Connection& connection) {
    QV_ASSIGN_OR_RETURN(Statement check,
                        Statement::prepare(connection.handle(),
                                           "SELECT EXISTS(SELECT 1 FROM settings WHERE "
                                           "instr(value, ?1) > 0) OR EXISTS(SELECT 1 FROM sites "
                                           "WHERE instr(api_key, ?1) > 0 OR instr(settings, ?1) > "
                                           "0 OR instr(serper_api_key, ?1) > 0 OR "
                                           "instr(webhook_url, ?2) > 0 OR instr(wordpress_url, ?2) "
                                           "> 0 OR instr(settings, ?2) > 0)"));
    QV_TRY(check.bind_all({std::string(k_sealed_marker), std::string(k_sealed_in_url_marker)}));
    QV_ASSIGN_OR_RETURN(bool row, check.step());
    return row && check.column_int(0) != 0;
}

constexpr std::string_view k_key_check_text = "quorvane key check";

// Every text stored where sealed values live (settings values, site keys, site settings texts)
// that holds one.
Result<std::vector<std::string>> texts_with_sealed_values(Connection& connection) {
    QV_ASSIGN_OR_RETURN(
        Statement select,
        Statement::prepare(connection.handle(),
                           "SELECT value FROM settings WHERE instr(value, ?1) > 0 UNION ALL "
                           "SELECT api_key FROM sites WHERE instr(api_key, ?1) > 0 UNION ALL "
                           "SELECT serper_api_key FROM sites WHERE instr(serper_api_key, ?1) > 0 "
                           "UNION ALL SELECT settings FROM sites WHERE instr(settings, ?1) > 0"));
    QV_TRY(select.bind_all({std::string(k_sealed_marker)}));
    std::vector<std::string> texts;
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool row, select.step());
        if (!row) return texts;
        if (auto text = select.column_text(0)) texts.push_back(std::move(*text));
    }
}

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// Whether the key opens at least one of the sealed values found in `texts` (a sealed value may
// stand alone or inside a settings JSON text).
bool opens_any(const SecretBox& box, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        for (size_t at = text.find(k_sealed_marker); at != std::string::npos;
             at = text.find(k_sealed_marker, at + 1)) {
            size_t end = at + k_sealed_marker.size();
            while (end < text.size() && is_base64_char(text[end])) ++end;
            if (box.open(std::string_view(text).substr(at, end - at))) return true;
        }
    }
    return false;
}

// Refuses a key file that is not the one the stored values were sealed with; otherwise makes
// sure the check value is there, sealed under this key. A file from before the check value
// gets it at its first start, when the key opens one of its sealed values (or it has none).
Result<void> check_key_file(Connection& connection, const SecretBox& box,
                            const std::filesystem::path& key_file) {
    QV_ASSIGN_OR_RETURN(Statement read, Statement::prepare(connection.handle(),
                                                           "SELECT sealed FROM key_check WHERE "
                                                           "id=1"));
    QV_ASSIGN_OR_RETURN(bool has_check, read.step());
    if (has_check) {
        auto plain = box.open(read.column_text(0).value_or(""));
        if (plain && *plain == k_key_check_text) return Ok();
    }
    QV_ASSIGN_OR_RETURN(auto sealed, texts_with_sealed_values(connection));
    if (!sealed.empty() && (has_check || !opens_any(box, sealed)))
        return Error("The key file " + key_file.string() +
                     " does not open the API keys and site secrets saved in the database: it is "
                     "not the key file they were sealed with. Put the right key file back to "
                     "start; to start over with a new key, move the database away too.");
    QV_ASSIGN_OR_RETURN(Statement write,
                        Statement::prepare(connection.handle(),
                                           "INSERT OR REPLACE INTO key_check (id, sealed) VALUES "
                                           "(1, ?1)"));
    QV_TRY(write.bind_all({box.seal(k_key_check_text)}));
    QV_TRY(write.step());
    return Ok();
}

// A FIFO, socket or device at the database's name, or at one of its companions, would hold the
// start up in SQLite's first read for ever. A folder is left to SQLite, which refuses it.
Result<void> refuse_special_database_files(const std::filesystem::path& database) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path path = database;
        path += suffix;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return Error("The database file " + path.string() +
                         " is not a regular file. Move it away and start Quorvane again.");
    }
    return Ok();
}

uintmax_t size_or_zero(const std::filesystem::path& path) {
    std::error_code failed;
    const uintmax_t size = std::filesystem::file_size(path, failed);
    return failed ? 0 : size;
}

uint32_t big_endian_at(const unsigned char* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

// SQLite's running checksum of a write-ahead log, over `bytes` (a multiple of 8) in the word
// order the log's header names.
void add_log_checksum(std::string_view bytes, bool big_endian_words, uint32_t sum[2]) {
    const auto word = [&](size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return big_endian_words ? big_endian_at(p)
                                : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                      (uint32_t(p[3]) << 24);
    };
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        sum[0] += word(at) + sum[1];
        sum[1] += word(at + 4) + sum[0];
    }
}

// The database that the write-ahead log `wal` holds whole: the newest committed copy of every
// page from the first to the last commit's page count, read the way SQLite recovers a log
// (frames count while their salts are the header's and their checksums carry on). None when
// the log is no log, holds no commit, or lacks a page: then it holds only changes to a file
// that is gone. Nothing is written.
std::optional<std::string> database_in_log(const std::filesystem::path& wal) {
    std::FILE* file = std::fopen(wal.c_str(), "rb");
    if (!file) return std::nullopt;
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    unsigned char header[32];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return std::nullopt;
    const uint32_t magic = big_endian_at(header);
    const uint32_t page_size = big_endian_at(header + 8);
    if ((magic & ~1u) != 0x377f0682u || big_endian_at(header + 4) != 3007000u || page_size < 512 ||
        page_size > 65536 || (page_size & (page_size - 1)) != 0)
        return std::nullopt;
    const bool big_endian_words = (magic & 1u) != 0;
    uint32_t sum[2] = {0, 0};
    add_log_checksum(std::string_view(reinterpret_cast<const char*>(header), 24), big_endian_words,
                     sum);
    if (sum[0] != big_endian_at(header + 24) || sum[1] != big_endian_at(header + 28))
        return std::nullopt;

    // Page number to the frame that holds its newest copy: `pending` since the last commit,
    // `committed` up to it.
    std::map<uint32_t, long> committed, pending;
    uint32_t pages = 0;
    std::string frame(24 + size_t(page_size), '\0');
    for (long at = 32;; at += long(frame.size())) {
        if (std::fread(frame.data(), 1, frame.size(), file) != frame.size()) break;
        const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
        const uint32_t page = big_endian_at(bytes);
        if (page == 0 || std::memcmp(bytes + 8, header + 16, 8) != 0) break;
        add_log_checksum(std::string_view(frame).substr(0, 8), big_endian_words, sum);
        add_log_checksum(std::string_view(frame).substr(24), big_endian_words, sum);
        if (sum[0] != big_endian_at(bytes + 16) || sum[1] != big_endian_at(bytes + 20)) break;
        pending[page] = at;
        if (const uint32_t size_after = big_endian_at(bytes + 4); size_after != 0) {
            for (const auto& [number, offset] : pending) committed[number] = offset;
            pending.clear();
            pages = size_after;
        }
    }
    if (pages == 0) return std::nullopt;
    std::string database;
    database.reserve(size_t(pages) * page_size);
    for (uint32_t page = 1; page <= pages; ++page) {
        const auto found = committed.find(page);
        if (found == committed.end()) return std::nullopt;
        if (std::fseek(file, found->second + 24, SEEK_SET) != 0) return std::nullopt;
        const size_t end = database.size();
        database.resize(end + page_size);
        if (std::fread(database.data() + end, 1, page_size, file) != page_size) return std::nullopt;
    }
    return database;
}

// Whether `database` (a whole file's bytes) opens as a database of this program: its pages
// pass SQLite's quick check and hold the key check. Read in memory; nothing is written.
bool holds_this_programs_data(std::string database) {
    if (database.size() < 100 || std::memcmp(database.data(), "SQLite format 3", 16) != 0)
        return false;
    // A copy in memory has no log of its own: it reads as a file without one.
    database[18] = database[19] = 1;
    sqlite3* memory = nullptr;
    if (sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(memory);
        return false;
    }
    struct Closer {
        sqlite3* handle;
        ~Closer() { sqlite3_close(handle); }
    } closer{memory};
    const auto size = static_cast<sqlite3_int64>(database.size());
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(database.size()));
    if (!bytes) return false;
    std::memcpy(bytes, database.data(), database.size());
    if (sqlite3_deserialize(memory, "main", bytes, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) !=
        SQLITE_OK)
        return false;
    const auto first_text = [&](const char* sql) -> std::string {
        sqlite3_stmt* statement = nullptr;
        std::string text;
        if (sqlite3_prepare_v2(memory, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            if (const auto* column = sqlite3_column_text(statement, 0))
                text = reinterpret_cast<const char*>(column);
        sqlite3_finalize(statement);
        return text;
    };
    return first_text("PRAGMA quick_check") == "ok" &&
           !first_text("SELECT sealed FROM key_check WHERE id=1").empty();
}

// A key file is made beside the database at the first start, so a key file beside a database
// that is missing or empty says that the database of this folder is gone: starting would begin
// an empty one in its place without a word. An empty file beside a log that holds the whole
// database (a first start killed before its first checkpoint, then the file emptied) is the
// one exception: the log's pages are put back as the file, since SQLite would otherwise delete
// the log of an empty file and start empty. The refusal reads the files and writes nothing.
Result<void> refuse_lost_database(const std::filesystem::path& data_folder) {
    const std::filesystem::path database = data_folder / k_database_file;
    std::filesystem::path wal = database;
    wal += "-wal";
    std::error_code failed;
    // Anything but a file at the key's name is refused by the key's own reading.
    if (!std::filesystem::is_regular_file(data_folder / k_key_file, failed)) return Ok();
    const bool missing = !std::filesystem::exists(database, failed);
    if (!missing && size_or_zero(database) > 0) return Ok();
    if (!missing && size_or_zero(wal) > 0) {
        if (auto whole = database_in_log(wal); whole && holds_this_programs_data(*whole)) {
            PartFile file;
            int failure = file.create(database, ".quorvane.db-", 0600);
            if (failure == 0) failure = write_fully(file.fd(), *whole);
            if (failure == 0) failure = file.commit();
            if (failure == 0) return Ok();
            return Error("The database file " + database.string() +
                         " is empty and its log holds the whole database, but the log cannot "
                         "be put back as the file: " +
                         std::system_category().message(failure));
        }
    }
    return Error("The database file " + database.string() +
                     (missing ? " is missing" : " is empty") + ", but the key file " +
                     (data_folder / k_key_file).string() +
                     " beside it belongs to an earlier database, so this folder held data. "
                     "Nothing was changed. Put the database back from a backup; to start with an "
                     "empty database, move the key file away too.",
                 ErrorKind::Damaged);
}

// The owner's sentence for a database file that SQLite cannot read.
Error damaged_database(const std::filesystem::path& data_folder, const std::string& reason) {
    return Error("The database file " + (data_folder / k_database_file).string() + " is damaged (" +
                     reason +
                     ") and was not changed. Restore it from a backup; to start with an empty "
                     "database, move it away together with the key file " +
                     (data_folder / k_key_file).string() + ".",
                 ErrorKind::Damaged);
}

// A file cut short reads as whole pages of nothing until a query reaches them: the header says
// how many pages the file has (when its count is valid), and a shorter file is damaged. A header
// that is not SQLite's is refused here too, before SQLite opens the file.
Result<void> refuse_truncated_database(const std::filesystem::path& data_folder) {
    const std::filesystem::path database = data_folder / k_database_file;
    const uintmax_t size = size_or_zero(database);
    if (size == 0) return Ok();
    std::FILE* file = std::fopen(database.c_str(), "rb");
    if (!file) return Ok(); // SQLite says why
    unsigned char header[100] = {};
    const size_t read = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    const auto big_endian = [&](size_t at) {
        return (uint32_t(header[at]) << 24) | (uint32_t(header[at + 1]) << 16) |
               (uint32_t(header[at + 2]) << 8) | uint32_t(header[at + 3]);
    };
    if (read < sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0)
        return damaged_database(data_folder, "file is not a database");
    uint32_t page_size = (uint32_t(header[16]) << 8) | header[17];
    if (page_size == 1) page_size = 65536;
    const uint32_t pages = big_endian(28);
    const bool count_valid = pages > 0 && big_endian(24) == big_endian(92);
    // A checkpoint that a crash cut short leaves the file shorter until SQLite finishes it from
    // the log: with a log, the file's size says nothing.
    std::filesystem::path wal = database;
    wal += "-wal";
    if (count_valid && size_or_zero(wal) == 0 && uintmax_t(pages) * page_size > size)
        return damaged_database(data_folder, "the file is shorter than its header says");
    return Ok();
}

} // namespace

namespace {

Result<std::shared_ptr<Db>> open_and_repair(const std::filesystem::path& data_folder, Clock& clock,
                                            const OpenHooks& hooks) {
    QV_ASSIGN_OR_RETURN(Connection connection,
                        open_database(data_folder / k_database_file, clock, hooks));
    // Until the start is accepted, a refusal (a damaged page met by a repair below, a key file
    // that is not this database's) closes the file without folding the log into it.
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Without its key file every sealed value would read back as empty: refuse to start rather
    // than make a new key and lose the owner's saved keys without a word.
    std::error_code missing;
    if (!std::filesystem::exists(data_folder / k_key_file, missing)) {
        QV_ASSIGN_OR_RETURN(bool sealed, holds_sealed_values(connection));
        if (sealed)
            return Error("The key file " + (data_folder / k_key_file).string() +
                         " is missing, but the database holds sealed API keys and site secrets. "
                         "Put the file back to start; to start over with a new key, move the "
                         "database away too.");
    }
    QV_ASSIGN_OR_RETURN(SecretBox secrets, load_or_create_secret_box(data_folder / k_key_file));
    QV_TRY(check_key_file(connection, secrets, data_folder / k_key_file));
    auto db = std::make_shared<Db>(std::move(connection), std::move(secrets), clock);
    {
        auto held = db->lock();
        QV_TRY(seal_saved_receiver_passwords(held));
    }
    {
        auto held = db->lock();
        QV_TRY(execute(held, "UPDATE briefs SET status=?1 WHERE status IN (?2,?3,?4)",
                       {BriefStatus::Pending, BriefStatus::Writing, BriefStatus::QualityCheck,
                        BriefStatus::Rewriting}));
    }
    {
        auto held = db->lock();
        QV_TRY(execute(held, "UPDATE topics SET status = CASE status WHEN 'expanding' THEN "
                             "'generated' ELSE 'pending' END, error='Interrupted because the app "
                             "was closed. Press the button to try again.' WHERE status IN "
                             "('generating','suggesting','expanding')"));
    }
    {
        // Site ideas whose job died with the program would wait for ever; the owner gets the
        // button back. Settings that are no JSON stay as stored (json_extract would fail on them).
        auto held = db->lock();
        QV_TRY(execute(held,
                       "UPDATE sites SET settings=json_set(settings, '$.topic_suggestions', "
                       "json(?1)) WHERE CASE WHEN json_valid(settings) THEN "
                       "json_extract(settings, '$.topic_suggestions.status') END = 'generating'",
                       {json_dump(Json{{"status", "failed"},
                                       {"error", "Interrupted because the app was closed. Press "
                                                 "the button to try again."}})}));
    }
    {
        // A translation whose run died with the program would show "running" for ever.
        auto held = db->lock();
        QV_TRY(execute(held, "UPDATE translations SET status='failed', error='Interrupted because "
                             "the app was closed.', updated_at=datetime('now') WHERE "
                             "status='running'"));
        // Keyword research: a run dies with the program, and its session would otherwise show
        // as running for ever and could never be deleted.
        QV_TRY(execute(held,
                       "UPDATE kr_sessions SET status='failed', error='Interrupted because the app "
                       "was closed.', completed_at=datetime('now') WHERE status IN "
                       "('pending','discovering','analyzing','scoring','clustering')"));
        // A site audit runs only inside the program that started it; one left "running" would
        // show its progress bar until the 40-minute stale rule closed it.
        QV_TRY(execute(held, "UPDATE roast_scans SET status='failed', error='Interrupted because "
                             "the app was closed.' WHERE status='running'"));
        // An analytics sync that was running when the program closed never finishes: its site
        // would show "running" for ever, with the sync button disabled.
        QV_ASSIGN_OR_RETURN(
            auto running, query_json_rows(held, "SELECT id FROM sites WHERE CASE WHEN "
                                                "json_valid(settings) THEN json_extract(settings, "
                                                "'$.ga4.sync_status') END = 'running'"));
        for (const Json& row : running) {
            const SiteId site_id(json_int64(row["id"]).value_or(0));
            auto settings = read_site_settings(held, site_id);
            if (!settings.ok()) continue;
            Json& ga4 = (*settings)["ga4"];
            ga4["sync_status"] = "failed";
            ga4["last_error"] = "Interrupted because the app was closed.";
            QV_TRY(write_site_settings(held, site_id, *settings));
        }
        sqlite3_db_config(held.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    }
    return db;
}

} // namespace

Result<std::shared_ptr<Db>> open_store(const std::filesystem::path& data_folder, Clock& clock,
                                       const OpenHooks& hooks) {
    QV_TRY(refuse_special_database_files(data_folder / k_database_file));
    QV_TRY(refuse_lost_database(data_folder));
    QV_TRY(refuse_truncated_database(data_folder));
    auto opened = open_and_repair(data_folder, clock, hooks);
    // SQLite's own words ("database disk image is malformed") name neither the file nor what to
    // do.
    if (!opened.ok() && opened.error_kind() == ErrorKind::Damaged)
        return damaged_database(data_folder, opened.error());
    return opened;
}

} // namespace qv
