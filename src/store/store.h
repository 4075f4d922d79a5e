#pragma once
// The helpers every subsystem shares for the database: rows as JSON objects, settings, one site,
// log lines. Functions that take `Db::Locked&` expect the caller to hold the lock; those that
// take `Db&` lock by themselves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "records/statuses.h"
#include "store/db.h"
#include "store/kept_ends.h"

namespace qv {

// The rows of one statement as objects keyed by result column name (members in ascending byte
// order; a later column of the same name wins). INTEGER gives an integer, REAL a number (NaN
// and infinities give null), TEXT a string, NULL and BLOB null. The error is SQLite's message.
Result<std::vector<Json>> query_json_rows(Db::Locked& db, std::string_view sql,
                                          const std::vector<SqlValue>& params = {});

// Takes the parts of a long text in order as they are written (see query_json_rows_text).
using TextPieces = std::function<void(std::string&& piece)>;

// The same rows as the JSON text of an array of those objects, byte for byte what `json_dump`
// writes for the array `query_json_rows` gives, written straight from the statement so a long
// list never becomes objects. `expected_rows`, when known, sizes the text once from its first
// rows: growing a text of megabytes step by step touches several times its size in fresh pages.
// With `pieces`, the text is handed to it as it is written, in parts of about k_text_piece_bytes
// that each end after a row, and what is returned is the rest of it. The parts are written into
// kept pieces (`take_text_piece`); whoever sends them gives them back.
inline constexpr size_t k_text_piece_bytes = 64 * 1024;
Result<std::string> query_json_rows_text(Db::Locked& db, std::string_view sql,
                                         const std::vector<SqlValue>& params = {},
                                         size_t expected_rows = 0, const TextPieces& pieces = {});

// The JSON text of rows written one member at a time, byte for byte as query_json_rows_text
// writes it, for a list that puts its rows together from more than one statement. The caller
// gives each row's members in ascending byte order of their names, each with its key text
// (`json_key_text`). `expected_rows` and `pieces` as for query_json_rows_text.
class JsonRowsText {
public:
    JsonRowsText(size_t expected_rows, const TextPieces& pieces);
    void begin_row();
    void end_row() { out_ += '}'; }
    // The value of `stmt`'s column `index` in the current row, as query_json_rows writes it.
    void column(std::string_view key_text, sqlite3_stmt* stmt, int index);
    void integer(std::string_view key_text, int64_t value);
    void text(std::string_view key_text, std::string_view value);
    void null(std::string_view key_text);
    // The whole text, or what is left of it after the pieces.
    std::string finish();

private:
    void key(std::string_view key_text);
    void integer(int64_t value);
    size_t expected_rows_;
    const TextPieces& pieces_;
    std::string out_;
    size_t rows_ = 0;
    size_t members_ = 0;
};

// `"name":`, a member's key as the JSON text writes it.
std::string json_key_text(std::string_view name);

// Advances `stmt` by one row: the row object, none when no rows are left, or the error.
Result<std::optional<Json>> row_to_json(Statement& stmt, const std::vector<std::string>& names);

// Runs one statement that yields no rows; the number of rows it changed.
Result<int64_t> execute(Db::Locked& db, std::string_view sql,
                        const std::vector<SqlValue>& params = {});

// The first column of the first row as an integer; none without a row or for a non-integer.
Result<std::optional<int64_t>> query_int(Db::Locked& db, std::string_view sql,
                                         const std::vector<SqlValue>& params = {});

// Runs `work` inside one transaction: committed when it succeeds, rolled back when it fails.
Result<void> in_transaction(Db::Locked& db, const std::function<Result<void>(Db::Locked&)>& work);

// The global credential keys, whose values are kept sealed in the file.
bool is_credential_setting(std::string_view key);

// The text of setting `key`; none for a missing row, an empty text, a failed read, or a sealed
// credential that cannot be opened. Credentials come back as plain text.
std::optional<std::string> get_setting(Db::Locked& db, std::string_view key);

// Stores one setting (a credential sealed; the empty text stays empty).
Result<void> set_setting(Db::Locked& db, std::string_view key, std::string_view value);

// The JSON held as text in the string member `name` of `object`; null when the member is
// missing, not a string, or not valid JSON.
Json parse_json_member(const Json& object, std::string_view name);

// Appends one log line (brief id optional); a failure is dropped. Never give it a secret.
void write_log(Db::Locked& db, std::optional<BriefId> brief_id, std::string_view message);

// Says `text` once per run, on stderr and in the log table: a stand-in says so that it stands
// in, without a line every 30 seconds. Takes the lock itself.
void note_once(Db& db, std::string_view text);

// Sets a brief's status and error (none clears it) and logs "status -> {status}[: {error}]" for
// the brief. Locks by itself; the error is the failed write's.
Result<void> set_brief_status(Db& db, BriefId brief_id, BriefStatus status,
                              std::optional<std::string> error = std::nullopt);

// Ends a brief's run as `status` with `error`, only while the brief is still in it (pending,
// writing, checking or rewriting: one published, approved or deleted meanwhile stays as it is),
// and logs "status -> ...". An end that cannot be written (a full disk) is kept: the lists show
// it at once, and it is written, with a log line that names the failure, as soon as a write
// succeeds (see kept_ends.h). Locks by itself.
void end_brief_run(Db& db, BriefId brief_id, BriefStatus status, std::optional<std::string> error);

// Keeps an end that could not be written (see kept_ends.h); one with a log line says so on
// stderr.
void keep_unsaved_end(Db::Locked& db, KeptEnd end, std::string_view failure);

} // namespace qv
