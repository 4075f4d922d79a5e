// Turning what an owner typed into the host name that onboarding checks, and its www. twin.

#include "onboarding/domain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::testing {
namespace {

TEST(NormalizeDomain, KeepsOnlyTheBareLowerCaseHost) {
    struct Case {
        std::string input, host;
    };
    const std::vector<Case> cases = {
        {" HTTPS://Example.COM:8080/path?q=1#top ", "example.com"},
        {" HTTPS://user:pw@Example.COM:8080/p?q#f ", "example.com"},
        {"\t\u00a0https://user:pw@example.com/\u3000", "example.com"},
        {"example.com.", "example.com"},
        {".example.com", "example.com"},
        {"www.Example.com/", "www.example.com"},
        {"WWW.EXAMPLE.COM", "www.example.com"},
        {"localhost:1430", "localhost"},
        {"user@example.com", "example.com"},
        {"a@b@example.com:1/x", "example.com"},
        // Two separators: only what follows the second stays.
        {"http://https://example.org/x", "example.org"},
        {"example.com?q=1", "example.com"},
        {"example.com#frag", "example.com"},
        {"ÉCOLE.fr", "école.fr"},
        {"", ""},
        {"   ", ""},
        {"https://", ""},
        {"/", ""},
        {"...", ""},
        {"https://.../", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_domain(c.input), c.host) << c.input;
}

TEST(WwwAlternative, AddsOrDropsTheWwwPrefix) {
    struct Case {
        std::string host, twin;
    };
    const std::vector<Case> cases = {
        {"www.example.com", "example.com"},
        {"example.com", "www.example.com"},
        {"ab", "www.ab"},
        {"www.", ""},
        {"www", "www.www"},
        {"wwwexample.com", "www.wwwexample.com"},
        {"", "www."},
    };
    for (const Case& c : cases) EXPECT_EQ(www_alternative(c.host), c.twin) << c.host;
}

} // namespace
} // namespace qv::testing
