#pragma once
// What a receiver learns of an article beyond its own row: the slug of its cluster and, for a
// product article, the products of its brief. The blog plugin renders product cards from these
// members; receivers that make no cards get a plain product section in the article's HTML in
// place of each "[PRODUCT_BLOCK: name]" marker, or nothing where the app knows nothing of the
// product.

#include <string>
#include <string_view>

#include "platform/json.h"
#include "store/article_row.h"
#include "store/store.h"

namespace qv {

// An article as a receiver gets it: the row with its cluster's and category's names, and what
// receivers learn beyond them.
// The language and country of a site, in which its product sections are written.
struct SiteLocale {
    std::string language; // "en", "nl", "es", "de" …; empty reads as English
    std::string country;  // "us", "nl" …; may be empty
};

struct SentArticle : NamedArticle {
    std::string cluster_slug; // empty without a cluster or its slug
    SiteLocale locale;        // the site's
    // For a product article with products: {product_names, product_features, affiliate_links,
    // masterfeed_provider}; else null.
    Json product_data;
};

// The article with `cluster_slug`, its site's locale and, for an article of type "product",
// `product_data` from its brief's content. A brief without products, or a failing query, adds
// nothing.
SentArticle with_receiver_data(Db::Locked& held, NamedArticle article);

// The product data of a brief's content (`product_names`, `products`, `affiliate_links`,
// `masterfeed_provider`, `product_research`), in the shape the blog plugin reads:
// `product_names` with the names that have shop links first, in the byte order of their link
// keys (the order in which `affiliate_links` is written), so that the i-th link key belongs to
// the i-th name; then the names without links.
Json product_data_from_brief(const Json& brief_content);

// `html` with every "[PRODUCT_BLOCK: name]" marker (and a paragraph that holds nothing else)
// replaced by a plain HTML section of that product from `product_data`, or removed when the data
// knows nothing of the product but its name. The labels are in the locale's language (English
// for one without labels of its own) and each price is written as the locale writes an amount
// of its currency; without a language, as the blog plugin's shop buttons write it.
std::string plain_product_sections(std::string_view html, const Json& product_data,
                                   const SiteLocale& locale = {});

} // namespace qv
