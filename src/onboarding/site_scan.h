#pragma once
// What the owner's site says about itself: the visible text of the home page and of up to three
// about pages, as one bounded block for the set-up questionnaire's model prompt.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

// The pages read, in this order, after https://{domain}: the home page and three about pages.
inline constexpr std::string_view k_scan_paths[] = {"", "/about", "/over-ons", "/about-us"};

// Each page that answers 2xx with more than 80 bytes of visible text adds
// "\n--- {url} ---\n{first 3000 characters}"; reading stops once more than 5500 characters are
// collected, and the block is cut at 6000. Fails with "Fill in the domain first" for an empty
// domain and with "Could not read that website. ..." when no page gave text.
Result<std::string> site_scan_website(std::string_view input);

} // namespace qv
