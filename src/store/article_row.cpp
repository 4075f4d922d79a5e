/*
 * Reads articles from the database and turns their rows, held as JSON objects, into Article and
 * NamedArticle values. Columns are looked up by name, so the same conversion serves a plain SELECT
 * * and the joined query that adds cluster and category names. Callers pass in a database they
 * have already locked. Single lookups give an empty optional for an unknown id, except
 * load_article, which makes it an error; a whole site is walked row by row through a callback.
 */
#include "store/article_row.h"

#include "records/product_data.h"
#include "store/row_columns.h"
#include "store/store.h"

namespace qv {

using namespace row_columns;

Article Article::from_row(const Json& row) {
    Article article;
    article.id = ArticleId(int_or(row, "id", 0));
    article.site_id = SiteId(int_or(row, "site_id", 0));
    // Stays unset when the row has no brief; find_product_data then searches by the article's own
    // id.
    if (auto id = json_int64_member(row, "brief_id")) article.brief_id = BriefId(*id);
    article.title = json_str_member(row, "title");
    article.slug = json_str_member(row, "slug");
    article.content = json_str_member(row, "content");
    article.excerpt = json_str_member(row, "excerpt");
    article.meta_title = json_str_member(row, "meta_title");
    article.meta_description = json_str_member(row, "meta_description");
    article.focus_keyword = json_str_member(row, "focus_keyword");
    // The fallback is an empty JSON list rather than empty text, so the field still parses as a
    // list; faq_items does the same.
    article.secondary_keywords = text_or(row, "secondary_keywords", "[]");
    article.article_type = text_or(row, "article_type", "informational");
    article.content_intent = text_or(row, "content_intent", "informational");
    article.faq_items = text_or(row, "faq_items", "[]");
    article.featured_image = json_optional_str(row, "featured_image");
    article.featured_image_alt = json_str_member(row, "featured_image_alt");
    article.status = article_status_from_text(json_str_member(row, "status"));
    article.publish_at = json_optional_str(row, "publish_at");
    article.wordpress_post_id = json_optional_str(row, "wordpress_post_id");
    article.wordpress_url = json_str_member(row, "wordpress_url");
    article.published_at = json_optional_str(row, "published_at");
    article.cluster_id = json_int64_member(row, "cluster_id");
    article.category_id = json_int64_member(row, "category_id");
    article.quality_score = optional_real(row, "quality_score");
    article.created_at = json_str_member(row, "created_at");
    article.updated_at = json_str_member(row, "updated_at");
    return article;
}

// The article's part ignores the two joined names, which stay unset for an article without a
// cluster or category.
NamedArticle NamedArticle::from_row(const Json& row) {
    return NamedArticle{Article::from_row(row), json_optional_str(row, "cluster_name"),
                        json_optional_str(row, "category_name")};
}

Result<std::optional<Article>> find_article(Db::Locked& db, ArticleId article_id) {
    return find_one<Article>(db, "SELECT * FROM articles WHERE id=?1", article_id.value);
}

Result<Article> load_article(Db::Locked& db, ArticleId article_id) {
    return required(find_article(db, article_id), "Article not found");
}

namespace {

// The articles with their cluster's and category's names; the caller adds the condition.
constexpr std::string_view k_named_articles =
    "SELECT a.*, cl.name AS cluster_name, cat.name AS category_name FROM articles a LEFT JOIN "
    "clusters cl ON cl.id=a.cluster_id LEFT JOIN categories cat ON cat.id=a.category_id ";

} // namespace

Result<std::optional<NamedArticle>> find_named_article(Db::Locked& db, ArticleId article_id) {
    // The id needs its "a." because the joined tables have an id column too. The left joins keep
    // an article that has no cluster or category.
    return find_one<NamedArticle>(db, std::string(k_named_articles) + "WHERE a.id=?1",
                                  article_id.value);
}

// Gives JSON null whenever there is no usable product data. The brief the article names wins over
// one that merely points back at it: for article 7 with brief_id 3, brief 3 sorts first because
// (id=?1) is 1 for it and 0 for the others, among which the lowest id leads. Without a brief_id,
// -1 is bound and the match rests on article_id.
Json find_product_data(Db::Locked& db, const Article& article) {
    if (article.article_type != "product") return nullptr;
    auto rows =
        query_json_rows(db,
                        "SELECT brief_content FROM briefs WHERE id=?1 OR article_id=?2 "
                        "ORDER BY (id=?1) DESC, id LIMIT 1",
                        {article.brief_id ? article.brief_id->value : int64_t(-1), article.id});
    // A failed query ends as null too, so callers cannot tell it from an article without a brief.
    if (!rows.ok() || rows->empty()) return nullptr;
    const Json content = parse_json_member(rows->front(), "brief_content");
    if (!content.is_object()) return nullptr;
    Json data = product_data_from_brief(content);
    // Data that names no product counts as no data.
    if (json_member(data, "product_names").empty()) return nullptr;
    return data;
}

// Calls `each` in order of article id, and not at all for a site without articles. An error from a
// row or from `each` ends the walk and is returned. The statement is still open while `each` runs.
Result<void> each_site_named_article(Db::Locked& db, SiteId site_id,
                                     const std::function<Result<void>(const NamedArticle&)>& each) {
    QV_ASSIGN_OR_RETURN(Statement stmt, db.prepare(std::string(k_named_articles) +
                                                   "WHERE a.site_id=?1 ORDER BY a.id"));
    // The column names are the same for every row, so they are gathered once before the loop.
    std::vector<std::string> names;
    for (int i = 0; i < stmt.column_count(); ++i) names.push_back(stmt.column_name(i));
    QV_TRY(stmt.bind_all({site_id}));
    for (;;) {
        // One row is converted at a time, so a large site's articles are not all held in memory
        // together.
        QV_ASSIGN_OR_RETURN(std::optional<Json> row, row_to_json(stmt, names));
        if (!row) return Ok();
        QV_TRY(each(NamedArticle::from_row(*row)));
    }
}

} // namespace qv
