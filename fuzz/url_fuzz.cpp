// libFuzzer target for the URL parser. Any input must parse or fail without a crash or a
// sanitizer report, a parsed URL must read back from its href as the same URL, and so must one
// changed through the setters. A broken property stops the run with a trap, so libFuzzer keeps
// the input that showed it.

#include "platform/url.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void require(bool property) {
    if (!property) __builtin_trap();
}

// Every getter runs (origin() parses again for blob URLs) and the href reparses to itself.
void check_round_trip(const qv::Url& url) {
    const std::string href = url.href();
    std::string parts = url.protocol() + url.username() + url.password() + url.host() +
                        url.hostname() + url.port() + url.pathname() + url.search() + url.hash() +
                        url.origin();
    require(!parts.empty()); // the protocol always has at least "x:"
    const auto again = qv::parse_url(href);
    require(again.has_value());
    require(again->href() == href);
    require(*again == url);
}

const qv::Url* base(int which) {
    static const std::optional<qv::Url> bases[] = {
        qv::parse_url("https://user:pass@example.com:8080/dir/file?q#f"),
        qv::parse_url("file:///C:/dir/file"),
        qv::parse_url("file://host/share/file"),
        qv::parse_url("sc://host/dir/file"),
        qv::parse_url("sc:/dir/file"),
        qv::parse_url("sc:opaque?q"),
    };
    return &*bases[which];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto url = qv::parse_url(input);
    if (url) {
        check_round_trip(*url);
        // The input against itself as the base.
        if (const auto self = qv::parse_url(input, &*url)) check_round_trip(*self);
    }
    for (int which = 0; which < 6; ++which) {
        if (const auto relative = qv::parse_url(input, base(which))) check_round_trip(*relative);
    }

    // The input as the new value of each attribute of one of the bases (chosen by the input's
    // length, so that a given input always takes the same path).
    for (int setter = 0; setter < 10; ++setter) {
        qv::Url changed = *base(static_cast<int>(size % 6));
        switch (setter) {
        case 0:
            (void)changed.set_href(input);
            break;
        case 1:
            changed.set_protocol(input);
            break;
        case 2:
            changed.set_username(input);
            break;
        case 3:
            changed.set_password(input);
            break;
        case 4:
            changed.set_host(input);
            break;
        case 5:
            changed.set_hostname(input);
            break;
        case 6:
            changed.set_port(input);
            break;
        case 7:
            changed.set_pathname(input);
            break;
        case 8:
            changed.set_search(input);
            break;
        case 9:
            changed.set_hash(input);
            break;
        }
        check_round_trip(changed);
    }

    (void)qv::domain_to_ascii(input);
    const std::string form = qv::serialize_form_urlencoded(qv::parse_form_urlencoded(input));
    require(qv::serialize_form_urlencoded(qv::parse_form_urlencoded(form)) == form);
    return 0;
}
