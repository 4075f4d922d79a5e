#pragma once
// The run of one keyword research session: discovery over the suggestion service (and the
// search-results service's related searches and questions when a key is set), the search-results
// pages of the shallowest keywords with the model's assessment of them, the scores of every
// keyword, and the model's clusters. The session's status follows the stages; every stage ends
// with a "data-changed". The database lock is held for single units of SQL work only, never
// across a request, a model call or a pause.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "keywords/keyword_rows.h"
#include "planning/keyword_clients.h"
#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

struct ResearchRunConfig {
    KeywordClient client; // both keyword services, pausing on the db's clock
    std::chrono::milliseconds suggest_pause{150}; // after every suggestion request
    std::chrono::milliseconds serp_pause{100};    // after every search-results page request
};

// The run's configuration on the configured service bases, pausing on `clock`.
ResearchRunConfig research_run_config(Clock& clock);

// Runs the session to "completed"; an error ends it (the caller marks it failed).
Result<void> run_keyword_research(Db& db, const ResearchRunConfig& config,
                                  const std::function<void()>& notify_progress, int64_t session_id);

// The background task of a new session: the run, the failure row when it fails, and a last
// "data-changed". The session counts as running in this process until the task ends or is
// dropped.
void spawn_keyword_research(App& app, std::shared_ptr<Db> db, int64_t session_id);

// The status of a session, with started_at for "discovering". Locks by itself; failures are
// dropped.
void set_kr_session_status(Db& db, int64_t session_id, std::string_view status);

// Whether a run of this session is going on (or waiting to start) in this process.
bool research_is_running(int64_t session_id);

// One discovered keyword.
struct DiscoveredKeyword {
    std::string keyword;
    std::string source; // seed, autosuggest, serper_related, serper_paa
    uint32_t depth = 0;
};

// The breadth-first walk over the suggestions of the seeds.
std::vector<DiscoveredKeyword> discover_keywords(const ResearchRunConfig& config,
                                                 std::span<const std::string> seeds,
                                                 const std::string& language, int64_t max_depth,
                                                 int64_t max_keywords);

// Gives every keyword of the session its proxy and opportunity scores and the status "scored",
// in one transaction under the caller's lock.
void score_kr_keywords(Db::Locked& db, int64_t session_id);

// The session's scored keywords, best opportunity first, as the clustering prompt lists them.
Result<std::vector<Json>> scored_keyword_rows(Db::Locked& db, int64_t session_id);

// Stores the clusters of the model's answer for the session (`rows`: scored_keyword_rows) and
// sets clusters_created; the number stored. Under the caller's lock.
Result<int64_t> store_clusters(Db::Locked& db, int64_t session_id, int64_t site_id,
                               std::span<const Json> rows, const Json& answer);

} // namespace qv
