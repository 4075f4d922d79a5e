#pragma once
// What the address rules, the page analysis and the checks share beyond their public headers:
// the address rules over an address that is parsed already (the analysis resolves every link of
// a page itself) and the split of a text into words. Private to the audit folder.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.h"

namespace qv::audit_detail {

// url_compare_form of a parsed address.
std::string compare_form(Url url);
// url_host of a parsed address.
std::string host_of(const Url& url);
// Calls `on_word` with each piece of `text` between runs of Unicode white space (none empty)
// until it answers false. `text` must be valid UTF-8.
void for_each_word(std::string_view text, const std::function<bool(std::string_view)>& on_word);
// The pieces of the text between runs of Unicode white space; none empty. Text that is not
// valid UTF-8 is cleaned first.
std::vector<std::string> split_words(std::string_view text);

} // namespace qv::audit_detail
