#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/text_buffers.h"
#include "platform/utf8.h"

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
    QV_ASSIGN_OR_RETURN(Statement stmt, db.prepare(sql));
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

namespace {

// Appends `text` as a JSON string the way json_dump writes it. Printable ASCII and valid UTF-8
// without quotes, backslashes or control characters are copied as they are; any other text is
// written by the JSON library itself, so escapes and U+FFFD replacements stay its own.
void append_json_string(std::string& out, std::string_view text) {
    bool plain = true;
    bool ascii = true;
    // Eight bytes at a time (a list of 20,000 titles spent a sixth of its time here): whether any
    // byte is below 0x20, a quote or a backslash, or has its high bit set.
    constexpr uint64_t k_ones = 0x0101010101010101ULL;
    constexpr uint64_t k_highs = 0x8080808080808080ULL;
    const auto any_below = [](uint64_t w, uint64_t n) { return (w - k_ones * n) & ~w & k_highs; };
    const auto any_equal = [&](uint64_t w, uint64_t c) { return any_below(w ^ (k_ones * c), 1); };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (any_below(w, 0x20) || any_equal(w, '"') || any_equal(w, '\\')) {
            plain = false;
            break;
        }
        if (w & k_highs) ascii = false;
    }
    for (; plain && i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') plain = false;
        if (c >= 0x80) ascii = false;
    }
    if (plain && (ascii || is_valid_utf8(text))) {
        out += '"';
        out.append(text);
        out += '"';
        return;
    }
    out += json_dump(Json(std::string(text)));
}

// Asks the system for the pages of a large text's reserved buffer in one call. Such a buffer is
// a mapping of its own (the program keeps large blocks out of the heap so they go back when
// freed), and touching its 4 KiB pages one by one as the text grows cost a fault each:
// thousands for one long list, more than writing the list itself. Only a hint: where the
// system says no, the pages come one by one as before. (Huge pages are not asked for: getting
// one may stall on compacting memory.)
void prepare_pages(std::string& text) {
    constexpr size_t k_worth_it = size_t{1} << 20;
    if (text.capacity() < k_worth_it) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(text.data());
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + text.capacity()) / page * page;
    if (last > first)
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

} // namespace

JsonRowsText::JsonRowsText(size_t expected_rows, const TextPieces& pieces)
    : expected_rows_(expected_rows), pieces_(pieces) {
    if (pieces_) out_ = take_text_piece();
    out_ += '[';
}

void JsonRowsText::begin_row() {
    constexpr size_t k_sample_rows = 32;
    if (pieces_ && out_.size() >= k_text_piece_bytes) {
        pieces_(std::move(out_));
        out_ = take_text_piece();
    }
    if (rows_ == k_sample_rows && expected_rows_ > k_sample_rows && !pieces_) {
        // The sampled rows' mean size, a tenth more for longer rows further on, in a buffer
        // kept from an earlier answer where there is one.
        std::string sized =
            take_text_buffer(out_.size() / k_sample_rows * expected_rows_ / 10 * 11 + 4096);
        sized.append(out_);
        out_.swap(sized);
        prepare_pages(out_);
    }
    if (rows_ > 0) out_ += ',';
    ++rows_;
    out_ += '{';
    members_ = 0;
}

void JsonRowsText::key(std::string_view key_text) {
    if (members_++ > 0) out_ += ',';
    out_.append(key_text);
}

void JsonRowsText::column(std::string_view key_text, sqlite3_stmt* stmt, int i) {
    key(key_text);
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        integer(sqlite3_column_int64(stmt, i));
        break;
    case SQLITE_FLOAT: {
        double d = sqlite3_column_double(stmt, i);
        // A whole number of up to 15 digits as the library writes it ("87.0"), without making
        // a text of its own for each; any other in the library's own shortest form ("0.1",
        // "71.25", "1e+100").
        if (d > -1e15 && d < 1e15 && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
            integer(static_cast<int64_t>(d));
            out_ += ".0";
        } else {
            out_ += std::isfinite(d) ? Json(d).dump() : std::string("null");
        }
        break;
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        int size = sqlite3_column_bytes(stmt, i);
        append_json_string(out_, text ? std::string_view(text, static_cast<size_t>(size))
                                      : std::string_view());
        break;
    }
    default:
        out_ += "null"; // NULL and BLOB
        break;
    }
}

void JsonRowsText::integer(std::string_view key_text, int64_t value) {
    key(key_text);
    integer(value);
}

void JsonRowsText::integer(int64_t value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end.ptr);
}

void JsonRowsText::text(std::string_view key_text, std::string_view value) {
    key(key_text);
    append_json_string(out_, value);
}

void JsonRowsText::null(std::string_view key_text) {
    key(key_text);
    out_ += "null";
}

std::string JsonRowsText::finish() {
    out_ += ']';
    return std::move(out_);
}

Result<std::string> query_json_rows_text(Db::Locked& db, std::string_view sql,
                                         const std::vector<SqlValue>& params, size_t expected_rows,
                                         const TextPieces& pieces) {
    QV_ASSIGN_OR_RETURN(Statement stmt, db.prepare(sql));
    // Members in ascending byte order of the names, the last column of a name winning, as the
    // row objects have them.
    std::vector<std::pair<std::string, int>> columns;
    for (int i = 0; i < stmt.column_count(); ++i) {
        std::string name = stmt.column_name(i);
        auto same = std::find_if(columns.begin(), columns.end(),
                                 [&](const auto& c) { return c.first == name; });
        if (same != columns.end())
            same->second = i;
        else
            columns.emplace_back(std::move(name), i);
    }
    std::sort(columns.begin(), columns.end());
    std::vector<std::string> keys; // `"name":` for each member
    for (const auto& [name, index] : columns) keys.push_back(json_key_text(name));
    QV_TRY(stmt.bind_all(params));

    JsonRowsText out(expected_rows, pieces);
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool has_row, stmt.step());
        if (!has_row) break;
        out.begin_row();
        for (size_t m = 0; m < columns.size(); ++m)
            out.column(keys[m], stmt.handle(), columns[m].second);
        out.end_row();
    }
    return out.finish();
}

std::string json_key_text(std::string_view name) {
    return json_dump(Json(std::string(name))) + ":";
}

Result<int64_t> execute(Db::Locked& db, std::string_view sql, const std::vector<SqlValue>& params) {
    QV_ASSIGN_OR_RETURN(Statement stmt, db.prepare(sql));
    QV_TRY(stmt.bind_all(params));
    while (true) {
        QV_ASSIGN_OR_RETURN(bool row, stmt.step());
        if (!row) break;
    }
    return static_cast<int64_t>(sqlite3_changes64(db.handle()));
}

Result<std::optional<int64_t>> query_int(Db::Locked& db, std::string_view sql,
                                         const std::vector<SqlValue>& params) {
    QV_ASSIGN_OR_RETURN(Statement stmt, db.prepare(sql));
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

void write_log(Db::Locked& db, std::optional<BriefId> brief_id, std::string_view message) {
    (void)execute(db, "INSERT INTO logs (brief_id, message) VALUES (?1, ?2)",
                  {SqlValue(brief_id), message});
}

namespace {

// Whether `text` is said for the first time in this run.
bool first_note_of_run(std::string_view text) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> said;
    std::lock_guard lock(mutex);
    return said.emplace(text).second;
}

} // namespace

void note_once(Db& db, std::string_view text) {
    if (!first_note_of_run(text)) return;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    auto held = db.lock();
    write_log(held, std::nullopt, text);
}

Result<void> set_brief_status(Db& db, BriefId brief_id, BriefStatus status,
                              std::optional<std::string> error) {
    auto held = db.lock();
    QV_TRY(execute(held, "UPDATE briefs SET status=?1, error=?2 WHERE id=?3",
                   {status, SqlValue(error), brief_id}));
    std::string line = "status -> " + std::string(status_text(status));
    if (error) line += ": " + *error;
    write_log(held, brief_id, line);
    return Ok();
}

void keep_unsaved_end(Db::Locked& db, KeptEnd end, std::string_view failure) {
    // A kept progress line says nothing here: the end that follows it does.
    if (!end.log_line.empty())
        std::fprintf(stderr,
                     "quorvane: %s %lld: its end could not be saved (%.*s); it is saved as "
                     "soon as a write succeeds\n",
                     end.table.c_str(), static_cast<long long>(end.id),
                     static_cast<int>(failure.size()), failure.data());
    db.db().kept_ends().keep(std::move(end));
}

void end_brief_run(Db& db, BriefId brief_id, BriefStatus status, std::optional<std::string> error) {
    constexpr std::string_view k_sql = "UPDATE briefs SET status=?1, error=?2 WHERE id=?3 AND "
                                       "status IN (?4,?5,?6,?7)";
    const std::vector<SqlValue> params = {status,
                                          SqlValue(error),
                                          brief_id,
                                          BriefStatus::Pending,
                                          BriefStatus::Writing,
                                          BriefStatus::QualityCheck,
                                          BriefStatus::Rewriting};
    std::string line = "status -> " + std::string(status_text(status));
    if (error) line += ": " + *error;
    auto held = db.lock();
    auto written = execute(held, k_sql, params);
    if (written.ok()) {
        if (*written > 0) {
            write_log(held, brief_id, line);
            return;
        }
        auto now = query_json_rows(held, "SELECT status FROM briefs WHERE id=?1", {brief_id});
        // A brief deleted meanwhile still gets its run's last line; one the owner handled
        // meanwhile (published, approved) keeps its status, and the line says so.
        if (!now.ok() || now->empty())
            write_log(held, brief_id, line);
        else
            write_log(held, brief_id,
                      "the run ended (" + line + "), but the brief is " +
                          json_str_member(now->front(), "status") + " now and stays so");
        return;
    }
    KeptEnd end;
    end.table = "briefs";
    end.id = brief_id.value;
    end.shown = Json{{"status", status_text(status)}, {"error", error ? Json(*error) : Json()}};
    end.sql = std::string(k_sql);
    end.params = params;
    end.log_brief = brief_id;
    end.log_line = line + " (saved late: at first it could not be saved: " + written.error() + ")";
    keep_unsaved_end(held, std::move(end), written.error());
}

} // namespace qv
