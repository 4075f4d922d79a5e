#pragma once
// Topics (one subject the owner wants covered on one site) and the clusters planned from them:
// the operations behind the topic and cluster commands. Each takes the lock itself and holds it
// for all its statements; those that change data emit "data-changed" after releasing it.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Inserts a topic (no `id`) or updates one (the site never changes); an update also carries the
// topic's category down to its briefs (`blog_category_id`) and their articles. The id saved,
// also for an update of an id that no topic has. A failing statement answers the database's
// text; the statements before it stay done and no event is emitted.
Result<int64_t> save_topic(App& app, Db& db, const Json& topic);

// The topics row, or "Topic not found".
Result<Json> get_topic(Db& db, int64_t id);

// Newest first, with `site_name`, `brief_count`, `published_count` (published briefs) and
// `category_name`; all sites when none is given.
Result<std::vector<Json>> list_topics(Db& db, std::optional<SiteId> site_id);

// Deletes the topic row only: its clusters lose their topic, its briefs keep the dangling id.
Result<void> delete_topic(App& app, Db& db, int64_t id);

// Newest first, with `site_name`, `brief_count` and `published_count` (articles published or
// scheduled).
Result<std::vector<Json>> list_clusters(Db& db, std::optional<SiteId> site_id);

// {"cluster": the row, "briefs": its briefs, the pillar first, then by id}, or
// "Cluster not found".
Result<Json> get_cluster(Db& db, int64_t id);

} // namespace qv
