#pragma once
// What a receiver learns of an article beyond its own row: the slug of its cluster and, for a
// product article, the products of its brief. The blog plugin renders product cards from these
// members; receivers that make no cards get a plain product section in the article's HTML in
// place of each "[PRODUCT_BLOCK: name]" marker, or nothing where the app knows nothing of the
// product.

#include <string>
#include <string_view>

#include "platform/json.h"
#include "records/product_data.h"
#include "store/article_row.h"
#include "store/store.h"

namespace qv {

// The language and country of a site, in which its product sections are written.
struct SiteLocale {
    std::string language; // "en", "nl", "es", "de" …; empty reads as English
    std::string country;  // "us", "nl" …; may be empty
};

// An article as a receiver gets it: the row with its cluster's and category's names, and what
// receivers learn beyond them.
struct SentArticle : NamedArticle {
    std::string cluster_slug; // empty without a cluster or its slug
    SiteLocale locale;        // the site's
    // For a product article with products: {product_names, product_features, affiliate_links,
    // masterfeed_provider}; else null.
    Json product_data;
    // What the blog plugin does with a post of the article that the owner put in the trash:
    // "restore" (take it out and update it) or "new" (leave it and make a new post); empty asks,
    // and the plugin then refuses the send.
    std::string trashed_post;
};

// The article with `cluster_slug`, its site's locale and, for an article of type "product",
// `product_data` from its brief's content (`find_product_data`). A brief without products, or a
// failing query, adds nothing.
SentArticle with_receiver_data(Db::Locked& held, NamedArticle article);

// `html` with every "[PRODUCT_BLOCK: name]" marker (and a paragraph that holds nothing else)
// replaced by a plain HTML section of that product from `product_data`, or removed when the data
// knows nothing of the product but its name. The labels are in the locale's language (English
// for one without labels of its own) and each price is written as the locale writes an amount
// of its currency; without a language, as the blog plugin's shop buttons write it.
std::string plain_product_sections(std::string_view html, const Json& product_data,
                                   const SiteLocale& locale = {});

} // namespace qv
