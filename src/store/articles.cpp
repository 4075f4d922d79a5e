#include "store/articles.h"

#include <algorithm>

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

Result<std::string> list_articles_text(Db& db, const TextPieces& pieces) {
    auto held = db.lock();
    if (pieces) return query_json_rows_text(held, k_list_articles_sql, {}, 0, pieces);
    // The kept count sizes the answer without walking the index once more; it is only a hint,
    // so a file without the counts answers all the same.
    auto count = query_int(held, "SELECT SUM(n) FROM status_counts WHERE kind='article'");
    const int64_t rows = count.ok() ? count->value_or(0) : 0;
    return query_json_rows_text(held, k_list_articles_sql, {},
                                static_cast<size_t>(std::max<int64_t>(rows, 0)));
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
