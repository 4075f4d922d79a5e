#pragma once
// Whether a site answers over HTTPS: the home page probe of the set-up wizard and the check of
// the address the owner typed, with its www. twin as the fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "onboarding/setup_client.h"
#include "platform/json.h"
#include "platform/result.h"

namespace qv {

struct HomePage {
    uint16_t status = 0;
    std::string final_host; // after redirects; "" when the final URL has no host
};

// GET https://{domain}/ up to the head of the final answer; the client's error when no answer
// came.
Result<HomePage> fetch_home_page(const SetupClient& client, std::string_view domain);

// The final status of a GET of `url`; none when no answer came (connection, TLS, time-out or
// address error).
std::optional<uint16_t> fetch_status(const SetupClient& client, const std::string& url);

// The check of the address field: {reachable, status, final_host, redirected} when the
// normalised domain answers with any status; else {reachable false, error} with, when the twin
// answers, its alternative, alternative_status and alternative_final_host. Fails with "Fill in
// the domain" when nothing is left of the input.
Result<Json> check_domain(std::string_view input);

} // namespace qv
