#pragma once
// The blog plugin's REST routes on a WordPress site, which a site's article address holds: under
// pretty permalinks, and through index.php for a WordPress with Plain permalinks, which shows its
// home page for every /wp-json/ address.

#include <string_view>

namespace qv {

inline constexpr std::string_view k_plugin_routes = "/wp-json/quorvane/v1";
inline constexpr std::string_view k_plugin_plain_routes = "/index.php?rest_route=/quorvane/v1";
// The query of the Plain form, which an address may also hold without "index.php" before it.
inline constexpr std::string_view k_plugin_plain_query =
    k_plugin_plain_routes.substr(std::string_view("/index.php").size());

} // namespace qv
