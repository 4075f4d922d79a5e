#pragma once
// Whether a site's receiver answers and accepts the site's key, one test per receiver kind.

#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "store/site_row.h"

namespace qv {

// What the blog plugin's test answers when the site has the plugin but not switched on, and when
// the plugin refuses the site's key.
inline constexpr std::string_view k_plugin_not_active =
    "The Quorvane plugin is not active on this site. In WordPress, open Plugins and activate "
    "Quorvane, then check again.";
inline constexpr std::string_view k_plugin_secret_differs =
    "The secret code on the website differs from the one in Quorvane. Copy your secret code from "
    "Quorvane, paste it in WordPress under Quorvane \xE2\x86\x92 Settings \xE2\x86\x92 Webhook "
    "Secret, save, and check again.";

// The test of the site's platform: the blog plugin's health route and a signed read that proves
// the key, an empty signed POST to the ingest route, or a draft test article to a custom
// endpoint.
Result<void> test_site_connection(const Site& site);

// Sends the draft test article to the custom endpoint; "HTTP {status} — {answer, 160 chars}".
Result<std::string> test_custom_endpoint(const Site& site);

} // namespace qv
