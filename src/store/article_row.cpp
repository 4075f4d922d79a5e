#include "store/article_row.h"

#include "store/row_columns.h"
#include "store/store.h"

namespace qv {

using namespace row_columns;

Article Article::from_row(const Json& row) {
    Article article;
    article.id = ArticleId(int_or(row, "id", 0));
    article.site_id = SiteId(int_or(row, "site_id", 0));
    if (auto id = optional_int(row, "brief_id")) article.brief_id = BriefId(*id);
    article.title = text(row, "title");
    article.slug = text(row, "slug");
    article.content = text(row, "content");
    article.excerpt = text(row, "excerpt");
    article.meta_title = text(row, "meta_title");
    article.meta_description = text(row, "meta_description");
    article.focus_keyword = text(row, "focus_keyword");
    article.secondary_keywords = text_or(row, "secondary_keywords", "[]");
    article.article_type = text_or(row, "article_type", "informational");
    article.content_intent = text_or(row, "content_intent", "informational");
    article.faq_items = text_or(row, "faq_items", "[]");
    article.featured_image = optional_text(row, "featured_image");
    article.featured_image_alt = text(row, "featured_image_alt");
    article.status = article_status_from_text(text(row, "status"));
    article.publish_at = optional_text(row, "publish_at");
    article.wordpress_post_id = optional_text(row, "wordpress_post_id");
    article.wordpress_url = text(row, "wordpress_url");
    article.published_at = optional_text(row, "published_at");
    article.cluster_id = optional_int(row, "cluster_id");
    article.category_id = optional_int(row, "category_id");
    article.quality_score = optional_real(row, "quality_score");
    article.created_at = text(row, "created_at");
    article.updated_at = text(row, "updated_at");
    return article;
}

Result<std::optional<Article>> find_article(Db::Locked& db, ArticleId article_id) {
    return find_one<Article>(db, "SELECT * FROM articles WHERE id=?1", article_id.value);
}

Result<Article> load_article(Db::Locked& db, ArticleId article_id) {
    return required(find_article(db, article_id), "Article not found");
}

} // namespace qv
