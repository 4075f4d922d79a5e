#include "store/articles.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <unordered_map>

#include "store/store.h"

namespace qv {

// An article has at most one queue item (its id is the item's key), so one outer join reads
// the item's three columns with one lookup instead of three. The failed checks are the kept
// count (no row: none failed), not a count of the article's checks.
constexpr const char* k_list_articles_sql =
    "SELECT a.id,a.site_id,a.title,a.status,a.publish_at,a.published_at,a.focus_keyword,"
    "a.created_at,a.quality_score,COALESCE(f.n,0) AS failed_checks,s.name AS site_name,qi.status "
    "AS queue_status,qi.last_error AS queue_error,qi.due_at AS queue_due_at FROM articles a JOIN "
    "sites s ON s.id=a.site_id LEFT JOIN failed_check_counts f ON f.article_id=a.id LEFT JOIN "
    "queue_items qi ON qi.article_id=a.id ORDER BY a.id DESC";

Result<std::vector<Json>> list_articles(Db& db) {
    auto held = db.lock();
    return query_json_rows(held, k_list_articles_sql);
}

namespace {

// The list's members, in the order of their names, and where the walk below finds them: in
// `a` (the articles' list index), in the kept failed checks and the queue items, both walked
// beside `a` in the same order of article ids, or in the sites read first. Each walk starts
// below the article id of ?1.
constexpr const char* k_article_walk =
    "SELECT a.id,a.site_id,a.title,a.status,a.publish_at,a.published_at,a.focus_keyword,"
    "a.created_at,a.quality_score FROM articles a INDEXED BY articles_list WHERE a.id < ?1 ORDER "
    "BY a.id DESC LIMIT ?2";
constexpr const char* k_failed_walk =
    "SELECT article_id, n FROM failed_check_counts WHERE article_id < ?1 ORDER BY article_id DESC";
constexpr const char* k_queue_walk = "SELECT article_id, status, last_error, due_at FROM "
                                     "queue_items WHERE article_id < ?1 ORDER BY article_id DESC";

// The articles read by one walk of the three statements: about 2 ms of work at a time.
constexpr int64_t k_articles_per_hold = 2000;

// A walk over rows keyed by article id, newest first, that keeps pace with the articles.
struct Beside {
    Statement stmt;
    bool row = false;

    Result<void> start(int64_t below) {
        QV_TRY(stmt.bind_all({below}));
        QV_ASSIGN_OR_RETURN(row, stmt.step());
        return Ok();
    }
    // Whether the walk has a row for `article`, after passing the rows of newer ids.
    Result<bool> at(int64_t article) {
        while (row && stmt.column_int(0) > article) {
            QV_ASSIGN_OR_RETURN(row, stmt.step());
        }
        return row && stmt.column_int(0) == article;
    }
};

const std::string k_keys[] = {json_key_text("created_at"),    json_key_text("failed_checks"),
                              json_key_text("focus_keyword"), json_key_text("id"),
                              json_key_text("publish_at"),    json_key_text("published_at"),
                              json_key_text("quality_score"), json_key_text("queue_due_at"),
                              json_key_text("queue_error"),   json_key_text("queue_status"),
                              json_key_text("site_id"),       json_key_text("site_name"),
                              json_key_text("status"),        json_key_text("title")};

// Writes the articles below the id `below`, at most k_articles_per_hold of them; the id of the
// last one read, or none when no article was left.
Result<std::optional<int64_t>>
write_articles_below(Db::Locked& held, int64_t below,
                     const std::unordered_map<int64_t, std::string>& sites, JsonRowsText& out) {
    QV_ASSIGN_OR_RETURN(Statement articles, held.prepare(k_article_walk));
    QV_TRY(articles.bind_all({below, k_articles_per_hold}));
    QV_ASSIGN_OR_RETURN(Statement failed_stmt, held.prepare(k_failed_walk));
    QV_ASSIGN_OR_RETURN(Statement queue_stmt, held.prepare(k_queue_walk));
    Beside failed{std::move(failed_stmt)};
    Beside queue{std::move(queue_stmt)};
    QV_TRY(failed.start(below));
    QV_TRY(queue.start(below));
    sqlite3_stmt* a = articles.handle();
    std::optional<int64_t> last;
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool row, articles.step());
        if (!row) return last;
        const int64_t id = articles.column_int(0);
        last = id;
        // An article whose site is gone is left out, as the join leaves it out.
        auto site = sites.find(articles.column_int(1));
        if (site == sites.end()) continue;
        QV_ASSIGN_OR_RETURN(bool has_failed, failed.at(id));
        QV_ASSIGN_OR_RETURN(bool queued, queue.at(id));
        sqlite3_stmt* q = queue.stmt.handle();
        out.begin_row();
        out.column(k_keys[0], a, 7);
        out.integer(k_keys[1], has_failed ? failed.stmt.column_int(1) : 0);
        out.column(k_keys[2], a, 6);
        out.column(k_keys[3], a, 0);
        out.column(k_keys[4], a, 4);
        out.column(k_keys[5], a, 5);
        out.column(k_keys[6], a, 8);
        const auto queue_member = [&](const std::string& key, int column) {
            if (queued)
                out.column(key, q, column);
            else
                out.null(key);
        };
        queue_member(k_keys[7], 3); // due_at
        queue_member(k_keys[8], 2); // last_error
        queue_member(k_keys[9], 1); // status
        out.column(k_keys[10], a, 1);
        out.text(k_keys[11], site->second);
        out.column(k_keys[12], a, 3);
        out.column(k_keys[13], a, 2);
        out.end_row();
    }
}

} // namespace

// The same text as k_list_articles_sql gives through query_json_rows_text, but without a lookup
// per article: each of the three joined tables is read once in the articles' order beside them
// (and the sites, a handful, first), which took a third of the time the lookups did. The walk
// goes on below the last id it read, all in one read transaction, so the list shows one stored
// state while the writer and the other reads go on.
Result<std::string> list_articles_text(Db& db, const TextPieces& pieces) {
    std::unordered_map<int64_t, std::string> sites;
    int64_t expected = 0;
    // One read for the whole list: it shows one stored state and holds up no other command.
    auto held = db.read();
    {
        QV_ASSIGN_OR_RETURN(Statement read, held.prepare("SELECT id, name FROM sites"));
        for (;;) {
            QV_ASSIGN_OR_RETURN(bool row, read.step());
            if (!row) break;
            sites[read.column_int(0)] = read.column_text(1).value_or("");
        }
        // The kept count sizes the answer without walking the index once more; only a hint.
        auto count = query_int(held, "SELECT SUM(n) FROM status_counts WHERE kind='article'");
        expected = count.ok() ? count->value_or(0) : 0;
    }
    JsonRowsText out(static_cast<size_t>(std::max<int64_t>(expected, 0)), pieces);
    for (int64_t below = std::numeric_limits<int64_t>::max();;) {
        QV_ASSIGN_OR_RETURN(std::optional<int64_t> last,
                            write_articles_below(held, below, sites, out));
        if (!last) return out.finish();
        below = *last;
    }
}

Result<Json> get_article(Db& db, ArticleId article_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(held, "SELECT * FROM articles WHERE id=?1", {article_id}));
    if (rows.empty()) return Error("Article not found");
    return std::move(rows.front());
}

Result<std::string> load_article_content(Db::Locked& db, ArticleId article_id) {
    QV_ASSIGN_OR_RETURN(
        auto rows, query_json_rows(db, "SELECT content FROM articles WHERE id=?1", {article_id}));
    if (rows.empty()) return Error("Query returned no rows");
    const Json& content = rows.front()["content"];
    if (!content.is_string()) return Error("Invalid column type Null at index: 0, name: content");
    return content.get<std::string>();
}

Result<std::vector<Json>> get_quality(Db& db, ArticleId article_id) {
    auto held = db.lock();
    return query_json_rows(held,
                           "SELECT check_type, score, passed, details, checked_at FROM "
                           "quality_checks WHERE article_id=?1 ORDER BY check_type",
                           {article_id});
}

} // namespace qv
