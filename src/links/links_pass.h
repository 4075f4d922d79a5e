#pragma once
// The internal links pass: markers out of an article's FAQ, and markers to the published
// articles of its cluster until it links to up to three of them, placed by the targets' own
// keywords first and by one model call for the rest. The generation run calls it for the article
// it has just written, publishing before it sends one.

#include "platform/result.h"
#include "quality/report.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Runs the pass; when it added markers the article is scored again, the own-experience row
// measured by `experience` (none: no such row). Takes the lock per unit of work and never
// across the model call. The result is written only over the content it was computed from: an
// article changed meanwhile is left as it is, with a log line.
Result<void> internal_links_pass(Db& db, ArticleId article_id, ExperienceMeasure* experience);

} // namespace qv
