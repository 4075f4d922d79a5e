#pragma once
// Page discovery: robots.txt and the XML sitemaps of a site, and the choice of the pages an audit
// reads within the owner's filters and page limit.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audit/audit_types.h"
#include "audit/crawler.h"

namespace qv {

// "scheme://host[:port]" of the address; the address itself when it does not parse.
std::string site_base_address(std::string_view address);

// robots.txt, then at most 40 sitemap documents one after another. Never fails: a failed request
// only leaves facts false or lists shorter.
CrawlFacts discover_site_pages(const AuditClient& client, std::string_view scan_url,
                               std::string_view site_host);

// The robots.txt facts of one body (robots_found is left to the caller).
struct RobotsFacts {
    std::vector<std::string> sitemaps; // in file order, empty ones included
    bool lists_sitemap = false;
    bool disallows_all = false;
};
RobotsFacts read_robots_txt(std::string_view body);

std::vector<std::string> extract_sitemap_locs(std::string_view document);
// The trimmed addresses on `site_host` (a leading "www." aside), each page once.
std::vector<std::string> collect_new_urls(const std::vector<std::string>& addresses,
                                          std::string_view site_host);

std::vector<std::string> apply_url_filters(const std::vector<std::string>& addresses,
                                           const std::vector<std::string>& include,
                                           const std::vector<std::string>& exclude);
// (content addresses, all others), both in their order.
std::pair<std::vector<std::string>, std::vector<std::string>>
split_content_urls(const std::vector<std::string>& addresses);
// The scan's address first, then at most max_pages - 1 chosen pages.
std::vector<std::string> select_crawl_urls(const std::vector<std::string>& sitemap_urls,
                                           std::string_view scan_url, const RoastOptions& options);

} // namespace qv
