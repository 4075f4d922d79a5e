#pragma once
// Web addresses read the way browsers read them (the WHATWG URL Standard's basic URL parser): an
// input is resolved against an optional base, host names go through IDNA (UTS #46) and the parts
// read back exactly as a browser's URL object shows them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// What a URL's host is; None is the null host of a URL such as "mailto:x" or "sc:/p".
enum class HostKind { None, Empty, Domain, Ipv4, Ipv6, Opaque };

class Url {
public:
    // The attributes of a browser's URL object.
    std::string href() const;
    std::string protocol() const { return scheme_ + ':'; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    std::string host() const;     // hostname plus ":port" when the port is not the default
    std::string hostname() const; // serialised host; IPv6 in brackets
    std::string port() const;     // "" for the scheme's default port or none
    std::string pathname() const;
    std::string search() const; // "" or "?query"
    std::string hash() const;   // "" or "#fragment"
    std::string origin() const; // "scheme://host[:port]", or "null" for an opaque origin

    // The attribute setters of a browser's URL object: a value that does not fit leaves the URL
    // as the standard leaves it (often unchanged). set_href answers false when `value` does not
    // parse, and then changes nothing.
    bool set_href(std::string_view value);
    void set_protocol(std::string_view value);
    void set_username(std::string_view value);
    void set_password(std::string_view value);
    void set_host(std::string_view value);
    void set_hostname(std::string_view value);
    void set_port(std::string_view value);
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);
    void set_hash(std::string_view value);

    // The parts as stored, for callers that compare or rebuild addresses.
    const std::string& scheme() const { return scheme_; } // lower case, without ':'
    bool is_special() const { return special_; }          // http(s), ws(s), ftp, file
    HostKind host_kind() const { return host_kind_; }
    std::optional<uint16_t> port_number() const { return port_; }     // none for the default port
    bool has_opaque_path() const { return opaque_path_.has_value(); } // "mailto:x", "data:..."
    // Path segments, still percent-encoded; empty for an opaque path.
    const std::vector<std::string>& path_segments() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }       // without '?'
    const std::optional<std::string>& fragment() const { return fragment_; } // without '#'
    bool has_credentials() const { return !username_.empty() || !password_.empty(); }

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend struct UrlParser;

    std::string scheme_;
    bool special_ = false;
    std::string username_;
    std::string password_;
    HostKind host_kind_ = HostKind::None;
    std::string host_; // serialised
    std::optional<uint16_t> port_;
    std::vector<std::string> path_;
    std::optional<std::string> opaque_path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// The URL `input` names, resolved against `base` when given; none when it is not a valid URL.
// Input that is not valid UTF-8 is read with each bad sequence as U+FFFD, as a browser would.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);
// The same against a base given as text; none when either does not parse.
std::optional<Url> parse_url(std::string_view input, std::string_view base);

// A domain as the host parser turns it into ASCII (UTS #46 ToASCII, non-transitional, then the
// check for code points no domain may hold); none when it is not a valid domain.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// Whether `text` holds a character that browsers and URL parsers read differently (a control
// character, a space, a backslash, NEL, a no-break space); such an address is never handed on.
bool has_ambiguous_url_characters(std::string_view text);

// Whether `text` is an http or https address with a host, without a user name or password and
// without ambiguous characters: one a receiver may name as a post's address and the owner's
// browser may be handed.
bool is_plain_web_address(std::string_view text);

// Percent-decoding of bytes: "%41" becomes "A", a '%' not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded, as a query string or a posted form holds it.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs parse_form_urlencoded(std::string_view input);
std::string serialize_form_urlencoded(const FormPairs& pairs);

} // namespace qv
