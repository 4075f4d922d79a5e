#pragma once
// Article ideas for one topic: a pillar and the cluster articles around it, proposed by the
// model and stored in the topic's `content_suggestions` for the owner to review before the
// cluster is planned. The starter `topic_suggestions_task` is declared in topic_tasks.h.

#include <cstdint>

#include "platform/app.h"
#include "store/db.h"

namespace qv {

// Runs one suggestion job to its end: the topic becomes "suggestions_ready" with its new
// suggestions and no error, or goes back to "pending" with the error and its earlier
// suggestions; then "data-changed" is emitted once. Takes the lock per unit of work and never
// across the model call; blocks for the call.
void generate_topic_suggestions(App& app, Db& db, int64_t topic_id);

} // namespace qv
