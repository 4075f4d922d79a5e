#include "platform/slug.h"

#include <cstdint>

#include <unicode/utf8.h>

#include "platform/text.h"

namespace qv {

std::string slugify(std::string_view text) {
    const std::string lower = to_lower(text);
    std::string slug;
    const auto length = static_cast<int32_t>(lower.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(lower.data(), i, length, c);
        char plain = 0;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            plain = static_cast<char>(c);
        } else {
            switch (c) {
            case U'\u00e0':
            case U'\u00e1':
            case U'\u00e2':
            case U'\u00e4':
                plain = 'a';
                break;
            case U'\u00e8':
            case U'\u00e9':
            case U'\u00ea':
            case U'\u00eb':
                plain = 'e';
                break;
            case U'\u00ec':
            case U'\u00ed':
            case U'\u00ef':
                plain = 'i';
                break;
            case U'\u00f1':
                plain = 'n';
                break;
            case U'\u00f2':
            case U'\u00f3':
            case U'\u00f4':
            case U'\u00f6':
                plain = 'o';
                break;
            case U'\u00f9':
            case U'\u00fa':
            case U'\u00fb':
            case U'\u00fc':
                plain = 'u';
                break;
            default:
                break;
            }
        }
        if (plain) {
            slug += plain;
        } else if (slug.empty() || slug.back() != '-') {
            slug += '-';
        }
    }
    size_t begin = slug.find_first_not_of('-');
    if (begin == std::string::npos) return "";
    size_t end = slug.find_last_not_of('-');
    return slug.substr(begin, end - begin + 1);
}

} // namespace qv
