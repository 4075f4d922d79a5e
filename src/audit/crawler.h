#pragma once
// The crawl phase of an audit run: discovery, the choice of pages, the two home probes and the
// page reads with their analysis.

#include <cstdint>
#include <vector>

#include "audit/audit_types.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// What the crawl phase of a run hands on.
struct CrawlOutcome {
    std::vector<RoastPage> pages; // in completion order
    CrawlFacts facts;
    uint8_t home_compression = 2;
};

// The crawl phase of a run: discovery, the choice of pages, the two home probes and the page
// reads with their analysis, reporting progress on the scan's row. The error ends the run.
Result<CrawlOutcome> crawl_site(Db& db, int64_t scan_id, const RoastOptions& options);

} // namespace qv
