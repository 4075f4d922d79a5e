#include "publish/slug_check.h"

#include "platform/slug.h"
#include "platform/text.h"
#include "publish/site_rules.h"
#include "store/store.h"

namespace qv {

std::string site_slug_form(const Site& site, std::string_view slug) {
    const std::string platform = site_platform_settings(site);
    if (platform == k_platform_laravel) return framework_slug(slug);
    if (platform == k_platform_shopify) return store_handle(slug);
    if (platform == k_platform_custom) return to_lower(trim(slug));
    return wordpress_slug(slug);
}

Result<std::optional<std::string>> article_with_same_slug(Db::Locked& held, const Site& site,
                                                          ArticleId article, std::string_view slug,
                                                          SlugHolders holders) {
    const std::string form = site_slug_form(site, slug);
    if (form.empty()) return std::optional<std::string>();
    const std::string sql =
        "SELECT title, slug FROM articles WHERE site_id=?1 AND id<>?2 AND slug<>''" +
        std::string(holders == SlugHolders::OnTheSite ? " AND COALESCE(wordpress_post_id,'')<>''"
                                                      : "") +
        " ORDER BY id";
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held, sql, {site.id, article}));
    for (const Json& row : rows)
        if (site_slug_form(site, json_str_member(row, "slug")) == form)
            return std::optional<std::string>(json_str_member(row, "title"));
    return std::optional<std::string>();
}

std::string slug_taken_text(std::string_view slug, std::string_view title) {
    return "Another article of this site already has the slug \"" + std::string(slug) + "\" (\"" +
           std::string(title) + "\"). Choose another slug.";
}

} // namespace qv
