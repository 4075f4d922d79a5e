#pragma once
// Briefs from a model's cluster suggestions: one suggested article (title, keywords, intent,
// outline, ...) becomes one pending brief of the topic's site, unless it repeats what the site
// already has.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "planning/topic_context.h"
#include "platform/json.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Whether a suggestion whose focus keyword the site's registry already holds is refused.
enum class FocusRegistryCheck { Off, On };

// Cleans the suggestion's title and keywords of stale years, compares it with the site's
// existing articles and planned briefs (unless the site's overlap mode is "off"), inserts the
// pending brief with its brief_content and registers its keywords. A pillar is always kept; any
// other article is dropped on a duplicate, or on any match in the mode "strict", and kept with
// `overlaps_with` on a close match in the mode "normal"; each overlap decision is logged. None
// when the suggestion yields no brief (empty title or keyword, overlap drop, registered focus
// keyword, failed insert). The caller holds the lock.
std::optional<BriefId> create_brief_from_suggestion(Db::Locked& db, const TopicContext& context,
                                                    std::optional<int64_t> cluster_id,
                                                    const Json& suggestion,
                                                    std::string_view article_type,
                                                    FocusRegistryCheck check);

// create_brief_from_suggestion for each article as a "cluster" article with the registry check
// on; the ids of the briefs made, in article order. The caller holds the lock.
std::vector<BriefId> fill_cluster_briefs(Db::Locked& db, const TopicContext& context,
                                         int64_t cluster_id, const std::vector<Json>& articles);

} // namespace qv
