#include "records/html_text.h"

#include "platform/regex.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <unicode/utf8.h>

namespace qv {

std::string strip_tags(std::string_view html) {
    static const Regex tag = Regex::built_in("<[^>]+>");
    return collapse_white_space(tag.replace_all(html, " "));
}

std::string strip_html_for_checks(std::string_view html) {
    static const Regex markup = Regex::built_in("(?s)<!--.*?-->|</?[A-Za-z!?][^>]*>");
    return markup.replace_all(html, "");
}

std::string trim_text(std::string_view text) {
    constexpr std::string_view trimmed{" \t\n\v\r\0", 6};
    size_t begin = text.find_first_not_of(trimmed);
    if (begin == std::string_view::npos) return "";
    size_t end = text.find_last_not_of(trimmed);
    return std::string(text.substr(begin, end - begin + 1));
}

std::string collapse_white_space(std::string_view text) {
    std::string storage;
    if (!is_valid_utf8(text)) {
        storage = valid_utf8(text);
        text = storage;
    }
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (is_white_space(static_cast<char32_t>(c))) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out.append(text.data() + start, static_cast<size_t>(i - start));
    }
    return out;
}

} // namespace qv
