#pragma once
// The products of a product brief in the shape the blog plugin renders its product cards from.
// The main site's publication and a language version's translation both send it.

#include "platform/json.h"

namespace qv {

// The product data of a brief's content (`product_names`, `products`, `affiliate_links`,
// `masterfeed_provider`, `product_research`), in the shape the blog plugin reads:
// {product_names, product_features, affiliate_links, masterfeed_provider}, with
// `product_names` holding the names that have shop links first, in the byte order of their link
// keys (the order in which `affiliate_links` is written), so that the i-th link key belongs to
// the i-th name; then the names without links.
Json product_data_from_brief(const Json& brief_content);

} // namespace qv
