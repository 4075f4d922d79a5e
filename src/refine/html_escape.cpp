/*
 * Writes source links for refined HTML, falling back to the escaped label when the URL yields no
 * host.
 */
#include "refine/html_escape.h"

#include "platform/text.h"
#include "refine/prompt_helpers.h"

namespace qv::refine_detail {

// Apostrophes can stay because the attributes written here are in double quotes.
std::string escape_html(std::string_view text) {
    return qv::escape_html(text, Apostrophe::Kept);
}

bool is_web_url(std::string_view url) {
    auto parsed = host_of_url(url);
    return parsed && !parsed->host.empty();
}

std::string source_link_or_label(std::string_view url, std::string_view label) {
    if (!is_web_url(url)) return escape_html(label);
    return "<a href=\"" + escape_html(url) + "\" target=\"_blank\" rel=\"noopener nofollow\">" +
           escape_html(label) + "</a>";
}

} // namespace qv::refine_detail
