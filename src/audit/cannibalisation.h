#pragma once
// Pages of one site that compete for the same searches: by wording, by meaning (embeddings) and
// by the site's Search Console queries, judged by the AI.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audit/audit_types.h"
#include "store/db.h"

namespace qv {

struct AuditAi;

// At most 30 groups. Reads the OpenAI key and the site's Search Console connection; never fails.
std::vector<CannibalisationGroup> find_competing_pages(const std::vector<RoastPage>& pages,
                                                       const RoastOptions& options, Db& db);
// One answer object or null per judged group (at most 15); never fails.
std::vector<Json> judge_competing_groups(const std::vector<CannibalisationGroup>& groups,
                                         const std::vector<RoastPage>& pages,
                                         const RoastOptions& options, AuditAi& ai);
// The result's `cannibalization` array.
Json build_cannibalisation_groups(const std::vector<CannibalisationGroup>& groups,
                                  const std::vector<RoastPage>& pages,
                                  const std::vector<Json>& judgements);
// Member count of the groups still judged competing.
uint64_t count_cannibalising(const std::vector<CannibalisationGroup>& groups,
                             const std::vector<Json>& judgements);
uint64_t count_groups_with_searches(const std::vector<CannibalisationGroup>& groups);

// Indexable content pages of at least 100 words with a title or a first heading.
std::vector<size_t> select_similarity_candidates(const std::vector<RoastPage>& pages);
// Title, headings and the first 120 words: what the meaning of a page is measured on.
std::string embedding_text(const RoastPage& page);
// Path without trailing "/" -> position, for the content pages (a later page wins).
std::map<std::string, size_t> collect_content_paths(const std::vector<RoastPage>& pages);

} // namespace qv
