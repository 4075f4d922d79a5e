#include "platform/url_parts.h"

#include "platform/utf8.h"

#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace qv::url_detail {

namespace {

constexpr std::array<bool, 256> make_forbidden_table(bool domain) {
    std::array<bool, 256> table{};
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
        table[static_cast<unsigned char>(c)] = true;
    }
    if (domain) {
        for (int c = 0; c < 0x20; ++c) table[c] = true;
        table['%'] = true;
        table[0x7F] = true;
    }
    return table;
}

constexpr auto k_forbidden_host = make_forbidden_table(false);
constexpr auto k_forbidden_domain = make_forbidden_table(true);

bool is_forbidden_host_code_point(unsigned char c) {
    return k_forbidden_host[c];
}
bool is_forbidden_domain_code_point(unsigned char c) {
    return k_forbidden_domain[c];
}

// A value of one dotted part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x"
// prefix). Values are capped just above 2^32: anything that large is rejected by the caller.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    constexpr uint64_t k_cap = uint64_t{1} << 33;
    uint64_t value = 0;
    for (char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        int digit;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        value = value * radix + digit;
        if (value > k_cap) value = k_cap;
    }
    return value;
}

// Whether a domain's last label is a number, which makes the whole domain an IPv4 address.
bool ends_in_a_number(std::string_view domain) {
    if (domain.empty()) return false;
    if (domain.back() == '.') domain.remove_suffix(1);
    const size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
            return is_ascii_digit(static_cast<unsigned char>(c));
        })) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t dot = input.find('.', start);
        parts.push_back(input.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const uint64_t last = numbers.back();
    if (last >= uint64_t{1} << (8 * (5 - numbers.size()))) return std::nullopt;
    uint64_t address = last;
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out += '.';
    }
    return out;
}

using Ipv6Address = std::array<uint16_t, 8>;

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    int piece_index = 0;
    int compress = -1;
    size_t p = 0;
    auto at = [&](size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : k_eof;
    };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece_index;
    }
    while (at(p) != k_eof) {
        if (piece_index == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != k_eof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece_index] =
                    static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == k_eof) return std::nullopt;
        } else if (at(p) != k_eof) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<uint16_t>(value);
    }
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

// Lower-case hex pieces in brackets, with the first longest run of two or more zero pieces
// written as "::".
std::string serialize_ipv6(const Ipv6Address& address) {
    int compress = -1;
    int best = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    std::string out = "[";
    constexpr char k_lower_hex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == compress) {
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        const uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out += k_lower_hex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// UTS #46 processing with the options the URL Standard's "domain to ASCII" asks for
// (CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off; CheckBidi and CheckJoiners on;
// non-transitional). ICU checks hyphens and lengths regardless of options, so those errors
// are dropped here.
const UIDNA* uts46() {
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return idna;
}

constexpr uint32_t k_ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU 72 carries the IDNA mapping table of Unicode 15.0. Unicode 15.1, which browsers follow,
// maps a few characters that 15.0 disallowed (to their lower case or decomposition) and ignores
// a few default-ignorable ones. Mapping those first gives ICU what the newer table would.
constexpr char32_t k_ignored = 0xFFFFFFFF;

struct IdnaChange {
    char32_t first, last; // a range of code points
    char32_t to;          // the first one's new mapping (the rest follow it), or k_ignored
};

constexpr IdnaChange k_newer_idna_changes[] = {
    {0x04C0, 0x04C0, 0x04CF},      // Cyrillic palochka: its small letter
    {0x10A0, 0x10C5, 0x2D00},      // Georgian capitals An to Hoe: their small letters
    {0x10C7, 0x10C7, 0x2D27},      // Georgian capital Yn
    {0x10CD, 0x10CD, 0x2D2D},      // Georgian capital Aen
    {0x1E9E, 0x1E9E, 0x00DF},      // capital sharp s: ß
    {0x2132, 0x2132, 0x214E},      // turned capital F: its small letter
    {0x2183, 0x2183, 0x2184},      // reversed one hundred: its small letter
    {0x2F868, 0x2F868, 0x36FC},    // five CJK compatibility ideographs: their decompositions
    {0x2F874, 0x2F874, 0x5F53},    //   ...
    {0x2F91F, 0x2F91F, 0x243AB},   //   ...
    {0x2F95F, 0x2F95F, 0x7AEE},    //   ...
    {0x2F9BF, 0x2F9BF, 0x45D7},    //   ...
    {0x115F, 0x1160, k_ignored},   // Hangul choseong and jungseong fillers
    {0x3164, 0x3164, k_ignored},   // Hangul filler
    {0xFFA0, 0xFFA0, k_ignored},   // halfwidth Hangul filler
    {0x17B4, 0x17B5, k_ignored},   // Khmer inherent vowels
    {0x1D173, 0x1D17A, k_ignored}, // musical formatting controls
};

char32_t newer_idna_mapping(char32_t c) {
    for (const auto& change : k_newer_idna_changes) {
        if (c < change.first || c > change.last) continue;
        return change.to == k_ignored ? k_ignored : change.to + (c - change.first);
    }
    return c;
}

// `domain` is valid UTF-8.
std::string apply_newer_idna_mappings(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(domain.data());
    const auto length = static_cast<int32_t>(domain.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const char32_t mapped = newer_idna_mapping(static_cast<char32_t>(c));
        if (mapped == static_cast<char32_t>(c)) {
            out.append(domain.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        } else if (mapped != k_ignored) {
            uint8_t encoded[U8_MAX_LENGTH];
            int32_t n = 0;
            U8_APPEND_UNSAFE(encoded, n, static_cast<UChar32>(mapped));
            out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
        }
    }
    return out;
}

// Since Unicode 15.1 a Punycode label must not decode to a label that itself starts with
// "xn--"; ICU 72 predates the rule. Such a label's ASCII form starts with "xn--xn--".
bool has_label_decoding_to_ace_prefix(const UIDNA* idna, std::string_view ascii) {
    for (size_t start = 0; start <= ascii.size();) {
        size_t end = ascii.find('.', start);
        if (end == std::string_view::npos) end = ascii.size();
        const std::string_view label = ascii.substr(start, end - start);
        if (label.substr(0, 8) == "xn--xn--") {
            // Punycode never decodes to more code points than it has letters.
            std::string decoded(label.size() * 4, '\0');
            UErrorCode status = U_ZERO_ERROR;
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            const int32_t n = uidna_labelToUnicodeUTF8(
                idna, label.data(), static_cast<int32_t>(label.size()), decoded.data(),
                static_cast<int32_t>(decoded.size()), &info, &status);
            if (U_FAILURE(status)) return true;
            if (n >= 4 && decoded.compare(0, 4, "xn--") == 0) return true;
        }
        start = end + 1;
    }
    return false;
}

std::optional<std::string> uts46_to_ascii(std::string_view unmapped) {
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    const std::string domain = apply_newer_idna_mappings(unmapped);
    std::string out(domain.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<size_t>(length));
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~k_ignored_idna_errors) != 0) return std::nullopt;
        out.resize(static_cast<size_t>(length));
        if (has_label_decoding_to_ace_prefix(idna, out)) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

} // namespace

// `domain` is valid UTF-8.
std::optional<std::string> to_ascii(std::string_view domain) {
    // For ASCII without a Punycode label, ToASCII only lower-cases: every ASCII code point is
    // valid once the STD3 rules are off, and the bidi and joiner rules cannot fire.
    bool plain = true;
    for (size_t i = 0; i < domain.size() && plain; ++i) {
        const bool label_start = i == 0 || domain[i - 1] == '.';
        plain = static_cast<unsigned char>(domain[i]) < 0x80 &&
                !(label_start && starts_with_ignoring_ascii_case(domain.substr(i), "xn--"));
    }
    std::string result;
    if (plain) {
        result.assign(domain);
        for (char& c : result) c = ascii_lower(static_cast<unsigned char>(c));
    } else {
        auto mapped = uts46_to_ascii(domain);
        if (!mapped) return std::nullopt;
        result = std::move(*mapped);
    }
    if (result.empty()) return std::nullopt;
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return result;
}

namespace {

std::optional<Host> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    Host host{input.empty() ? HostKind::Empty : HostKind::Opaque, {}};
    append_encoded(host.text, input, EncodeSet::C0Control);
    return host;
}

} // namespace

// The host parser; `input` is still percent-encoded as it came.
std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return Host{HostKind::Ipv6, serialize_ipv6(*address)};
    }
    if (is_opaque) return parse_opaque_host(input);
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        decoded = percent_decode(input);
        if (!is_valid_utf8(decoded)) decoded = valid_utf8(decoded);
        domain = decoded;
    }
    auto ascii = to_ascii(domain);
    if (!ascii) return std::nullopt;
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::nullopt;
        return Host{HostKind::Ipv4, serialize_ipv4(*address)};
    }
    return Host{HostKind::Domain, std::move(*ascii)};
}

} // namespace qv::url_detail
