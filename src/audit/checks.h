#pragma once
// The audit's catalogue of checks over the crawled pages, and their entries in the result.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audit/audit_types.h"

namespace qv {

// Fired checks in catalogue order. `home_compression`: 0 no Content-Encoding, 1 one, 2 no answer.
std::vector<AuditCheck> build_audit_checks(const std::vector<RoastPage>& pages,
                                           const CrawlFacts& facts, const std::string& site_url,
                                           uint8_t home_compression,
                                           const std::set<std::string>& enabled);

// The result's `issues` array: severity then count descending, stable.
Json build_roast_findings(const std::vector<AuditCheck>& checks, uint64_t pages_ok);

// The page questions of the checks: true when the page fails the check named beside it.
bool page_lacks_canonical(const RoastPage& page);        // canonical_missing
bool page_lacks_viewport(const RoastPage& page);         // no_viewport
bool page_lacks_lang(const RoastPage& page);             // no_lang
bool page_lacks_title(const RoastPage& page);            // title_missing
bool page_lacks_meta_description(const RoastPage& page); // meta_missing
bool page_lacks_h1(const RoastPage& page);               // h1_missing
bool page_lacks_open_graph(const RoastPage& page);       // og_missing
bool page_lacks_schema(const RoastPage& page);           // schema_missing: also over 300 words

// The pairs (a, b), a < b, of sets whose overlap is at least 70 percent of their union (Jaccard),
// in order of a, then b; at most `cap` of them. Each set is ascending without repeats, its
// numbers below the number of distinct values of all sets. Pairs are found through the sets'
// shared numbers, so sets with nothing in common are never compared.
std::vector<std::pair<size_t, size_t>>
similar_set_pairs(const std::vector<std::vector<uint32_t>>& sets, size_t cap);
// The same over sets that list only the numbers they share with another set: `sizes` holds each
// set's whole size, its numbers of its own included.
std::vector<std::pair<size_t, size_t>>
similar_set_pairs(const std::vector<std::vector<uint32_t>>& sets, const std::vector<size_t>& sizes,
                  size_t cap);

// Pages whose status is exactly 200, of any kind.
uint64_t count_pages_ok(const std::vector<RoastPage>& pages);

} // namespace qv
