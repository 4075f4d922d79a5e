#pragma once
// The records one audit run passes between its phases: the normalised options, one record per
// crawled page, the robots and sitemap facts, the fired checks, the groups of competing pages and
// the AI stages' budget and answers. They live in memory only; the scan row keeps the result JSON.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"

namespace qv {

// The owner's choices for one run, as `roast_start` normalised them.
struct RoastOptions {
    std::optional<int64_t> site_id;
    std::string url;                  // the normalised address, as stored in the scan row
    std::set<std::string> checks;     // technical onpage content speed cannibalization links
    std::vector<std::string> include; // only addresses containing one of these
    std::vector<std::string> exclude; // addresses containing one of these are skipped
    uint64_t max_pages = 400;         // 5 to 800
    double budget_usd = 1;            // 0.05 to 5
    std::string extra_prompt;         // at most 2000 characters
    std::string tone;                 // "savage", "friendly", anything else is neutral
    std::string lang;                 // language code of the AI texts
    std::string pagespeed_key;        // may be empty; never stored with the scan's options

    bool enabled(const std::string& category) const { return checks.count(category) > 0; }
};

// One crawled page: what the fetch saw, what the analysis read and where the link graph put it.
struct RoastPage {
    std::string url;       // the address the crawler asked for
    std::string final_url; // after redirects
    std::string cache_control;
    std::string x_robots_tag;
    std::string title;
    std::string meta_description;
    std::string canonical;
    std::string meta_robots; // " content" per robots/googlebot meta tag, lower-cased
    std::vector<std::string> h1;
    std::vector<std::string> h2;
    std::vector<std::string> internal_links; // compare forms, first appearance order
    uint64_t internal_links_dropped = 0;     // found on the page but not kept in the list
    std::vector<std::string> schema_types;
    std::string lang;
    std::string text_excerpt; // first 400 words of the visible text
    std::string fetch_error;
    uint64_t ttfb_ms = 0;
    uint64_t load_ms = 0;
    uint64_t html_bytes = 0; // whole body as received, before the cut for analysis
    uint64_t word_count = 0;
    uint64_t images = 0;
    uint64_t images_no_alt = 0;
    uint64_t external_links = 0;
    uint64_t hreflang_links = 0;
    uint64_t mixed_content = 0;
    uint64_t blocking_scripts = 0;
    uint64_t depth = 0; // 99: no chain of internal links from the home page reaches it
    uint64_t inlinks = 0;
    uint16_t status = 0; // 0: the fetch got no answer
    bool heading_skip = false;
    bool has_viewport = false;
    bool has_og = false;
    uint8_t redirects = 0;
};

inline constexpr uint64_t k_unreached_depth = 99;

// The internal links the page holds, kept in its list or not.
inline uint64_t internal_link_count(const RoastPage& page) {
    return page.internal_links.size() + page.internal_links_dropped;
}

// What robots.txt and the sitemaps told the discovery.
struct CrawlFacts {
    std::vector<std::string> sitemap_urls; // same-host pages, each once, in the order found
    bool robots_found = false;
    bool sitemap_found = false;
    bool robots_lists_sitemap = false;
    bool robots_disallows_all = false;
    uint64_t pages_in_sitemap = 0;
};

// One fired check; a check that finds nothing has no record.
struct AuditCheck {
    std::string kind;
    std::string category; // technical speed links onpage content
    uint8_t severity = 1; // 3 high, 2 medium, 1 low
    std::string label;
    std::string advice;
    std::vector<std::string> urls; // never empty
};

// One group of pages that compete for the same searches; pages are positions in the run's list.
struct CannibalisationGroup {
    std::vector<size_t> members;       // ascending, at least 2
    std::vector<std::string> evidence; // at most 8
    std::vector<Json> searches;        // at most 6
    bool by_meaning = false;
};

// The AI spending of one run; every AI stage tests its estimate against `cap` before a call.
struct RoastBudget {
    double cap = 0;
    double spent = 0;
    double reserve = 0; // kept back for the summary
};

// The quick review of one page.
struct RoastTriageEntry {
    std::vector<std::string> issues; // at most 3
    int64_t quality = 0;             // 0..100
    int64_t severity = 0;            // 0..3
};

using TriageMap = std::map<size_t, RoastTriageEntry>; // by page position
using ReviewMap = std::map<size_t, Json>;             // {"verdict", "fixes"} by page position

// One line of the report text: tag "h1", "h2", "p", "li" or "small".
struct ReportLine {
    std::string tag;
    std::string text;
};

} // namespace qv
