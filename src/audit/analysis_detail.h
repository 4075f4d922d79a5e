#pragma once
// What the address rules, the page analysis and the checks share beyond their public headers:
// the address rules over an address that is parsed already (the analysis resolves every link of
// a page itself), the split of a text into words and the overlap of two sets of word numbers.
// Private to the audit folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/url.h"

#include <unicode/utf8.h>

namespace qv::audit_detail {

// The numbers two ascending sets share.
inline size_t shared_count(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t shared = 0;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++shared, ++i, ++j;
        }
    }
    return shared;
}

// url_compare_form of a parsed address.
std::string compare_form(Url url);
// url_host of a parsed address.
std::string host_of(const Url& url);
// Calls `on_word` with each piece of `text` between runs of Unicode white space (none empty)
// until it answers false. `text` must be valid UTF-8. A template, so that the many words of a
// site's pages cost no call through a function object each.
template <typename OnWord> void for_each_word(std::string_view text, OnWord&& on_word) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t word_start = -1;
    for (int32_t i = 0; i < length;) {
        const int32_t here = i;
        UChar32 c = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        if (c < 0x80)
            ++i;
        else
            U8_NEXT(text.data(), i, length, c);
        const bool space = c < 0x80 ? c == ' ' || (c >= '\t' && c <= '\r')
                                    : is_white_space(static_cast<char32_t>(c));
        if (space) {
            if (word_start >= 0) {
                if (!on_word(text.substr(static_cast<size_t>(word_start),
                                         static_cast<size_t>(here - word_start))))
                    return;
                word_start = -1;
            }
        } else if (word_start < 0) {
            word_start = here;
        }
    }
    if (word_start >= 0) on_word(text.substr(static_cast<size_t>(word_start)));
}
// The pieces of the text between runs of Unicode white space; none empty. Text that is not
// valid UTF-8 is cleaned first.
std::vector<std::string> split_words(std::string_view text);

} // namespace qv::audit_detail
