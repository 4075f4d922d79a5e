#pragma once
// The product pages commands: a product brief made by hand from product names, and the lists
// of product briefs, product articles with their price tracking, and one article's prices.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The entries trimmed, blanks skipped, repeats dropped, in first-seen order; "{label} must be
// at most 255 characters" for a long entry, "At most {max} {label}" for too many.
Result<std::vector<std::string>> clean_text_list(const std::vector<std::string>& entries,
                                                 size_t max_count, std::string_view label);

struct ProductPageInput {
    SiteId site_id;
    std::string title;
    std::string focus_keyword;
    std::vector<std::string> secondary_keywords;
    std::vector<std::string> product_names;
    std::optional<int64_t> category_id;
};

// Stores a pending product brief, registers its focus keyword, plans the site's dates and
// emits "data-changed"; the brief's id. Locks by itself.
Result<int64_t> product_page_create(App& app, Db& db, const ProductPageInput& input);
// Product briefs without an article, newest first, at most 100.
Result<std::vector<Json>> product_briefs_list(Db& db, std::optional<SiteId> site_id);
// Product articles, newest first, with their tracked offers, last check and history count.
Result<std::vector<Json>> product_articles_list(Db& db, std::optional<SiteId> site_id);
// The recorded prices of an article, newest first.
Result<std::vector<Json>> product_price_history(Db& db, ArticleId article_id);

} // namespace qv
