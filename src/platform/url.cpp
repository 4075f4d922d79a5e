#include "platform/url.h"

#include "platform/utf8.h"

#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace qv {

namespace {

// The state machine reads its input byte by byte. That is the same as reading code points: every
// decision it takes looks at ASCII only, and every byte of a non-ASCII code point lands in every
// percent-encode set, so encoding a code point's UTF-8 bytes one at a time gives the same text.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(int c) {
    return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Percent-encoding

enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded
};

using EncodeTable = std::array<bool, 128>;

// The ASCII members of each set. Every set also holds all bytes above 0x7E, which covers every
// byte of a non-ASCII code point.
constexpr EncodeTable make_encode_table(EncodeSet set) {
    EncodeTable table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table[0x7F] = true;
    auto add = [&table](std::string_view chars) {
        for (char c : chars) table[static_cast<unsigned char>(c)] = true;
    };
    // Path, userinfo, component and form each add a few code points to the set before them.
    switch (set) {
    case EncodeSet::FormUrlencoded:
        add("!'()~");
        [[fallthrough]];
    case EncodeSet::Component:
        add("$%&+,");
        [[fallthrough]];
    case EncodeSet::Userinfo:
        add("/:;=@[\\]^|");
        [[fallthrough]];
    case EncodeSet::Path:
        add("?^`{}");
        [[fallthrough]];
    case EncodeSet::Query:
        add(" \"#<>");
        break;
    case EncodeSet::SpecialQuery:
        add(" \"#<>'");
        break;
    case EncodeSet::Fragment:
        add(" \"<>`");
        break;
    case EncodeSet::C0Control:
        break;
    }
    return table;
}

constexpr std::array<EncodeTable, 8> kEncodeTables = {
    make_encode_table(EncodeSet::C0Control), make_encode_table(EncodeSet::Fragment),
    make_encode_table(EncodeSet::Query),     make_encode_table(EncodeSet::SpecialQuery),
    make_encode_table(EncodeSet::Path),      make_encode_table(EncodeSet::Userinfo),
    make_encode_table(EncodeSet::Component), make_encode_table(EncodeSet::FormUrlencoded),
};

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool in_encode_set(unsigned char b, EncodeSet set) {
    return b >= 0x80 || kEncodeTables[static_cast<size_t>(set)][b];
}

void append_encoded(std::string& out, int byte, EncodeSet set) {
    const auto b = static_cast<unsigned char>(byte);
    if (in_encode_set(b, set)) {
        out += '%';
        out += kUpperHex[b >> 4];
        out += kUpperHex[b & 0xF];
    } else {
        out += static_cast<char>(b);
    }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

// ---------------------------------------------------------------------------------------------
// Hosts

struct Host {
    HostKind kind;
    std::string text; // serialised
};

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

constexpr auto kForbiddenHost = make_forbidden_table(false);
constexpr auto kForbiddenDomain = make_forbidden_table(true);

bool is_forbidden_host_code_point(unsigned char c) {
    return kForbiddenHost[c];
}
bool is_forbidden_domain_code_point(unsigned char c) {
    return kForbiddenDomain[c];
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
    constexpr uint64_t kCap = uint64_t{1} << 33;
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
        if (value > kCap) value = kCap;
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
        return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
    };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece_index;
    }
    while (at(p) != kEof) {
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
            while (at(p) != kEof) {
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
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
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
    constexpr char kLowerHex[] = "0123456789abcdef";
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
                out += kLowerHex[digit];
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

constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU 72 carries the IDNA mapping table of Unicode 15.0. Unicode 15.1, which browsers follow,
// maps a few characters that 15.0 disallowed (to their lower case or decomposition) and ignores
// a few default-ignorable ones. Mapping those first gives ICU what the newer table would.
constexpr char32_t kIgnored = 0xFFFFFFFF;

struct IdnaChange {
    char32_t first, last; // a range of code points
    char32_t to;          // the first one's new mapping (the rest follow it), or kIgnored
};

constexpr IdnaChange kNewerIdnaChanges[] = {
    {0x04C0, 0x04C0, 0x04CF},     // Cyrillic palochka: its small letter
    {0x10A0, 0x10C5, 0x2D00},     // Georgian capitals An to Hoe: their small letters
    {0x10C7, 0x10C7, 0x2D27},     // Georgian capital Yn
    {0x10CD, 0x10CD, 0x2D2D},     // Georgian capital Aen
    {0x1E9E, 0x1E9E, 0x00DF},     // capital sharp s: ß
    {0x2132, 0x2132, 0x214E},     // turned capital F: its small letter
    {0x2183, 0x2183, 0x2184},     // reversed one hundred: its small letter
    {0x2F868, 0x2F868, 0x36FC},   // five CJK compatibility ideographs: their decompositions
    {0x2F874, 0x2F874, 0x5F53},   //   ...
    {0x2F91F, 0x2F91F, 0x243AB},  //   ...
    {0x2F95F, 0x2F95F, 0x7AEE},   //   ...
    {0x2F9BF, 0x2F9BF, 0x45D7},   //   ...
    {0x115F, 0x1160, kIgnored},   // Hangul choseong and jungseong fillers
    {0x3164, 0x3164, kIgnored},   // Hangul filler
    {0xFFA0, 0xFFA0, kIgnored},   // halfwidth Hangul filler
    {0x17B4, 0x17B5, kIgnored},   // Khmer inherent vowels
    {0x1D173, 0x1D17A, kIgnored}, // musical formatting controls
};

char32_t newer_idna_mapping(char32_t c) {
    for (const auto& change : kNewerIdnaChanges) {
        if (c < change.first || c > change.last) continue;
        return change.to == kIgnored ? kIgnored : change.to + (c - change.first);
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
        } else if (mapped != kIgnored) {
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
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
        out.resize(static_cast<size_t>(length));
        if (has_label_decoding_to_ace_prefix(idna, out)) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// `domain` is valid UTF-8.
std::optional<std::string> to_ascii(std::string_view domain) {
    // For ASCII without a Punycode label, ToASCII only lower-cases: every ASCII code point is
    // valid once the STD3 rules are off, and the bidi and joiner rules cannot fire.
    bool plain = true;
    for (size_t i = 0; i < domain.size() && plain; ++i) {
        const bool label_start = i == 0 || domain[i - 1] == '.';
        plain = static_cast<unsigned char>(domain[i]) < 0x80 &&
                !(label_start && starts_with_ci(domain.substr(i), "xn--"));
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

std::optional<Host> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    Host host{input.empty() ? HostKind::Empty : HostKind::Opaque, {}};
    append_encoded(host.text, input, EncodeSet::C0Control);
    return host;
}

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

// ---------------------------------------------------------------------------------------------
// Schemes and paths

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char third = s[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view s) {
    return s == "." || (s.size() == 3 && starts_with_ci(s, "%2e"));
}

bool is_double_dot_segment(std::string_view s) {
    if (s == "..") return true;
    if (s.size() == 4) {
        return (s[0] == '.' && starts_with_ci(s.substr(1), "%2e")) ||
               (starts_with_ci(s, "%2e") && s[3] == '.');
    }
    return s.size() == 6 && starts_with_ci(s, "%2e") && starts_with_ci(s.substr(3), "%2e");
}

// A UTF-16 lone surrogate that reached us as UTF-8 bytes (ED A0..BF xx) stands for one code
// point; a browser reads it as one U+FFFD, where plain UTF-8 repair would make three.
std::string replace_encoded_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        if (b(i) == 0xED && i + 2 < text.size() && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF &&
            b(i + 2) >= 0x80 && b(i + 2) <= 0xBF) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The input as the state machine reads it: valid UTF-8, without ASCII tabs and newlines, and
// (for a whole URL, not a setter's value) without leading and trailing C0 controls and spaces.
// The result views `raw` itself when nothing had to change, else `storage`.
enum class Trim { Edges, None };

std::string_view clean_input(std::string_view raw, Trim trim, std::string& storage) {
    if (!is_ascii(raw) && !is_valid_utf8(raw)) {
        storage = valid_utf8(replace_encoded_surrogates(raw));
        raw = storage;
    }
    if (trim == Trim::Edges) {
        while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
            raw.remove_prefix(1);
        while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    }
    auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    if (std::none_of(raw.begin(), raw.end(), is_tab_or_newline)) return raw;
    std::string out;
    out.reserve(raw.size());
    std::copy_if(raw.begin(), raw.end(), std::back_inserter(out),
                 [&](char c) { return !is_tab_or_newline(c); });
    storage = std::move(out);
    return storage;
}

// Where the run of bytes from `p` that `keep` accepts ends.
template <typename Keep>
std::ptrdiff_t run_end(std::string_view input, std::ptrdiff_t p, Keep keep) {
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    while (p < n && keep(static_cast<unsigned char>(input[p]))) ++p;
    return p;
}

void strip_trailing_spaces(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The basic URL parser

struct UrlParser {
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Hostname,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };
    enum class Outcome { Done, Failure };

    // Runs the state machine over a cleaned `input`. With a state override (the setters) it
    // edits `url` in place and may stop early; what it changed before a failure stays changed.
    static Outcome run(std::string_view input, const Url* base, Url& url,
                       std::optional<State> state_override);

    static void set_scheme(Url& url, std::string scheme) {
        url.special_ = is_special_scheme(scheme);
        url.scheme_ = std::move(scheme);
    }
    static void set_host(Url& url, Host host) {
        url.host_kind_ = host.kind;
        url.host_ = std::move(host.text);
    }
    static void copy_authority(Url& url, const Url& from) {
        url.username_ = from.username_;
        url.password_ = from.password_;
        url.host_kind_ = from.host_kind_;
        url.host_ = from.host_;
        url.port_ = from.port_;
    }
    static void shorten_path(Url& url) {
        if (url.scheme_ == "file" && url.path_.size() == 1 &&
            is_normalized_windows_drive_letter(url.path_[0])) {
            return;
        }
        if (!url.path_.empty()) url.path_.pop_back();
    }
    // Spaces that end an opaque path would be lost when the URL is read back, once nothing
    // follows them.
    static void potentially_strip_trailing_spaces(Url& url) {
        if (!url.opaque_path_ || url.fragment_ || url.query_) return;
        strip_trailing_spaces(*url.opaque_path_);
    }
};

UrlParser::Outcome UrlParser::run(std::string_view input, const Url* base, Url& url,
                                  std::optional<State> state_override) {
    const bool overridden = state_override.has_value();
    State state = state_override.value_or(State::SchemeStart);
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    auto next_is = [&](std::ptrdiff_t p, char ch) { return p + 1 < n && input[p + 1] == ch; };
    auto rest = [&](std::ptrdiff_t p) { return input.substr(static_cast<size_t>(p)); };

    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
        // The end of a host, a port or a path segment.
        const bool ends_segment =
            c == kEof || c == '/' || c == '?' || c == '#' || (url.special_ && c == '\\');

        switch (state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer += ascii_lower(c);
                state = State::Scheme;
            } else if (!overridden) {
                state = State::NoScheme;
                --p;
            } else {
                return Outcome::Failure;
            }
            break;

        case State::Scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                buffer += ascii_lower(c);
            } else if (c == ':') {
                if (overridden) {
                    if (url.special_ != is_special_scheme(buffer)) return Outcome::Done;
                    if ((url.has_credentials() || url.port_) && buffer == "file") {
                        return Outcome::Done;
                    }
                    if (url.scheme_ == "file" && url.host_kind_ == HostKind::Empty) {
                        return Outcome::Done;
                    }
                }
                set_scheme(url, std::move(buffer));
                buffer.clear();
                if (overridden) {
                    if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
                    return Outcome::Done;
                }
                if (url.scheme_ == "file") {
                    state = State::File;
                } else if (url.special_ && base && base->scheme_ == url.scheme_) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (url.special_) {
                    state = State::SpecialAuthoritySlashes;
                } else if (next_is(p, '/')) {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url.opaque_path_.emplace();
                    state = State::OpaquePath;
                }
            } else if (!overridden) {
                buffer.clear();
                state = State::NoScheme;
                p = -1; // start over from the first code point
            } else {
                return Outcome::Failure;
            }
            break;

        case State::NoScheme:
            if (!base || (base->opaque_path_ && c != '#')) return Outcome::Failure;
            if (base->opaque_path_) {
                set_scheme(url, base->scheme_);
                url.opaque_path_ = base->opaque_path_;
                url.query_ = base->query_;
                url.fragment_.emplace();
                state = State::Fragment;
            } else {
                state = base->scheme_ == "file" ? State::File : State::Relative;
                --p;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && next_is(p, '/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::Relative:
            set_scheme(url, base->scheme_);
            if (c == '/' || (url.special_ && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                copy_authority(url, *base);
                url.path_ = base->path_;
                url.query_ = base->query_;
                if (c == '?') {
                    url.query_.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment_.emplace();
                    state = State::Fragment;
                } else if (c != kEof) {
                    url.query_.reset();
                    shorten_path(url);
                    state = State::Path;
                    --p;
                }
            }
            break;

        case State::RelativeSlash:
            if (url.special_ && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                copy_authority(url, *base);
                state = State::Path;
                --p;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && next_is(p, '/'))
                ++p;
            else
                --p;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;

        case State::Authority:
            if (c == '@') {
                // Only the last '@' ends the user info; earlier ones belong to it.
                if (at_sign_seen) buffer.insert(0, "%40");
                at_sign_seen = true;
                for (char ch : buffer) {
                    if (ch == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_encoded(password_token_seen ? url.password_ : url.username_,
                                   static_cast<unsigned char>(ch), EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (ends_segment) {
                if (at_sign_seen && buffer.empty()) return Outcome::Failure;
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                const auto end = run_end(input, p, [&](unsigned char b) {
                    return b != '@' && b != '/' && b != '?' && b != '#' &&
                           !(b == '\\' && url.special_);
                });
                buffer.append(input.substr(static_cast<size_t>(p), static_cast<size_t>(end - p)));
                p = end - 1;
            }
            break;

        case State::Host:
        case State::Hostname:
            if (overridden && url.scheme_ == "file") {
                --p;
                state = State::FileHost;
            } else if (c == ':' && !inside_brackets) {
                if (buffer.empty()) return Outcome::Failure;
                if (state_override == State::Hostname) return Outcome::Failure;
                auto host = parse_host(buffer, !url.special_);
                if (!host) return Outcome::Failure;
                set_host(url, std::move(*host));
                buffer.clear();
                state = State::Port;
            } else if (ends_segment) {
                --p;
                if (url.special_ && buffer.empty()) return Outcome::Failure;
                if (overridden && buffer.empty() && (url.has_credentials() || url.port_)) {
                    return Outcome::Failure;
                }
                auto host = parse_host(buffer, !url.special_);
                if (!host) return Outcome::Failure;
                set_host(url, std::move(*host));
                buffer.clear();
                state = State::PathStart;
                if (overridden) return Outcome::Done;
            } else {
                if (c == '[') inside_brackets = true;
                if (c == ']') inside_brackets = false;
                const auto end = run_end(input, p + 1, [&](unsigned char b) {
                    return b != ':' && b != '[' && b != ']' && b != '/' && b != '?' && b != '#' &&
                           !(b == '\\' && url.special_);
                });
                buffer.append(input.substr(static_cast<size_t>(p), static_cast<size_t>(end - p)));
                p = end - 1;
            }
            break;

        case State::Port:
            if (is_ascii_digit(c)) {
                buffer += static_cast<char>(c);
            } else if (ends_segment || overridden) {
                if (!buffer.empty()) {
                    uint32_t port = 0;
                    for (char d : buffer) {
                        port = port * 10 + static_cast<uint32_t>(d - '0');
                        if (port > 65535) return Outcome::Failure;
                    }
                    if (default_port(url.scheme_) == port)
                        url.port_.reset();
                    else
                        url.port_ = static_cast<uint16_t>(port);
                    buffer.clear();
                    if (overridden) return Outcome::Done;
                }
                if (overridden) return Outcome::Failure;
                state = State::PathStart;
                --p;
            } else {
                return Outcome::Failure;
            }
            break;

        case State::File:
            set_scheme(url, "file");
            url.host_kind_ = HostKind::Empty;
            url.host_.clear();
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && base->scheme_ == "file") {
                url.host_kind_ = base->host_kind_;
                url.host_ = base->host_;
                url.path_ = base->path_;
                url.query_ = base->query_;
                if (c == '?') {
                    url.query_.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment_.emplace();
                    state = State::Fragment;
                } else if (c != kEof) {
                    url.query_.reset();
                    if (!starts_with_windows_drive_letter(rest(p)))
                        shorten_path(url);
                    else
                        url.path_.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base && base->scheme_ == "file") {
                    url.host_kind_ = base->host_kind_;
                    url.host_ = base->host_;
                    if (!starts_with_windows_drive_letter(rest(p)) && !base->path_.empty() &&
                        is_normalized_windows_drive_letter(base->path_[0])) {
                        url.path_.push_back(base->path_[0]);
                    }
                }
                state = State::Path;
                --p;
            }
            break;

        case State::FileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (!overridden && is_windows_drive_letter(buffer)) {
                    // "file://C:/x" is a drive letter, not a host; the buffer starts the path.
                    state = State::Path;
                } else if (buffer.empty()) {
                    url.host_kind_ = HostKind::Empty;
                    url.host_.clear();
                    if (overridden) return Outcome::Done;
                    state = State::PathStart;
                } else {
                    auto host = parse_host(buffer, false);
                    if (!host) return Outcome::Failure;
                    if (host->text == "localhost") host = Host{HostKind::Empty, {}};
                    set_host(url, std::move(*host));
                    if (overridden) return Outcome::Done;
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::PathStart:
            if (url.special_) {
                state = State::Path;
                if (c != '/' && c != '\\') --p;
            } else if (!overridden && c == '?') {
                url.query_.emplace();
                state = State::Query;
            } else if (!overridden && c == '#') {
                url.fragment_.emplace();
                state = State::Fragment;
            } else if (c != kEof) {
                state = State::Path;
                if (c != '/') --p;
            } else if (overridden && url.host_kind_ == HostKind::None) {
                url.path_.emplace_back();
            }
            break;

        case State::Path:
            if (c == kEof || c == '/' || (url.special_ && c == '\\') ||
                (!overridden && (c == '?' || c == '#'))) {
                const bool slash = c == '/' || (url.special_ && c == '\\');
                if (is_double_dot_segment(buffer)) {
                    shorten_path(url);
                    if (!slash) url.path_.emplace_back();
                } else if (is_single_dot_segment(buffer)) {
                    if (!slash) url.path_.emplace_back();
                } else {
                    if (url.scheme_ == "file" && url.path_.empty() &&
                        is_windows_drive_letter(buffer)) {
                        buffer[1] = ':';
                    }
                    url.path_.push_back(std::move(buffer));
                }
                buffer.clear();
                if (c == '?') {
                    url.query_.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment_.emplace();
                    state = State::Fragment;
                }
            } else {
                // Copy the run of code points that need no encoding in one go.
                const auto end = run_end(input, p, [&](unsigned char b) {
                    return b != '/' && !(b == '\\' && url.special_) &&
                           !in_encode_set(b, EncodeSet::Path);
                });
                if (end > p) {
                    buffer.append(
                        input.substr(static_cast<size_t>(p), static_cast<size_t>(end - p)));
                    p = end - 1;
                } else {
                    append_encoded(buffer, c, EncodeSet::Path);
                }
            }
            break;

        case State::OpaquePath:
            if (c == '?' || c == '#') {
                // Spaces before the query or fragment would not survive being read back.
                strip_trailing_spaces(*url.opaque_path_);
                if (c == '?') {
                    url.query_.emplace();
                    state = State::Query;
                } else {
                    url.fragment_.emplace();
                    state = State::Fragment;
                }
            } else if (c != kEof) {
                append_encoded(*url.opaque_path_, c, EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (c == '#' && !overridden) {
                url.fragment_.emplace();
                state = State::Fragment;
            } else if (c != kEof) {
                const EncodeSet set = url.special_ ? EncodeSet::SpecialQuery : EncodeSet::Query;
                const auto end =
                    run_end(input, p, [&](unsigned char b) { return !in_encode_set(b, set); });
                if (end > p) {
                    url.query_->append(
                        input.substr(static_cast<size_t>(p), static_cast<size_t>(end - p)));
                    p = end - 1;
                } else {
                    append_encoded(*url.query_, c, set);
                }
            }
            break;

        case State::Fragment:
            if (c != kEof) append_encoded(*url.fragment_, c, EncodeSet::Fragment);
            break;
        }

        if (p >= n) return Outcome::Done;
    }
}

// ---------------------------------------------------------------------------------------------
// Serialising and the attributes

std::string Url::href() const {
    std::string out = scheme_;
    out += ':';
    if (host_kind_ != HostKind::None) {
        out += "//";
        if (has_credentials()) {
            out += username_;
            if (!password_.empty()) {
                out += ':';
                out += password_;
            }
            out += '@';
        }
        out += host_;
        if (port_) {
            out += ':';
            out += std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        // Without a host, "//" would read back as an authority.
        out += "/.";
    }
    out += pathname();
    if (query_) {
        out += '?';
        out += *query_;
    }
    if (fragment_) {
        out += '#';
        out += *fragment_;
    }
    return out;
}

std::string Url::host() const {
    if (!port_) return host_;
    return host_ + ':' + std::to_string(*port_);
}

std::string Url::hostname() const {
    return host_;
}

std::string Url::port() const {
    return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
    if (opaque_path_) return *opaque_path_;
    std::string out;
    for (const auto& segment : path_) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const {
    return query_ && !query_->empty() ? '?' + *query_ : std::string();
}

std::string Url::hash() const {
    return fragment_ && !fragment_->empty() ? '#' + *fragment_ : std::string();
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        // A blob URL's origin is that of the http(s) URL it wraps.
        auto inner = parse_url(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (!special_ || scheme_ == "file") return "null";
    return scheme_ + "://" + host();
}

bool Url::set_href(std::string_view value) {
    auto parsed = parse_url(value);
    if (!parsed) return false;
    *this = std::move(*parsed);
    return true;
}

void Url::set_protocol(std::string_view value) {
    std::string storage;
    std::string input(clean_input(value, Trim::None, storage));
    input += ':';
    (void)UrlParser::run(input, nullptr, *this, UrlParser::State::SchemeStart);
}

void Url::set_username(std::string_view value) {
    if (host_kind_ == HostKind::None || host_kind_ == HostKind::Empty || scheme_ == "file") return;
    username_.clear();
    append_encoded(username_, valid_utf8(value), EncodeSet::Userinfo);
}

void Url::set_password(std::string_view value) {
    if (host_kind_ == HostKind::None || host_kind_ == HostKind::Empty || scheme_ == "file") return;
    password_.clear();
    append_encoded(password_, valid_utf8(value), EncodeSet::Userinfo);
}

void Url::set_host(std::string_view value) {
    if (opaque_path_) return;
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::Host);
}

void Url::set_hostname(std::string_view value) {
    if (opaque_path_) return;
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::Hostname);
}

void Url::set_port(std::string_view value) {
    if (host_kind_ == HostKind::None || host_kind_ == HostKind::Empty || scheme_ == "file") return;
    if (value.empty()) {
        port_.reset();
        return;
    }
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::Port);
}

void Url::set_pathname(std::string_view value) {
    if (opaque_path_) return;
    path_.clear();
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::PathStart);
}

void Url::set_search(std::string_view value) {
    if (value.empty()) {
        query_.reset();
        UrlParser::potentially_strip_trailing_spaces(*this);
        return;
    }
    if (value.front() == '?') value.remove_prefix(1);
    query_.emplace();
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::Query);
}

void Url::set_hash(std::string_view value) {
    if (value.empty()) {
        fragment_.reset();
        UrlParser::potentially_strip_trailing_spaces(*this);
        return;
    }
    if (value.front() == '#') value.remove_prefix(1);
    fragment_.emplace();
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::Fragment);
}

// ---------------------------------------------------------------------------------------------
// Free functions

std::optional<Url> parse_url(std::string_view input, const Url* base) {
    Url url;
    std::string storage;
    const std::string_view cleaned = clean_input(input, Trim::Edges, storage);
    if (UrlParser::run(cleaned, base, url, std::nullopt) == UrlParser::Outcome::Failure) {
        return std::nullopt;
    }
    return url;
}

std::optional<Url> parse_url(std::string_view input, std::string_view base) {
    auto parsed_base = parse_url(base);
    if (!parsed_base) return std::nullopt;
    return parse_url(input, &*parsed_base);
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    return to_ascii(is_valid_utf8(domain) ? std::string(domain) : valid_utf8(domain));
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() &&
            is_ascii_hex_digit(static_cast<unsigned char>(text[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(text[i + 2])));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

FormPairs parse_form_urlencoded(std::string_view input) {
    FormPairs pairs;
    auto decode = [](std::string_view raw) {
        std::string plus_as_space(raw);
        for (char& c : plus_as_space) {
            if (c == '+') c = ' ';
        }
        std::string bytes = percent_decode(plus_as_space);
        return is_valid_utf8(bytes) ? bytes : valid_utf8(bytes);
    };
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('&', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view sequence = input.substr(start, end - start);
        if (!sequence.empty()) {
            const size_t eq = sequence.find('=');
            const std::string_view name = sequence.substr(0, eq);
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
            pairs.emplace_back(decode(name), decode(value));
        }
        start = end + 1;
    }
    return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
    auto append = [](std::string& out, std::string_view text) {
        const std::string valid = is_valid_utf8(text) ? std::string(text) : valid_utf8(text);
        for (char c : valid) {
            if (c == ' ')
                out += '+';
            else
                append_encoded(out, static_cast<unsigned char>(c), EncodeSet::FormUrlencoded);
        }
    };
    std::string out;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& [name, value] = pairs[i];
        if (i > 0) out += '&';
        append(out, name);
        out += '=';
        append(out, value);
    }
    return out;
}

} // namespace qv
