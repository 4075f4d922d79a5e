#pragma once
// Keyword research sessions: creating one (which starts its run in the background), listing,
// opening with a filtered, sorted and paged keyword table, deleting, the services a research
// can use, and promoting one of its clusters to a topic. Each call takes the database lock
// itself for its SQL work and lets it go before it emits or spawns anything.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

struct NewResearch {
    SiteId site_id{0};
    std::vector<std::string> seeds;
    std::string language;
    std::string country;
    std::optional<int64_t> max_depth;         // 1-3, default 2
    std::optional<int64_t> max_keywords;      // 10-300, default 150
    std::optional<int64_t> max_serp_analysis; // 10-150, default 75
};

// Validates the request (nothing is stored when it is refused), stores the session as
// "pending", emits "data-changed" and spawns its run; the new id.
Result<int64_t> kr_create_session(App& app, std::shared_ptr<Db> db, NewResearch request);

// The sessions, newest first, with site name and keyword and cluster counts; `search` is a
// LIKE pattern on the seeds.
Result<std::vector<Json>> kr_list_sessions(Db& db, std::optional<SiteId> site_id,
                                           std::optional<std::string> search);

struct SessionView {
    std::optional<std::string> search; // literal text in the keyword
    std::optional<std::string> intent_type;
    std::optional<int64_t> cluster_id;
    std::optional<double> min_score;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    std::optional<int64_t> page;
};

inline constexpr int64_t k_keyword_page_size = 50;

// One session with a page of its keywords, its clusters, score distribution, stats and the
// site's categories, read under one hold of the lock.
Result<Json> kr_get_session(Db& db, int64_t id, const SessionView& view);

// Deletes the session with its keywords and clusters in one transaction; refused while its run
// is going on in this process. Topics made from its clusters stay.
Result<void> kr_delete_session(App& app, Db& db, int64_t id);

// {"serper": a search-results key for the site or globally, "llm": a usable text provider}.
Result<Json> kr_capabilities(Db& db, std::optional<SiteId> site_id);

struct Promotion {
    int64_t session_id = 0;
    int64_t cluster_id = 0;
    std::optional<int64_t> category_id;
    std::optional<int64_t> cluster_min;
    std::optional<int64_t> cluster_max;
};

// Makes a pending topic of the cluster (its keywords best opportunity first), marks the cluster
// and its keywords promoted in one transaction, and starts the topic's cluster plan in the
// background; the topic's id.
Result<int64_t> kr_promote_cluster(App& app, std::shared_ptr<Db> db, const Promotion& promotion);

} // namespace qv
