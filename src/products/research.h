#pragma once
// Product research for product articles: for each product a search for review and
// technical-data pages, up to three of those pages read as plain text (the search snippet
// standing in for a page that cannot be read), and the model's extraction of the product's
// facts, pros, cons and use cases from them, or from its own knowledge when there are no sources.
// The search query and the prompts are sent word for word as the search service and the model
// have been tuned to them.
// Nothing is stored or cached.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "store/services.h"

namespace qv {

// The most bytes read of one review page.
inline constexpr size_t k_max_review_page_bytes = 2 * 1024 * 1024;

// {by_name, items, log} of one research call. Never fails: search and extraction failures
// become log lines. The search host is QUORVANE_SERPER_BASE, else Serper's.
Json gather_product_review_data(const ProductResearchRequest& request);

// The page's text without script, style, nav, footer, header and aside elements and without
// tags, with a few entities decoded and white space collapsed; at most `max_chars` characters.
std::string page_text_from_html(std::string_view html, size_t max_chars);
// Whether the link points to a web shop or a price-comparison page.
bool is_shop_domain(std::string_view link);
// The first results, up to `limit`, whose link is no shop link, in order.
std::vector<Json> drop_shop_results(const Json& results, size_t limit);
std::string serper_country_for_language(std::string_view code);
std::string product_language_name(std::string_view code);

// The service the generation run calls for its product research step and product blocks.
class ProductResearch : public ProductService {
public:
    Result<Json> gather_product_review_data(const ProductResearchRequest& request) override;
    std::string product_facts_block(const Json& research) override;
    std::string product_comparison_block(const Json& brief_content) override;
};

} // namespace qv
