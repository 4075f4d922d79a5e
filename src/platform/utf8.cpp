/*
 * Decides whether bytes are well-formed UTF-8, repairs them, and cuts or counts text by code
 * points. Validation and repair share sequence_length: is_valid_utf8 stops at the first sequence
 * it refuses, while valid_utf8 replaces it and goes on. The cutting and counting functions do not
 * decode; they only tell continuation bytes from others.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace qv {

namespace {

// Length of the well-formed sequence at the start of `s`, or 0 with `bad` set to the length of
// the maximal ill-formed subpart to replace.
size_t sequence_length(std::string_view s, size_t& bad) {
    // `s` must not be empty, since its first byte is read without a size check; both callers loop
    // only while bytes remain.
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    // These bounds hold for the second byte only. The narrowed ones refuse overlong forms (after
    // E0 and F0), surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1;
    else if (c == 0xE0)
        need = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
        need = 2;
    else if (c == 0xED)
        need = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF)
        need = 2;
    else if (c == 0xF0)
        need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        need = 3;
    else if (c == 0xF4)
        need = 3, hi = 0x8F;
    else
        return 0;
    for (size_t i = 1; i <= need; ++i) {
        if (i >= s.size()) return 0;
        unsigned char t = b(i);
        if (t < lo || t > hi) return 0;
        lo = 0x80, hi = 0xBF;
        // Grows only past accepted bytes: E2 82 41 fails at 41 with `bad` 2, so the letter A
        // survives the repair.
        bad = i + 1;
    }
    return need + 1;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    size_t i = 0, bad = 0;
    while (i < text.size()) {
        // Pages are mostly ASCII: eight bytes at a time while none has its high bit set.
        while (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The two-byte letters of most European languages, without the general case.
        if (c >= 0xC2 && c <= 0xDF && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        size_t n = sequence_length(text.substr(i), bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0, bad = 0;
    while (i < text.size()) {
        size_t n = sequence_length(text.substr(i), bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1, so the loop moves on even at a stray byte.
            i += bad;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

size_t code_point_offset(std::string_view text, size_t n) {
    size_t pos = 0;
    for (; n > 0 && pos < text.size(); --n) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
    return pos;
}

std::string first_code_points(std::string_view text, size_t n) {
    return std::string(text.substr(0, code_point_offset(text, n)));
}

size_t code_point_starts(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace qv
