#pragma once
// What the address rules, the page analysis and the checks share beyond their public headers:
// the address rules over an address that is parsed already (the analysis resolves every link of
// a page itself) and the split of a text into words. Private to the audit folder.

#include <string>
#include <vector>

#include "platform/url.h"

namespace qv::audit_detail {

// url_compare_form of a parsed address.
std::string compare_form(Url url);
// url_host of a parsed address.
std::string host_of(const Url& url);
// The pieces of the text between runs of Unicode white space; none empty. Text that is not
// valid UTF-8 is cleaned first.
std::vector<std::string> split_words(std::string_view text);

} // namespace qv::audit_detail
