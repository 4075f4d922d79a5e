/*
 * Turns UTF-8 text into changed copies, counts and readable forms of sizes and money, with ICU
 * supplying the Unicode rules. Functions that walk code points or map case outside ASCII first get
 * a valid view of their input: the caller's own bytes when they are well formed, otherwise a
 * repaired copy in a local string. That local must live until the result has been copied into a
 * string of its own. The two trimming scans return byte offsets, which the trim functions turn
 * into cuts that fall between code points.
 */
#include "platform/text.h"

#include "platform/ascii.h"
#include "platform/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv {

namespace {

// The text itself when it is valid UTF-8, else a cleaned copy held in `storage`.
std::string_view cleaned(std::string_view text, std::string& storage) {
    // The view returned points into `text` or into `storage`, so both must outlive it. Valid input
    // costs no copy.
    if (is_valid_utf8(text)) return text;
    storage = valid_utf8(text);
    return storage;
}

using CaseFunction = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                              UErrorCode&);

std::string map_case(std::string_view text, CaseFunction function) {
    std::string storage;
    std::string_view s = cleaned(text, storage);
    std::string out;
    // Only a first guess, since mapping can change the byte length: "İ" takes two bytes and its
    // lower case three. The sink appends to `out`, which grows as needed.
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale id is the root locale: no Turkish or Lithuanian special cases.
    function("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr,
             status);
    if (U_FAILURE(status)) {
        // Only allocation failure gets here on valid UTF-8.
        std::fprintf(stderr, "ICU case mapping failed: %s\n", u_errorName(status));
        // Callers get a plain string and no error value, so stopping here keeps a partly mapped
        // text from passing as a result.
        std::abort();
    }
    return out;
}

// Byte offset of the first code point that is not white space.
size_t skip_white_space_forward(std::string_view s) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        // `next` runs ahead past one whole code point and `i` follows only if that was white
        // space, so on a break `i` still marks the first byte to keep.
        int32_t next = i;
        UChar32 c;
        U8_NEXT(s.data(), next, length, c);
        if (!is_white_space(static_cast<char32_t>(c))) break;
        i = next;
    }
    return static_cast<size_t>(i);
}

// Byte offset just past the last code point that is not white space.
size_t skip_white_space_backward(std::string_view s) {
    auto i = static_cast<int32_t>(s.size());
    while (i > 0) {
        int32_t previous = i;
        UChar32 c;
        // Steps back over continuation bytes to the start of the code point. For "a" and U+00A0
        // (three bytes) `previous` goes from 3 to 1, then "a" ends the loop and the result is 1.
        U8_PREV(s.data(), 0, previous, c);
        if (!is_white_space(static_cast<char32_t>(c))) break;
        i = previous;
    }
    return static_cast<size_t>(i);
}

} // namespace

// ASCII text has no case rule but A-Z's in the root locale, so it is mapped byte by byte.
std::string to_lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    return map_case(text, icu::CaseMap::utf8ToLower);
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return map_case(text, icu::CaseMap::utf8ToUpper);
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

size_t word_count(std::string_view text) {
    const std::string valid = valid_utf8(text);
    const auto length = static_cast<int32_t>(valid.size());
    size_t words = 0;
    // A word is counted at its first character, so leading, trailing and repeated spaces add
    // nothing: " a  b " gives 2.
    bool in_word = false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(valid.data(), i, length, c);
        if (is_white_space(static_cast<char32_t>(c))) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
        }
    }
    return words;
}

std::string trim(std::string_view text) {
    std::string storage;
    return trim(ValidUtf8{cleaned(text, storage)});
}

std::string trim(ValidUtf8 text) {
    const std::string_view s = text.text;
    // The end is cut first and the start is sought only in what remains. For a text of nothing but
    // white space both become 0; a forward scan of the full text would put `begin` past `end` and
    // the subtraction would wrap.
    size_t end = skip_white_space_backward(s);
    size_t begin = skip_white_space_forward(s.substr(0, end));
    return std::string(s.substr(begin, end - begin));
}

std::string trim_start(std::string_view text) {
    std::string storage;
    std::string_view s = cleaned(text, storage);
    return std::string(s.substr(skip_white_space_forward(s)));
}

std::string trim_end(std::string_view text) {
    std::string storage;
    std::string_view s = cleaned(text, storage);
    return std::string(s.substr(0, skip_white_space_backward(s)));
}

size_t code_point_count(std::string_view text) {
    std::string storage;
    std::string_view s = cleaned(text, storage);
    size_t count = 0;
    // Continuation bytes have the form 10xxxxxx, so counting the others counts code points: "é" is
    // C3 A9, and only C3 counts.
    for (char c : s) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string cut_code_points(std::string_view text, size_t n) {
    std::string storage;
    std::string_view s = cleaned(text, storage);
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Stops at the first byte of the code point after the `n`th, so no character is split. For
        // "aéb" and 2, code points start at bytes 0, 1 and 3, and the first three bytes are
        // returned. Continuation bytes leave `seen` alone.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == n)
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

std::string escape_html(std::string_view text, Apostrophe apostrophe) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is enough, because every byte of a multi-byte UTF-8 character is 0x80 or
    // above and cannot match these ASCII cases.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            if (apostrophe == Apostrophe::Escaped) {
                out += "&#039;";
                break;
            }
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string byte_size_text(uint64_t bytes) {
    // Rounded up: a limit raised to the size shown must take the body. Past 999 kB that is a
    // megabyte.
    if (bytes > 999'000) {
        // 2,400,000 gives 24 tenths, "2.4 MB", while one byte more gives 25, "2.5 MB".
        const uint64_t tenths = (bytes + 99999) / 100000;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
    }
    // 1,001 bytes give "2 kB". Larger sizes have already returned, so this shows at most "999 kB".
    if (bytes >= 1000) return std::to_string((bytes + 999) / 1000) + " kB";
    return std::to_string(bytes) + " bytes";
}

std::optional<std::string> format_money(double amount, std::string_view currency,
                                        std::string_view locale) {
    if (currency.size() != 3) return std::nullopt;
    // The fourth element stays zero and ends the code.
    char16_t code[4] = {};
    for (size_t i = 0; i < 3; ++i) {
        const char c = currency[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
        code[i] = static_cast<char16_t>(c >= 'a' ? c - 'a' + 'A' : c);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit unit(code, status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::Locale where(std::string(locale).c_str());
    const icu::UnicodeString written = icu::number::NumberFormatter::withLocale(where)
                                           .unit(unit)
                                           .formatDouble(amount, status)
                                           .toString(status);
    // ICU calls do nothing once `status` holds a failure, so this one check covers both formatting
    // and conversion to a string.
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    written.toUTF8String(out);
    return out;
}

} // namespace qv
