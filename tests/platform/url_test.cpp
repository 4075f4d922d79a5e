#include "platform/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace qv {
namespace {

using nlohmann::json;

// A JSON file of the web-platform-tests URL data. The files write UTF-16 lone surrogates as
// \uD800-style escapes, which nlohmann::json rejects; a browser's URL parser sees each one as
// U+FFFD, so the escapes are rewritten to \uFFFD before parsing.
json load_wpt(const std::string& name) {
    std::ifstream file(std::string(QV_SOURCE_DIR) + "/tests/data/wpt-url/" + name,
                       std::ios::binary);
    std::stringstream raw;
    raw << file.rdbuf();
    const std::string text = raw.str();
    auto escape_at = [&](size_t i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        return std::stoi(text.substr(i + 2, 4), nullptr, 16);
    };
    std::string fixed;
    fixed.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            fixed += text[i++];
            continue;
        }
        const int unit = escape_at(i);
        if (unit < 0) { // another escape: copy it whole so "\\u" is not misread
            fixed.append(text, i, 2);
            i += 2;
            continue;
        }
        const int next = escape_at(i + 6);
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            fixed.append(text, i, 12);
            i += 12;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            fixed += "\\uFFFD";
            i += 6;
        } else {
            fixed.append(text, i, 6);
            i += 6;
        }
    }
    return json::parse(fixed);
}

// Collects the cases that went wrong, so one run shows all of them.
struct Tally {
    int passed = 0;
    std::vector<std::string> failures;

    void check(bool ok, const std::string& what) {
        if (ok)
            ++passed;
        else
            failures.push_back(what);
    }
    void report(const std::string& name) const {
        std::cout << name << ": " << passed << " passed, " << failures.size() << " failed\n";
        for (const auto& f : failures) std::cout << "  " << f << "\n";
    }
};

std::string parts_of(const Url& url) {
    return "href=" + url.href() + " protocol=" + url.protocol() + " username=" + url.username() +
           " password=" + url.password() + " host=" + url.host() + " hostname=" + url.hostname() +
           " port=" + url.port() + " pathname=" + url.pathname() + " search=" + url.search() +
           " hash=" + url.hash() + " origin=" + url.origin();
}

const std::vector<std::pair<std::string, std::function<std::string(const Url&)>>> k_attributes = {
    {"href", [](const Url& u) { return u.href(); }},
    {"protocol", [](const Url& u) { return u.protocol(); }},
    {"username", [](const Url& u) { return u.username(); }},
    {"password", [](const Url& u) { return u.password(); }},
    {"host", [](const Url& u) { return u.host(); }},
    {"hostname", [](const Url& u) { return u.hostname(); }},
    {"port", [](const Url& u) { return u.port(); }},
    {"pathname", [](const Url& u) { return u.pathname(); }},
    {"search", [](const Url& u) { return u.search(); }},
    {"hash", [](const Url& u) { return u.hash(); }},
    {"origin", [](const Url& u) { return u.origin(); }},
    {"searchParams",
     [](const Url& u) {
         return serialize_form_urlencoded(parse_form_urlencoded(u.query().value_or("")));
     }},
};

// Every attribute `expected` names that `url` does not have, as "name: want ≠ got".
std::string mismatches(const Url& url, const json& expected) {
    std::string out;
    for (const auto& [name, get] : k_attributes) {
        if (!expected.contains(name)) continue;
        const std::string want = expected[name].get<std::string>();
        const std::string got = get(url);
        if (want != got) out += " " + name + ": want <" + want + "> got <" + got + ">";
    }
    return out;
}

std::string describe(const json& test) {
    std::string base =
        test["base"].is_null() ? "" : " against <" + test["base"].get<std::string>() + ">";
    return "<" + test["input"].get<std::string>() + ">" + base;
}

// Known differences, each with its reason. None are left; a new entry needs one.
const std::set<std::string> k_known_url_failures = {};

TEST(UrlWpt, UrlTestDataParsesAsBrowsersDo) {
    const json data = load_wpt("urltestdata.json");
    Tally tally;
    int cases = 0;
    for (const json& test : data) {
        if (test.is_string()) continue; // a comment
        ++cases;
        const std::string input = test["input"];
        const std::string key = describe(test);
        std::optional<Url> base;
        if (!test["base"].is_null()) {
            base = parse_url(test["base"].get<std::string>());
            if (!base) {
                tally.check(false, key + ": the base does not parse");
                continue;
            }
        }
        const auto url = parse_url(input, base ? &*base : nullptr);
        if (test.value("failure", false)) {
            if (url) {
                tally.check(false, key + ": want failure, got " + parts_of(*url));
                continue;
            }
            // "relativeTo" marks an input that fails only for want of a usable base: it still
            // fails against a base with an opaque path such as about:blank
            // (non-opaque-path-base), or it parses against any base at all (any-base).
            const std::string relative_to = test.value("relativeTo", "");
            const auto about_blank = parse_url("about:blank");
            if (relative_to == "non-opaque-path-base") {
                tally.check(!parse_url(input, &*about_blank),
                            key + ": want failure against about:blank too");
            } else if (relative_to == "any-base") {
                tally.check(parse_url(input, &*about_blank).has_value(),
                            key + ": want success against about:blank");
            } else {
                tally.check(true, key);
            }
            continue;
        }
        if (!url) {
            tally.check(false, key + ": want " + test["href"].get<std::string>() + ", got failure");
            continue;
        }
        const std::string wrong = mismatches(*url, test);
        tally.check(wrong.empty() || k_known_url_failures.count(input), key + ":" + wrong);
    }
    tally.report("urltestdata.json");
    EXPECT_EQ(cases, 866);
    EXPECT_EQ(tally.passed, cases);
    EXPECT_TRUE(tally.failures.empty());
}

// A serialised URL reads back as the same URL: stored addresses survive a round trip.
TEST(UrlWpt, HrefOfEveryParsedUrlReparsesToTheSameUrl) {
    const json data = load_wpt("urltestdata.json");
    Tally tally;
    for (const json& test : data) {
        if (test.is_string() || test.value("failure", false)) continue;
        std::optional<Url> base;
        if (!test["base"].is_null()) base = parse_url(test["base"].get<std::string>());
        const auto url = parse_url(test["input"].get<std::string>(), base ? &*base : nullptr);
        if (!url) continue; // reported by the test above
        const auto again = parse_url(url->href());
        tally.check(again && *again == *url, describe(test) + ": " + url->href() + " reparses as " +
                                                 (again ? again->href() : std::string("failure")));
    }
    tally.report("href round trip");
    EXPECT_TRUE(tally.failures.empty());
}

TEST(UrlWpt, SettersTestsChangeTheUrlAsBrowsersDo) {
    const json data = load_wpt("setters_tests.json");
    const std::map<std::string, std::function<void(Url&, const std::string&)>> setters = {
        {"href", [](Url& u, const std::string& v) { (void)u.set_href(v); }},
        {"protocol", [](Url& u, const std::string& v) { u.set_protocol(v); }},
        {"username", [](Url& u, const std::string& v) { u.set_username(v); }},
        {"password", [](Url& u, const std::string& v) { u.set_password(v); }},
        {"host", [](Url& u, const std::string& v) { u.set_host(v); }},
        {"hostname", [](Url& u, const std::string& v) { u.set_hostname(v); }},
        {"port", [](Url& u, const std::string& v) { u.set_port(v); }},
        {"pathname", [](Url& u, const std::string& v) { u.set_pathname(v); }},
        {"search", [](Url& u, const std::string& v) { u.set_search(v); }},
        {"hash", [](Url& u, const std::string& v) { u.set_hash(v); }},
    };
    Tally tally;
    int cases = 0;
    for (const auto& [attribute, tests] : data.items()) {
        if (attribute == "comment") continue;
        const auto setter = setters.find(attribute);
        ASSERT_NE(setter, setters.end()) << attribute;
        for (const json& test : tests) {
            ++cases;
            const std::string href = test["href"];
            const std::string value = test["new_value"];
            const std::string key = attribute + " = <" + value + "> on <" + href + ">";
            auto url = parse_url(href);
            if (!url) {
                tally.check(false, key + ": the URL does not parse");
                continue;
            }
            setter->second(*url, value);
            const std::string wrong = mismatches(*url, test["expected"]);
            tally.check(wrong.empty(), key + ":" + wrong);
        }
    }
    tally.report("setters_tests.json");
    EXPECT_EQ(cases, 266);
    EXPECT_EQ(tally.passed, cases);
}

// Known differences between ICU 72's UTS #46 data and the newer Unicode data of the test file,
// each with its reason. None are left; a new entry needs one.
const std::set<std::string> k_known_idna_failures = {};

TEST(UrlWpt, IdnaTestV2HostsBecomeAsciiAsBrowsersDo) {
    const json data = load_wpt("IdnaTestV2.json");
    Tally through_url;
    Tally direct;
    int cases = 0;
    for (const json& test : data) {
        if (test.is_string()) continue;
        ++cases;
        const std::string input = test["input"];
        // An empty host cannot be written into a URL, and the URL Standard's domain to ASCII
        // refuses an empty result where plain UTS #46 answers "".
        if (input.empty()) continue;
        const bool known = k_known_idna_failures.count(input) > 0;
        const auto url = parse_url("https://" + input + "/x");
        const auto ascii = domain_to_ascii(input);
        if (test["output"].is_null()) {
            through_url.check(!url || known,
                              "<" + input + ">: want failure, got " + (url ? url->href() : ""));
            direct.check(!ascii || known,
                         "<" + input + ">: want failure, got " + ascii.value_or(""));
            continue;
        }
        const std::string output = test["output"];
        through_url.check((url && url->host() == output && url->hostname() == output &&
                           url->pathname() == "/x" && url->href() == "https://" + output + "/x") ||
                              known,
                          "<" + input + ">: want " + output + ", got " +
                              (url ? url->href() : "failure"));
        // The host parser percent-decodes first; domain_to_ascii takes the domain as it is.
        if (input.find('%') == std::string::npos) {
            direct.check(ascii == output || known,
                         "<" + input + ">: want " + output + ", got " + ascii.value_or("failure"));
        }
    }
    through_url.report("IdnaTestV2.json through the URL parser");
    direct.report("IdnaTestV2.json through domain_to_ascii");
    EXPECT_EQ(cases, 2622);
    EXPECT_EQ(through_url.passed, cases - 1);
    EXPECT_TRUE(direct.failures.empty());
}

// Addresses the program's own callers meet: shop links, audit targets, owner input.
TEST(Url, ParsesTheAddressesCallersMeet) {
    struct Case {
        std::string input, base, href, hostname, origin;
    };
    const Case cases[] = {
        {"https://user:pa ss@example.com/a", "", "https://user:pa%20ss@example.com/a",
         "example.com", "https://example.com"},
        {"https:\\\\example.com\\a\\b?q=\\", "", "https://example.com/a/b?q=\\", "example.com",
         "https://example.com"},
        // A look-alike: the registrable domain is evil.test, whatever the start says.
        {"https://example.com.evil.test/login", "", "https://example.com.evil.test/login",
         "example.com.evil.test", "https://example.com.evil.test"},
        {"https://user@example.com@evil.test/", "", "https://user%40example.com@evil.test/",
         "evil.test", "https://evil.test"},
        {"http://münchen.de/straße", "", "http://xn--mnchen-3ya.de/stra%C3%9Fe",
         "xn--mnchen-3ya.de", "http://xn--mnchen-3ya.de"},
        {"http://MÜNCHEN.DE./", "", "http://xn--mnchen-3ya.de./", "xn--mnchen-3ya.de.",
         "http://xn--mnchen-3ya.de."},
        {"http://0x7f.1/", "", "http://127.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
        {"http://2130706433:8080", "", "http://127.0.0.1:8080/", "127.0.0.1",
         "http://127.0.0.1:8080"},
        {"http://[::ffff:192.168.0.1]/", "", "http://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]",
         "http://[::ffff:c0a8:1]"},
        {"HTTPS://Example.COM:443/", "", "https://example.com/", "example.com",
         "https://example.com"},
        {"../product-2?ref=3#top", "https://www.example-shop.nl/category-1/product-1",
         "https://www.example-shop.nl/product-2?ref=3#top", "www.example-shop.nl",
         "https://www.example-shop.nl"},
        {"//cdn.example.net/img.png", "https://www.example-shop.nl/a/b",
         "https://cdn.example.net/img.png", "cdn.example.net", "https://cdn.example.net"},
        {"/%2e%2E/./x/%2e/../y", "https://example.com/a/b", "https://example.com/y", "example.com",
         "https://example.com"},
        {"  https://example.com/a b\t\n  ", "", "https://example.com/a%20b", "example.com",
         "https://example.com"},
        {"file:///C:/Users/../x.txt", "", "file:///C:/x.txt", "", "null"},
        {"mailto:Info@Example.com", "", "mailto:Info@Example.com", "", "null"},
    };
    for (const auto& c : cases) {
        const auto url = c.base.empty() ? parse_url(c.input) : parse_url(c.input, c.base);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
        EXPECT_EQ(url->hostname(), c.hostname) << c.input;
        EXPECT_EQ(url->origin(), c.origin) << c.input;
    }
}

TEST(Url, RejectsAddressesThatAreNotUrls) {
    const char* cases[] = {
        "example.com/page",      // no scheme and no base
        "https://",              // a special URL needs a host
        "https://exa mple.com/", // a space in a host
        "https://example.com:65536/",
        "https://example.com:8o/",
        "http://1.2.3.256/",
        "http://0x100000000/",
        "http://[1::2::3]/",
        "http://[::1/",
        "https://\xEF\xB7\x90zyx.com/", // a noncharacter in a host
        "https://xn--a.com/",           // invalid Punycode
        "http://%41%zz.com/",
    };
    for (const char* input : cases) EXPECT_FALSE(parse_url(input)) << input;
}

TEST(Url, ExposesTheStoredParts) {
    const auto url = parse_url("HTTP://u:p@[0:0::1]:8080/a/%7e/b?x=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->host_kind(), HostKind::Ipv6);
    EXPECT_EQ(url->hostname(), "[::1]");
    EXPECT_EQ(url->port_number(), std::optional<uint16_t>(8080));
    EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "%7e", "b"}));
    EXPECT_EQ(url->query(), std::optional<std::string>("x=1"));
    EXPECT_EQ(url->fragment(), std::optional<std::string>("f"));
    EXPECT_TRUE(url->has_credentials());
    EXPECT_FALSE(url->has_opaque_path());

    const auto plain = parse_url("https://example.com:443");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port_number(), std::nullopt); // the default port is not stored
    EXPECT_EQ(plain->query(), std::nullopt);
    EXPECT_EQ(plain->path_segments(), (std::vector<std::string>{""}));

    const struct {
        const char* input;
        HostKind kind;
    } kinds[] = {{"sc:opaque", HostKind::None},     {"file:///x", HostKind::Empty},
                 {"http://a.b/", HostKind::Domain}, {"http://1.2.3.4/", HostKind::Ipv4},
                 {"sc://Host/", HostKind::Opaque},  {"sc:///", HostKind::Empty}};
    for (const auto& k : kinds) {
        const auto u = parse_url(k.input);
        ASSERT_TRUE(u) << k.input;
        EXPECT_EQ(u->host_kind(), k.kind) << k.input;
    }
    EXPECT_TRUE(parse_url("data:text/plain,hi")->has_opaque_path());
}

TEST(Url, ReadsInvalidUtf8AsReplacementCharacters) {
    const struct {
        std::string input, href;
    } cases[] = {
        {"https://example.com/\xFF", "https://example.com/%EF%BF%BD"},
        {"https://example.com/?\xC3", "https://example.com/?%EF%BF%BD"},
        // A UTF-16 lone surrogate carried as bytes is one code point, so one U+FFFD.
        {"https://example.com/#\xED\xA0\x80z", "https://example.com/#%EF%BF%BDz"},
        {"sc:\xE2\x82", "sc:%EF%BF%BD"},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        ASSERT_TRUE(url) << c.href;
        EXPECT_EQ(url->href(), c.href);
    }
    EXPECT_FALSE(parse_url("https://ex\xFF"
                           "ample.com/")); // U+FFFD is not allowed in a host
}

TEST(Url, ParseAgainstTextBaseFailsWhenTheBaseDoesNot) {
    EXPECT_EQ(parse_url("b", "https://x.test/a/")->href(), "https://x.test/a/b");
    EXPECT_FALSE(parse_url("b", "not a url"));
    EXPECT_FALSE(parse_url("b", "mailto:x")); // an opaque path cannot be a base
}

TEST(Url, DomainToAsciiMapsAndRejects) {
    const struct {
        std::string input;
        std::optional<std::string> output;
    } cases[] = {
        {"münchen.de", "xn--mnchen-3ya.de"},
        {"EXAMPLE.com", "example.com"},
        {"faß.de", "xn--fa-hia.de"},   // non-transitional: ß stays
        {"\xEF\xBC\xA1.com", "a.com"}, // a full-width A
        {"a\xE3\x80\x82"
         "b",
         "a.b"},                                  // the ideographic full stop is a dot
        {"-leading.example", "-leading.example"}, // hyphen rules are off
        {"xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
        {"XN--MNCHEN-3YA.DE", "xn--mnchen-3ya.de"},
        {"FA\xE1\xBA\x9E.de", "xn--fa-hia.de"}, // capital sharp s is ß since Unicode 15.1
        {"\xE1\x82\xA0.ge", "xn--rkj.ge"},      // so is a Georgian capital its small letter
        {"a\xEF\xBE\xA0"
         "b.com",
         "ab.com"},                     // and a Hangul filler is ignored
        {"xn--xn---epa", std::nullopt}, // a Punycode label must not decode to "xn--..."
        {"xn--a.de", std::nullopt},     // not valid Punycode
        {"a%b.com", std::nullopt},      // '%' is forbidden in a domain
        {"a b.com", std::nullopt},
        {"\xE2\x80\x8D"
         "a.com",
         std::nullopt}, // a joiner out of context
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(domain_to_ascii(c.input), c.output) << c.input;
}

TEST(Url, FormUrlencodedParsesAndSerialisesAsBrowsersDo) {
    const struct {
        std::string input;
        FormPairs pairs;
        std::string serialised;
    } cases[] = {
        {"a=b&c=d", {{"a", "b"}, {"c", "d"}}, "a=b&c=d"},
        {"a+b=c+d%2B", {{"a b", "c d+"}}, "a+b=c+d%2B"},
        {"&&a&=x&b==", {{"a", ""}, {"", "x"}, {"b", "="}}, "a=&=x&b=%3D"},
        {"q=%E2%82%AC%zz%", {{"q", "\xE2\x82\xAC%zz%"}}, "q=%E2%82%AC%25zz%25"},
        {"bad=%FF", {{"bad", "\xEF\xBF\xBD"}}, "bad=%EF%BF%BD"},
        {"k=!'()*-._~", {{"k", "!'()*-._~"}}, "k=%21%27%28%29*-._%7E"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
        EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.serialised) << c.input;
    }
}

TEST(Url, PercentDecodeLeavesBrokenEscapesAlone) {
    EXPECT_EQ(percent_decode("%41%2f%zz%4"), "A/%zz%4");
    EXPECT_EQ(percent_decode("%"), "%");
    EXPECT_EQ(percent_decode("%C3%BC"), "\xC3\xBC");
}

TEST(Url, SettersKeepTheUrlConsistent) {
    auto url = parse_url("https://example.com/a?x#y");
    ASSERT_TRUE(url);
    url->set_hostname("münchen.de");
    url->set_port("8443");
    url->set_pathname("/b c");
    url->set_search("q=1 2");
    url->set_hash("");
    url->set_username("me");
    EXPECT_EQ(url->href(), "https://me@xn--mnchen-3ya.de:8443/b%20c?q=1%202");
    url->set_port("443");
    EXPECT_EQ(url->href(), "https://me@xn--mnchen-3ya.de/b%20c?q=1%202");
    url->set_protocol("ftp");
    EXPECT_EQ(url->href(), "ftp://me@xn--mnchen-3ya.de/b%20c?q=1%202");
    url->set_protocol("mailto"); // a special URL cannot become a non-special one
    EXPECT_EQ(url->scheme(), "ftp");
    EXPECT_FALSE(url->set_href("not a url"));
    EXPECT_EQ(url->scheme(), "ftp");
    EXPECT_TRUE(url->set_href("http://x.test"));
    EXPECT_EQ(url->href(), "http://x.test/");
}

} // namespace
} // namespace qv
