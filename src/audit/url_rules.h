#pragma once
// How the audit compares, groups and classifies addresses.

#include <string>
#include <string_view>

namespace qv {

// Fragment and tracking parameters dropped, trailing "/" cut; an unparsable address unchanged.
std::string url_compare_form(std::string_view address);
bool same_normalized_text(std::string_view a, std::string_view b);
// Lower-cased host without a leading "www."; empty when the text is no absolute URL with a host.
std::string url_host(std::string_view address);
// The path of the address, or the empty text.
std::string url_path(std::string_view address);
// "attachment", "tag", "author", "category", "paged", "utility" or "content".
std::string_view classify_url(std::string_view address);

} // namespace qv
