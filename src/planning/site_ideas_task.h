#pragma once
// Topic ideas for a site: the site's categories, what they already hold and the articles it
// still has to reach go to the model, and its ideas, each tied to a category, are stored under
// the site settings key `topic_suggestions` for the owner to review. The starter
// `site_ideas_task` is declared in topic_tasks.h.

#include "platform/app.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Runs one site-ideas job to its end: `topic_suggestions` becomes {"status": "ready",
// "generated_at", "suggestions"} or {"status": "failed", "error"}, then "data-changed" is emitted
// once. Takes the lock per unit of work and never across the model call; blocks for the call.
void generate_site_ideas(App& app, Db& db, SiteId site_id);

} // namespace qv
