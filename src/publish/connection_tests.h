#pragma once
// Whether a site's receiver answers and accepts the site's key, one test per receiver kind.

#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "publish/site_rules.h"
#include "store/site_row.h"

namespace qv {

// The test of the site's platform: the blog plugin's health route and a signed read that proves
// the key, an empty signed POST to the ingest route, or a draft test article to a custom
// endpoint.
Result<void> test_site_connection(const Site& site);

// Sends the draft test article to the custom endpoint; "HTTP {status} — {answer, 160 chars}".
Result<std::string> test_custom_endpoint(const Site& site);

} // namespace qv
