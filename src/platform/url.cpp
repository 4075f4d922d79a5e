/*
 * Turns text into a Url and back, and supplies the percent-encoding, form and address helpers
 * around that. Input goes through clean_input, then UrlParser::run walks it byte by byte as a
 * state machine, writing straight into the Url's fields. parse_url starts that machine at its
 * first state on a fresh Url, while most setters enter it at a later state on the live object. The
 * encode tables decide, per URL part, which bytes are written as %XX, so fields already hold
 * encoded text and href only has to join them with separators.
 */
#include "platform/url.h"

#include "platform/url_parts.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace qv {

using namespace url_detail;

namespace url_detail {

using EncodeTable = std::array<bool, 128>;

// The ASCII members of each set. Every set also holds all bytes above 0x7E, which covers every
// byte of a non-ASCII code point.
constexpr EncodeTable make_encode_table(EncodeSet set) {
    EncodeTable table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table[0x7F] = true;
    // The lambda indexes by unsigned char, since a plain char may be signed and an index must not
    // go negative.
    auto add = [&table](std::string_view chars) {
        for (char c : chars) table[static_cast<unsigned char>(c)] = true;
    };
    // Path, userinfo, component and form each add a few code points to the set before them.
    switch (set) {
    // The cases run from the largest set to the smallest and fall through, so reordering them
    // changes the sets. Path, for instance, gets "?^`{}" and then the Query characters.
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
    // SpecialQuery, Fragment and C0Control stand outside the chain and break at once. SpecialQuery
    // is Query plus the apostrophe, while Fragment takes the backtick but leaves '#' alone.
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

// in_encode_set indexes this array by the numeric value of EncodeSet, so the entries must stay in
// the enum's order and a new set needs an entry here.
constexpr std::array<EncodeTable, 8> k_encode_tables = {
    make_encode_table(EncodeSet::C0Control), make_encode_table(EncodeSet::Fragment),
    make_encode_table(EncodeSet::Query),     make_encode_table(EncodeSet::SpecialQuery),
    make_encode_table(EncodeSet::Path),      make_encode_table(EncodeSet::Userinfo),
    make_encode_table(EncodeSet::Component), make_encode_table(EncodeSet::FormUrlencoded),
};

constexpr char k_upper_hex[] = "0123456789ABCDEF";

bool in_encode_set(unsigned char b, EncodeSet set) {
    // The test for 0x80 comes first because the tables have only 128 entries; a larger byte must
    // not reach the lookup.
    return b >= 0x80 || k_encode_tables[static_cast<size_t>(set)][b];
}

// Takes an int so that the parser can pass its current code point directly, but the caller must
// rule out k_eof first. '%' is in the Component and FormUrlencoded sets only, so an escape such as
// "%41" already in a path or query passes through unchanged.
void append_encoded(std::string& out, int byte, EncodeSet set) {
    const auto b = static_cast<unsigned char>(byte);
    if (in_encode_set(b, set)) {
        out += '%';
        out += k_upper_hex[b >> 4];
        out += k_upper_hex[b & 0xF];
    } else {
        out += static_cast<char>(b);
    }
}

// Encodes byte by byte, so a two-byte character such as C3 A9 becomes "%C3%A9".
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

} // namespace url_detail

namespace {

// ---------------------------------------------------------------------------------------------
// Schemes and paths

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// For these schemes the parser treats '\' like '/' and, apart from "file", refuses an empty host.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_letter(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// The two characters must form a whole segment: "C:/x" and "C|" match, but "C:x" does not, because
// its third character continues the segment.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char third = s[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view s) {
    return s == "." || (s.size() == 3 && starts_with_ignoring_ascii_case(s, "%2e"));
}

// Either dot may be written as "%2e" in either case, so the lengths to check are 2, 4 and 6: "..",
// ".%2E" or "%2e.", and "%2e%2E". Testing the length first keeps longer names such as "%2e.x" from
// matching on their prefix.
bool is_double_dot_segment(std::string_view s) {
    if (s == "..") return true;
    if (s.size() == 4) {
        return (s[0] == '.' && starts_with_ignoring_ascii_case(s.substr(1), "%2e")) ||
               (starts_with_ignoring_ascii_case(s, "%2e") && s[3] == '.');
    }
    return s.size() == 6 && starts_with_ignoring_ascii_case(s, "%2e") &&
           starts_with_ignoring_ascii_case(s.substr(3), "%2e");
}

// A UTF-16 lone surrogate that reached us as UTF-8 bytes (ED A0..BF xx) stands for one code
// point; a browser reads it as one U+FFFD, where plain UTF-8 repair would make three.
std::string replace_encoded_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        // The range of the second byte matters: ED 9F BF is the ordinary code point U+D7FF and
        // must be copied as it is. A sequence cut off by the end of the text fails the length
        // check and is left for valid_utf8.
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

// The caller owns `storage` and must keep it, and the bytes behind `raw`, alive for as long as it
// uses the result.
std::string_view clean_input(std::string_view raw, Trim trim, std::string& storage) {
    if (!is_ascii(raw) && !is_valid_utf8(raw)) {
        // Surrogates are replaced before the general repair, which would otherwise already have
        // split each one into several replacement characters.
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
    // The filtered text is built in a separate string because `raw` may be a view of `storage`
    // after the repair above; writing into `storage` directly would overwrite what is being read.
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
    // Positions are signed because the parser's own position can drop to -1 when it steps back
    // from the first byte. If the first byte is refused, the result equals `p`, which callers use
    // to detect an empty run.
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
    // Setters enter at SchemeStart, Host, Hostname, Port, PathStart, Query or Fragment. The
    // remaining states are reached only by transitions inside run.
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
    // Done does not promise a change: a setter whose new scheme is not allowed also ends with Done
    // and leaves the URL as it was. parse_url acts on Failure, while the setters ignore the
    // outcome.
    enum class Outcome { Done, Failure };

    // Runs the state machine over a cleaned `input`. With a state override (the setters) it
    // edits `url` in place and may stop early; what it changed before a failure stays changed.
    static Outcome run(std::string_view input, const Url* base, Url& url,
                       std::optional<State> state_override);

    // scheme_ and special_ have to change together, since the parser consults special_ on each
    // step. The flag is computed before the string is moved away.
    static void set_scheme(Url& url, std::string scheme) {
        url.special_ = is_special_scheme(scheme);
        url.scheme_ = std::move(scheme);
    }
    static void set_host(Url& url, Host host) {
        url.host_kind_ = host.kind;
        url.host_ = std::move(host.text);
    }
    // Path and query are left out on purpose: a reference such as "/x" keeps the base's authority
    // but replaces its path, so callers copy those separately when they need them.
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
    // Holds the scheme, user info, host, port digits or path segment being read. Each state must
    // leave it empty for the next one, except where FileHost hands a drive letter over to Path.
    std::string buffer;
    bool at_sign_seen = false;
    // Keeps the colons of an IPv6 address from ending the host: in "[::1]:80" the first two are
    // inside the brackets, and only the third starts the port.
    bool inside_brackets = false;
    bool password_token_seen = false;
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    auto next_is = [&](std::ptrdiff_t p, char ch) { return p + 1 < n && input[p + 1] == ch; };
    auto rest = [&](std::ptrdiff_t p) { return input.substr(static_cast<size_t>(p)); };

    // Each turn handles one byte, and one further turn sees k_eof so that states can finish their
    // buffers. A state that hands its current byte to the next state does --p, which the loop's
    // ++p cancels.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = p < n ? static_cast<unsigned char>(input[p]) : k_eof;
        // The end of a host, a port or a path segment.
        const bool ends_segment =
            c == k_eof || c == '/' || c == '?' || c == '#' || (url.special_ && c == '\\');

        switch (state) {
        case State::SchemeStart:
            if (is_ascii_letter(c)) {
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
                    // A setter may not move a URL between special and other schemes, as from
                    // "http" to "foo", because the host and path already stored were parsed under
                    // the other rules.
                    if (url.special_ != is_special_scheme(buffer)) return Outcome::Done;
                    // File URLs carry neither credentials nor a port, so a URL that has them
                    // cannot become one.
                    if ((url.has_credentials() || url.port_) && buffer == "file") {
                        return Outcome::Done;
                    }
                    // The reverse change is refused too, since the other special schemes need a
                    // host and this URL has an empty one.
                    if (url.scheme_ == "file" && url.host_kind_ == HostKind::Empty) {
                        return Outcome::Done;
                    }
                }
                set_scheme(url, std::move(buffer));
                // A moved-from string has an unspecified value, so it is cleared before another
                // state appends to it.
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
                    // Having a value in opaque_path_, even an empty one, is what marks the URL as
                    // opaque. It must be set before OpaquePath, which appends through the optional
                    // without checking it.
                    url.opaque_path_.emplace();
                    state = State::OpaquePath;
                }
            } else if (!overridden) {
                // No scheme after all, as in "a/b". The buffered letters were lower-cased, so they
                // are dropped and read again from the input.
                buffer.clear();
                state = State::NoScheme;
                p = -1; // start over from the first code point
            } else {
                return Outcome::Failure;
            }
            break;

        case State::NoScheme:
            // A relative reference needs a base, and an opaque base accepts only a fragment: "#y"
            // on "mailto:x" gives "mailto:x#y", while "y" fails.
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
            // With the same special scheme as the base, only "//" starts a new authority; "http:x"
            // is read as the relative reference "x".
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
            // `base` is not null here: NoScheme fails without one, and the Scheme state goes this
            // way only after checking it.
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
                } else if (c != k_eof) {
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
                // A single slash keeps the authority but leaves path and query empty, so "/x"
                // starts again from the root.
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
                // The first ':' splits name from password and later ones are encoded: "a:b:c@"
                // gives "a" and "b%3Ac". The inserted "%40" survives because '%' is not in the
                // Userinfo set, so "a@b@h" has the username "a%40b".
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
                // What was buffered since the last '@' is really the host, so the position goes
                // back to be read by Host. With "host/" and p at the slash, p drops by 5 and the
                // loop's ++p lands on 'h'. This relies on the buffer holding exactly the input
                // bytes read.
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                // The run stops at '@' and at the bytes that end a segment, so each of those still
                // gets its own turn. The current byte is none of them, so the run has at least one
                // byte.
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
                // The hostname setter takes no port, so "h:80" is refused before the host is
                // touched.
                if (state_override == State::Hostname) return Outcome::Failure;
                auto host = parse_host(buffer, !url.special_);
                if (!host) return Outcome::Failure;
                // The host is stored before the port is read. Setting host to "h:99999" therefore
                // keeps the new host, although the port then fails.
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
                // Starts at p + 1 because the current byte, possibly a bracket or a colon inside
                // brackets, belongs to the host in any case. Stopping at brackets and colons keeps
                // inside_brackets up to date.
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
                // A setter accepts digits followed by other text, so "80abc" sets port 80; when
                // parsing a whole URL the same text is an error.
                if (!buffer.empty()) {
                    uint32_t port = 0;
                    for (char d : buffer) {
                        port = port * 10 + static_cast<uint32_t>(d - '0');
                        // Checking after each digit keeps the value at 655359 or less, so a long
                        // run of digits cannot overflow 32 bits. Leading zeros are harmless.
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
                } else if (c != k_eof) {
                    url.query_.reset();
                    // An ordinary name replaces the last segment of the base path. A reference
                    // that starts with its own drive, such as "C|/x", must not be joined to the
                    // base's folders, so the path starts empty.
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
            if (c == k_eof || c == '/' || c == '\\' || c == '?' || c == '#') {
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
            } else if (c != k_eof) {
                state = State::Path;
                if (c != '/') --p;
            } else if (overridden && url.host_kind_ == HostKind::None) {
                // Clearing the pathname of a URL without a host leaves one empty segment, so it
                // reads back as "/" and not as nothing.
                url.path_.emplace_back();
            }
            break;

        case State::Path:
            if (c == k_eof || c == '/' || (url.special_ && c == '\\') ||
                (!overridden && (c == '?' || c == '#'))) {
                const bool slash = c == '/' || (url.special_ && c == '\\');
                if (is_double_dot_segment(buffer)) {
                    shorten_path(url);
                    // When the input stops at the dots, an empty segment keeps the trailing slash:
                    // "/a/b/.." becomes [a, ""], written "/a/". If a slash follows, the next
                    // segment takes that place.
                    if (!slash) url.path_.emplace_back();
                } else if (is_single_dot_segment(buffer)) {
                    if (!slash) url.path_.emplace_back();
                } else {
                    // Only the first segment can be a drive, and "C|" is stored as "C:" so that
                    // shorten_path and later parses recognise it.
                    if (url.scheme_ == "file" && url.path_.empty() &&
                        is_windows_drive_letter(buffer)) {
                        buffer[1] = ':';
                    }
                    // Empty segments are kept: "/a//b" gives [a, "", b].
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
                // An empty run means the current byte needs encoding. In a pathname setter '?' and
                // '#' come here too and become "%3F" and "%23", since they cannot start a query
                // there.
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
            } else if (c != k_eof) {
                // Only control characters and bytes above 0x7E are encoded here, so spaces inside
                // an opaque path stay as they are.
                append_encoded(*url.opaque_path_, c, EncodeSet::C0Control);
            }
            break;

        case State::Query:
            // '#' ends the query only when a whole URL is parsed; the search setter encodes it as
            // "%23" further down.
            if (c == '#' && !overridden) {
                url.fragment_.emplace();
                state = State::Fragment;
            } else if (c != k_eof) {
                // The two sets differ in the apostrophe, which becomes "%27" in the query of a
                // special URL and stays as it is elsewhere.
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
            if (c != k_eof) append_encoded(*url.fragment_, c, EncodeSet::Fragment);
            break;
        }

        // Tested after the state has moved p: a state that stepped back at the end of the input
        // has p at n - 1 or lower, so the loop goes on and the next state sees k_eof as well.
        if (p >= n) return Outcome::Done;
    }
}

// ---------------------------------------------------------------------------------------------
// Serialising and the attributes

std::string Url::href() const {
    // Fields are already encoded, so nothing is escaped here.
    std::string out = scheme_;
    out += ':';
    // An empty host still gets its "//"; only None leaves it out.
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
    // Empty for a default port as well, because the parser does not store one.
    return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
    if (opaque_path_) return *opaque_path_;
    std::string out;
    // Each segment brings its own leading slash, so [""] gives "/" and a path without segments
    // gives an empty string.
    for (const auto& segment : path_) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const {
    // A bare '?' gives an empty string here although href still writes it, so the two cannot be
    // compared to tell whether a query exists.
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
            // The inner scheme is http or https, so this call does not reach the blob branch again
            // and the recursion is one level deep.
            return inner->origin();
        }
        return "null";
    }
    if (!special_ || scheme_ == "file") return "null";
    return scheme_ + "://" + host();
}

bool Url::set_href(std::string_view value) {
    // Parsed into a separate object first, so a value that does not parse leaves this URL
    // unchanged. No base is used, so a relative value fails.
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
    // These URLs cannot carry credentials.
    if (host_kind_ == HostKind::None || host_kind_ == HostKind::Empty || scheme_ == "file") return;
    username_.clear();
    // The value skips clean_input, so a tab is encoded as "%09" and not dropped. An empty value
    // removes the username.
    append_encoded(username_, valid_utf8(value), EncodeSet::Userinfo);
}

void Url::set_password(std::string_view value) {
    if (host_kind_ == HostKind::None || host_kind_ == HostKind::Empty || scheme_ == "file") return;
    password_.clear();
    append_encoded(password_, valid_utf8(value), EncodeSet::Userinfo);
}

void Url::set_host(std::string_view value) {
    // An opaque path leaves no place for an authority.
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
    // Tested on the value as given: an empty string removes the port, but a lone tab goes on to
    // the parser, finds no digits there and leaves the port as it was.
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
    // The Path state appends segments, so the old ones have to go first.
    path_.clear();
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::PathStart);
}

void Url::set_search(std::string_view value) {
    if (value.empty()) {
        query_.reset();
        // With the query gone, spaces at the end of an opaque path may now end the whole URL.
        UrlParser::potentially_strip_trailing_spaces(*this);
        return;
    }
    if (value.front() == '?') value.remove_prefix(1);
    // The Query state appends through the optional, so it must hold an empty string first. A value
    // of just "?" therefore leaves an empty query, not a missing one.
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
    // As with the query, the Fragment state needs a value to append to, and "#" alone leaves an
    // empty fragment.
    fragment_.emplace();
    std::string storage;
    (void)UrlParser::run(clean_input(value, Trim::None, storage), nullptr, *this,
                         UrlParser::State::Fragment);
}

// ---------------------------------------------------------------------------------------------
// Free functions

std::optional<Url> parse_url(std::string_view input, const Url* base) {
    Url url;
    // `cleaned` may view this string, so it has to live until run returns.
    std::string storage;
    const std::string_view cleaned = clean_input(input, Trim::Edges, storage);
    // The partly filled URL is dropped on failure, so callers do not see the fields set before the
    // error.
    if (UrlParser::run(cleaned, base, url, std::nullopt) == UrlParser::Outcome::Failure) {
        return std::nullopt;
    }
    return url;
}

std::optional<Url> parse_url(std::string_view input, std::string_view base) {
    // The base must be absolute, as it is parsed without one itself; if it fails, so does the
    // whole call, even for an absolute `input`.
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
        // A '%' without two hex digits after it is copied as it is: "%41%" gives "A%". The output
        // is not scanned again, so "%2541" gives "%41". The result can be any bytes, not only
        // valid UTF-8.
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
        // Plus signs become spaces before the escapes are decoded, so that "%2B" still yields a
        // real '+'.
        for (char& c : plus_as_space) {
            if (c == '+') c = ' ';
        }
        std::string bytes = percent_decode(plus_as_space);
        return is_valid_utf8(bytes) ? bytes : valid_utf8(bytes);
    };
    size_t start = 0;
    // Empty sequences are skipped: "a=1&&b" gives ("a", "1") and ("b", ""). After the last
    // sequence, start is size + 1, which ends the loop.
    while (start <= input.size()) {
        size_t end = input.find('&', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view sequence = input.substr(start, end - start);
        if (!sequence.empty()) {
            // Only the first '=' splits, so "a=b=c" has the value "b=c". Without one, substr(0,
            // npos) takes the whole sequence as the name.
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
            // Spaces are handled before the encode set, which would turn them into "%20". A real
            // '+' is in the set and becomes "%2B", so parse_form_urlencoded can tell the two
            // apart.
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

bool has_ambiguous_url_characters(std::string_view text) {
    // Reading as unsigned char keeps UTF-8 bytes above 0x7F from comparing as negative and
    // matching the control range.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F || c == '\\') return true;
    }
    return text.find("\xC2\x85") != std::string_view::npos || // NEL
           text.find("\xC2\xA0") != std::string_view::npos;   // no-break space
}

bool is_plain_web_address(std::string_view text) {
    // The raw text is checked before parsing, because parse_url drops tabs and newlines, trims the
    // ends and reads '\' as a slash, which would hide these characters from the checks below.
    if (has_ambiguous_url_characters(text)) return false;
    auto url = parse_url(text);
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) return false;
    return !url->hostname().empty() && url->username().empty() && url->password().empty();
}

} // namespace qv
