#pragma once
// What a site is built with and whether our receiver already answers on it, from the home page's
// markup, headers and cookies and from probes of the receivers' own routes.

#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace qv {

// The values of every header named exactly "set-cookie" (names are lower case), in order, each
// in lower case.
std::vector<std::string> collect_set_cookie_headers(const HttpHeaders& headers);

struct MarkupPlatform {
    std::string platform; // "wordpress", "laravel", "shopify", "unknown" or "unsupported:{name}"
    std::vector<std::string> evidence; // at most one sentence
};

// The platform that the page and the final answer's headers (lower-case names) show; the first
// rule that matches decides: Shopify, a hosted site builder, WordPress, Laravel.
MarkupPlatform detect_platform_from_html(std::string_view page, const HttpHeaders& headers);

// The answer of the wizard's detection: {platform, evidence, plugin_installed, suggested_url}.
// Fails with "Fill in the domain first" for an empty domain and with "Could not reach
// https://{domain} ({error})" when the home page gives no answer.
Result<Json> detect_platform(std::string_view input);

} // namespace qv
