/*
 * Builds URL slugs from free text under several rule sets, which differ in how they treat accents,
 * punctuation and characters outside ASCII. One path decodes code points and maps accents through
 * its own small table; the others first pass the text through an ICU transliterator and then walk
 * the resulting bytes. In each of them a run of separators shrinks to one hyphen, and hyphens at
 * the ends are cut last. A text with nothing to keep gives an empty slug.
 */
#include "platform/slug.h"

#include <cstdint>
#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/ascii.h"
#include "platform/text.h"

namespace qv {

// Lower-casing comes first because the letter test and the accent table know only small letters.
// In "crème  brûlée!" the accented letters become plain ones, the second space adds nothing and
// the hyphen from "!" is trimmed, which gives "creme-brulee".
std::string slugify(std::string_view text) {
    const std::string lower = to_lower(text);
    std::string slug;
    const auto length = static_cast<int32_t>(lower.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past the whole code point. An ill-formed sequence gives a negative c, which
        // matches no case and so acts as a separator.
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

namespace {

// The text with accents and the letters of other scripts written in ASCII where the
// transliteration knows them; a character it does not know stays as it is.
std::string ascii_letters(std::string_view text, const char* rules) {
    // A transliterator is costly to build and not to be shared between threads.
    thread_local std::unique_ptr<icu::Transliterator> any_latin;
    thread_local std::unique_ptr<icu::Transliterator> latin;
    // The prefix of the rules picks the slot, and the rules are read only when that slot is
    // filled, so a further rule string would need a slot of its own.
    auto& slot = std::string_view(rules).starts_with("Any") ? any_latin : latin;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::Transliterator::createInstance(rules, UTRANS_FORWARD, status));
        if (U_FAILURE(status)) slot.reset();
        // Without a transliterator the text goes on unchanged, and the next call tries to build
        // one again.
        if (!slot) return std::string(text);
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    slot->transliterate(unicode);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

constexpr const char* k_any_to_ascii = "Any-Latin; Latin-ASCII";
constexpr const char* k_latin_to_ascii = "Latin-ASCII";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed_hyphens(const std::string& slug) {
    const size_t begin = slug.find_first_not_of('-');
    if (begin == std::string::npos) return "";
    return slug.substr(begin, slug.find_last_not_of('-') - begin + 1);
}

} // namespace

// Punctuation other than the separators and "@" vanishes without leaving a hyphen: "don't" gives
// "dont", while "me@home" gives "me-at-home".
std::string framework_slug(std::string_view text) {
    const std::string ascii = ascii_letters(text, k_any_to_ascii);
    std::string slug;
    auto separate = [&] {
        if (!slug.empty() && slug.back() != '-') slug += '-';
    };
    for (char raw : ascii) {
        const char c = ascii_lower(raw);
        if (is_ascii_alphanumeric(c)) {
            slug += c;
        } else if (c == '-' || c == '_' || is_space(c)) {
            separate();
        } else if (c == '@') {
            separate();
            // The hyphen is part of the addition, so a separator that follows adds no second one;
            // after a final "@" the trim removes it.
            slug += "at-";
        }
    }
    return trimmed_hyphens(slug);
}

std::string wordpress_slug(std::string_view text) {
    // WordPress writes "ß" as one "s".
    const std::string ascii =
        ascii_letters(replace_all(to_lower(text), "\xC3\x9F", "s"), k_latin_to_ascii);
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string slug;
    for (char raw : ascii) {
        const auto byte = static_cast<unsigned char>(raw);
        const char c = ascii_lower(raw);
        // Bytes of characters that are still outside ASCII are percent-encoded one by one, so 0xE6
        // becomes "%e6".
        if (byte >= 0x80) {
            slug += '%';
            slug += k_hex[byte >> 4];
            slug += k_hex[byte & 0xF];
        } else if (is_ascii_alphanumeric(c) || c == '_') {
            slug += c;
        } else if (c == '-' || c == '.' || is_space(c)) {
            if (!slug.empty() && slug.back() != '-') slug += '-';
        }
    }
    return trimmed_hyphens(slug);
}

// Whatever is not a letter or digit separates here, the apostrophe included: "don't" gives
// "don-t".
std::string store_handle(std::string_view text) {
    const std::string ascii = ascii_letters(text, k_latin_to_ascii);
    std::string slug;
    for (char raw : ascii) {
        const char c = ascii_lower(raw);
        if (is_ascii_alphanumeric(c))
            slug += c;
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    return trimmed_hyphens(slug);
}

} // namespace qv
