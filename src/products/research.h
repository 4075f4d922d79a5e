#pragma once
// Product research for product articles: for each product a search for review and
// technical-data pages, up to three of those pages read as plain text (the search snippet
// standing in for a page that cannot be read), and the model's extraction of the product's
// facts, pros, cons and use cases from them, or from its own knowledge when there are no sources.
// The search query and the prompts are sent word for word as the search service and the model
// have been tuned to them.
// Nothing is stored or cached.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace qv {

// What the research step of a generation run asks for: the search key, the brief's product
// names and language, and the run's own model through `ask_model` (system prompt, user prompt,
// temperature → the JSON value of the answer, or the call's error).
struct ProductResearchRequest {
    std::optional<std::string> search_key;
    std::vector<std::string> product_names;
    std::optional<std::string> language;
    std::function<Result<Json>(const std::string&, const std::string&, double)> ask_model;
};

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

} // namespace qv
