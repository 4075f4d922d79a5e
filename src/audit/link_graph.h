#pragma once
// The internal link graph of the crawled pages: how many other crawled pages link to each page,
// and how many clicks it lies from the home page. Only links between crawled pages count.

#include <string_view>
#include <vector>

#include "audit/audit_types.h"

namespace qv {

// Sets `inlinks` and `depth` (99 when unreached) of every page. Without a sitemap only the home
// page was read: every page then gets depth 1 and 1 inlink.
void measure_link_graph(std::vector<RoastPage>& pages, std::string_view scan_url,
                        bool sitemap_found);

} // namespace qv
