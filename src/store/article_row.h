#pragma once
// The typed row of an article, read in one place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "records/statuses.h"
#include "store/db.h"

namespace qv {

struct Article {
    ArticleId id;
    SiteId site_id;
    std::optional<BriefId> brief_id;
    std::string title;
    std::string slug;
    std::string content;
    std::string excerpt;
    std::string meta_title;
    std::string meta_description;
    std::string focus_keyword;
    std::string secondary_keywords; // the stored JSON text of a list
    std::string article_type;
    std::string content_intent;
    std::string faq_items; // the stored JSON text of a list
    std::optional<std::string> featured_image;
    std::string featured_image_alt;
    // None for a stored word that names no status.
    std::optional<ArticleStatus> status;
    std::optional<std::string> publish_at;
    std::optional<std::string> wordpress_post_id;
    std::string wordpress_url;
    std::optional<std::string> published_at;
    std::optional<int64_t> cluster_id;
    std::optional<int64_t> category_id;
    std::optional<double> quality_score;
    std::string created_at;
    std::string updated_at;

    // A row as `SELECT * FROM articles` gives it.
    static Article from_row(const Json& row);
};

// An article with the names of its cluster and category, as the site export and the publish flow
// read it; a name is none without the id or its row.
struct NamedArticle {
    Article article;
    std::optional<std::string> cluster_name;
    std::optional<std::string> category_name;

    // A row of `SELECT a.*, ... AS cluster_name, ... AS category_name`.
    static NamedArticle from_row(const Json& row);
};

// The article, or none when no row has that id; the error is the database's.
Result<std::optional<Article>> find_article(Db::Locked& db, ArticleId article_id);
// The article, or "Article not found".
Result<Article> load_article(Db::Locked& db, ArticleId article_id);
// The article with its names, or none when no row has that id.
Result<std::optional<NamedArticle>> find_named_article(Db::Locked& db, ArticleId article_id);
// For an article of type "product": the product data of its brief (the brief it names, else the
// first brief that points to it) as `product_data_from_brief` builds it. Null for another type,
// without such a brief, for a brief that names no product, and on a failing query.
Json find_product_data(Db::Locked& db, const Article& article);
// Calls `each` with every article of the site and its names, by id, one row at a time, so a
// large site is never held whole; the first failure (the database's or that of `each`) ends it.
Result<void> each_site_named_article(Db::Locked& db, SiteId site_id,
                                     const std::function<Result<void>(const NamedArticle&)>& each);

} // namespace qv
