#pragma once
// Adding briefs from "keyword | title" lines, checked against the site's other articles.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv {

// One pending brief per "keyword | title" line, unless overlap control refuses it; the number
// added, or "Not added: ..." when every line was refused. With `schedule` the site's undated
// briefs get their publication dates afterwards.
Result<uint64_t> add_briefs(App& app, Db& db, CoreServices& services, SiteId site_id,
                            const std::string& lines, const std::string& article_type,
                            const std::string& content_intent, bool schedule,
                            std::optional<int64_t> template_id);

} // namespace qv
