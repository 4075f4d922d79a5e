#pragma once
// Reading the address a site owner typed: the bare host name in it and its "www." twin.

#include <string>
#include <string_view>

namespace qv {

// The bare, lower-case host name in `input`: blanks at both ends, a scheme, user information,
// a port, a path, a query and a fragment all go, and so do dots at both ends ("" when nothing
// is left). " HTTPS://user:pw@Example.COM:8080/p?q#f " gives "example.com".
std::string normalize_domain(std::string_view input);

// The twin of a host: "www.example.com" gives "example.com", "example.com" gives
// "www.example.com". Callers pass lower-case hosts.
std::string www_alternative(std::string_view host);

} // namespace qv
