#pragma once
// Page discovery: robots.txt and the XML sitemaps of a site, and the choice of the pages an audit
// reads within the owner's filters and page limit.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audit/audit_fetch.h"
#include "audit/audit_types.h"

namespace qv {

// "scheme://host[:port]" of the address; the address itself when it does not parse.
std::string site_base_address(std::string_view address);

// robots.txt, then at most 40 sitemap documents one after another, each read as it arrives;
// at most k_sitemap_pages_kept pages are kept. Never fails: a failed request only leaves facts
// false or lists shorter.
CrawlFacts discover_site_pages(const AuditClient& client, std::string_view scan_url,
                               std::string_view site_host);

// The robots.txt facts of one body (robots_found is left to the caller).
struct RobotsFacts {
    std::vector<std::string> sitemaps; // in file order, empty ones included
    bool lists_sitemap = false;
    bool disallows_all = false;
};
RobotsFacts read_robots_txt(std::string_view body);

// Every sitemap stops adding pages once this many are kept; discovery then ends.
inline constexpr size_t k_sitemap_pages_kept = 100'000;

// Reads the <loc> values of a sitemap as its bytes arrive, piece by piece, without keeping the
// document, as extract_sitemap_locs reads a whole one: the document is made valid UTF-8, and a
// value is the run after "<loc>" (any letter case), white space and an optional CDATA opening,
// up to the next "<", "]" or white space (Unicode White_Space).
class SitemapLocReader {
public:
    explicit SitemapLocReader(std::function<void(std::string)> on_value)
        : on_value_(std::move(on_value)) {}
    void feed(std::string_view bytes);
    // The end of the document: a value that runs up to it is handed on.
    void finish();
    // Whether "<loc" appeared in exactly these letters anywhere in the document.
    bool saw_loc_tag() const { return saw_loc_tag_; }

private:
    void read_text(std::string_view text); // valid UTF-8, whole code points
    void step(std::string_view code_point);

    std::function<void(std::string)> on_value_;
    enum class State { search, blanks, cdata, blanks_after_cdata, value } state_ = State::search;
    size_t matched_ = 0; // bytes of "<loc>" or of the CDATA opening matched so far
    std::string value_;
    std::string held_; // the start of a UTF-8 sequence that the next piece completes
    std::string tail_; // the last bytes read, for a "<loc" split between pieces
    bool saw_loc_tag_ = false;
};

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
