#pragma once
// The internal link graph of the crawled pages: how many other crawled pages link to each page,
// and how many clicks it lies from the home page. Only links between crawled pages count.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audit/audit_types.h"

namespace qv {

// Sets `inlinks` and `depth` (99 when unreached) of every page. Without a sitemap only the home
// page was read: every page then gets depth 1 and 1 inlink.
void measure_link_graph(std::vector<RoastPage>& pages, std::string_view scan_url,
                        bool sitemap_found);

// Keeps in the page's `internal_links` every entry that is in `crawled` (compare forms of crawled
// addresses) and the first `others_kept` entries that are not, in their order; the others are
// dropped and counted in `internal_links_dropped`. The graph and the checks follow only links
// between crawled pages, so a page with a hundred thousand links keeps what they read.
void bound_page_links(RoastPage& page, const std::unordered_set<std::string>& crawled,
                      size_t others_kept);

} // namespace qv
