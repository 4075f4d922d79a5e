#pragma once
// The audit's AI stages: budget and settings, the quick triage of the pages, the deep review of
// the weakest pages and the summary.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "audit/audit_types.h"
#include "store/db.h"

namespace qv {

// The AI side of one run, set up when the run reaches its AI phases.
struct AuditAi {
    std::optional<ProviderConfig> main;   // none: no AI for this run
    std::optional<ProviderConfig> triage; // the quick configuration, else the main one
    RoastBudget budget;
    std::vector<std::string>& notes; // the run's ai_notes
};

std::string audit_system_prompt(const RoastOptions& options);
std::string audit_answer_suffix(const RoastOptions& options);
std::string format_page_line(const RoastPage& page, size_t word_limit);
// "[i] " and the page line of each page of the batch, joined by `separator`.
std::string numbered_page_lines(const std::vector<RoastPage>& pages,
                                const std::vector<size_t>& batch, size_t word_limit,
                                std::string_view separator);
// The first `limit` words of the text (split at Unicode white space), joined by single blanks.
std::string leading_words(std::string_view text, size_t limit);

// Reads the provider settings (locks by itself) and fixes the budget; adds the "No AI key" note
// when there is no main configuration.
AuditAi run_ai_setup(Db& db, const RoastOptions& options, std::vector<std::string>& notes);

// Called after each group of up to four batches: (groups finished, batches in all).
using TriageProgress = std::function<void(size_t groups_done, size_t batches)>;
TriageMap run_ai_triage(AuditAi& ai, const std::vector<RoastPage>& pages,
                        const RoastOptions& options, const TriageProgress& progress);

uint64_t page_weakness_score(const RoastPage& page, const RoastTriageEntry* triage);
std::vector<size_t> order_pages_by_weakness(const std::vector<RoastPage>& pages,
                                            const TriageMap& triage, std::vector<size_t> positions);

// Called after each review batch: (batch number from 1, batches).
using ReviewProgress = std::function<void(size_t batch, size_t batches)>;
ReviewMap run_deep_review(AuditAi& ai, const std::vector<RoastPage>& pages, const TriageMap& triage,
                          const RoastOptions& options, const ReviewProgress& progress);

// The measured data the summary is written from (see write_audit_summary).
struct SummaryInput {
    const std::vector<RoastPage>& pages;
    const TriageMap& triage;
    const Json& issues;
    const Json& scores;
    int64_t overall = 0;
    const Json& speed;
    const Json& cannibalization;
    uint64_t pages_ok = 0;
    const ReviewMap* reviews = nullptr; // the deep review's answers; none: no page reviewed
    uint64_t pages_in_sitemap = 0;
};
// The model's answer as it came, or the error text of the call (the caller adds the note). Without
// a main configuration: the empty summary, and no call.
Result<Json> write_audit_summary(AuditAi& ai, const RoastOptions& options,
                                 const SummaryInput& input);

} // namespace qv
