#pragma once
// The two helpers through which the planning tasks create clusters and move a topic's status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "planning/topic_context.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// Inserts a cluster of the context's site and topic with the topic's description; its slug is
// the name's slug, or the first of "{slug}-1", "{slug}-2", ... that the site has no cluster with.
// The new cluster's id, or the database's error. The caller holds the lock, so no other writer
// comes between the search and the insert.
Result<int64_t> create_cluster(Db::Locked& db, const TopicContext& context, std::string_view name);

// Sets a topic's status and error (none clears it). Takes the lock itself; a failed write is
// dropped and leaves the old status.
void set_topic_status(Db& db, int64_t topic_id, std::string_view status,
                      std::optional<std::string> error);

} // namespace qv
