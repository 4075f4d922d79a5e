#pragma once
// Prompt text and URL helpers shared by the review, rewrite, research, source and polish steps.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/provider.h"
#include "platform/json.h"

namespace qv {

// Ordered (name, value) pairs; names are written without the surrounding "@@".
using PlaceholderTable = std::vector<std::pair<std::string, std::string>>;

// The template with every "@@NAME@@" whose name the table holds replaced by its value, in one
// pass from left to right; inserted values are never scanned again.
std::string fill_at_placeholders(std::string_view tmpl, const PlaceholderTable& table);

// Null "null", booleans, numbers as JSON writes them, a string unquoted, arrays and objects
// "undefined".
std::string json_text_or_undefined(const Json& value);

// A copy of the settings whose model becomes `model` when the provider is "openai".
ProviderConfig config_with_openai_model(const ProviderConfig& config,
                                        std::optional<std::string_view> model);

struct ParsedUrl {
    std::string scheme;    // "http" or "https"
    std::string authority; // host and port, lower case, without user information
    std::string host;      // the authority up to its first ":"
    std::string path;      // "/" when empty
    std::string query;     // with its "?"; empty without one
};

// The parts of an http or https URL; none for anything else. The fragment is dropped.
std::optional<ParsedUrl> host_of_url(std::string_view url);

// The number of non-empty path segments of an http(s) URL; 0 for a home page or another scheme.
size_t path_segment_count(std::string_view url);

// The "gl" country of a search: the site's country when set, else the language's country.
std::string search_country(std::string_view language, std::string_view site_country);

// Sets "content" of an article object (and "article_content" when it already has one) to the
// text; a value that is not an object stays as it is.
void set_article_content(Json& article, std::string_view content);

} // namespace qv
