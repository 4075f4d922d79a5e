/*
 * Tells whether a slug would collide with that of another article on the same site.
 * article_with_same_slug reads the candidate rows inside the block that holds the lock, then hands
 * them to holder_of_same_slug once the block has ended. Both sides go through site_slug_form
 * there, since two slugs that differ as written can be equal once stored.
 */
#include "publish/slug_check.h"

#include <algorithm>

#include "platform/slug.h"
#include "platform/text.h"
#include "publish/site_rules.h"
#include "store/store.h"

namespace qv {

std::string site_slug_form(const Site& site, std::string_view slug) {
    const std::string platform = site_platform_settings(site);
    if (platform == k_platform_laravel) return framework_slug(slug);
    if (platform == k_platform_shopify) return store_handle(slug);
    // " My-Post " and "my-post" both become "my-post" here, so they clash.
    if (platform == k_platform_custom) return to_lower(trim(slug));
    return wordpress_slug(slug);
}

Result<std::vector<SlugHolder>> read_slug_holders(Db::Locked& held, SiteId site, ArticleId article,
                                                  SlugHolders holders,
                                                  const std::vector<int64_t>* among) {
    // The article's own row is left out, so keeping its slug is no clash, and an empty slug is
    // never held. ?3 is in the text only when `among` is given, so its parameter must be added
    // under the same condition.
    const std::string sql =
        "SELECT id, title, slug FROM articles WHERE site_id=?1 AND id<>?2 AND slug<>''" +
        std::string(holders == SlugHolders::OnTheSite ? " AND COALESCE(wordpress_post_id,'')<>''"
                                                      : "") +
        (among ? " AND id IN (SELECT value FROM json_each(?3))" : "") + " ORDER BY id";
    std::vector<SqlValue> params = {site, article};
    // An empty list becomes [] and matches no row, while a null pointer sets no limit.
    if (among) params.emplace_back(json_dump(Json(*among)));
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held, sql, params));
    std::vector<SlugHolder> out;
    for (const Json& row : rows)
        out.push_back({json_int64(json_member(row, "id")).value_or(0),
                       json_str_member(row, "title"), json_str_member(row, "slug")});
    return out;
}

std::optional<std::string> holder_of_same_slug(const Site& site, std::string_view slug,
                                               const std::vector<SlugHolder>& holders) {
    const std::string form = site_slug_form(site, slug);
    // Without this return, a slug with an empty form would match a holder whose form is empty too.
    if (form.empty()) return std::nullopt;
    for (const SlugHolder& holder : holders)
        if (site_slug_form(site, holder.slug) == form) return holder.title;
    return std::nullopt;
}

Result<std::optional<std::string>> article_with_same_slug(Db& db, const Site& site,
                                                          ArticleId article, std::string_view slug,
                                                          SlugHolders holders) {
    std::vector<SlugHolder> read;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(read, read_slug_holders(held, site.id, article, holders));
    }
    return holder_of_same_slug(site, slug, read);
}

std::string slug_taken_text(std::string_view slug, std::string_view title) {
    return "Another article of this site already has the slug \"" + std::string(slug) + "\" (\"" +
           std::string(title) + "\"). Choose another slug.";
}

} // namespace qv
