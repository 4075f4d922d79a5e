#pragma once
// The owner's page of learned rules: one overview per scope (a site, or all sites) and the small
// commands on single rules and on automatic learning.

#include <cstdint>
#include <optional>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// The overview object of the scope (none: all sites), read under one hold of the lock.
Result<Json> learning_overview(Db& db, std::optional<int64_t> site_id);

Result<void> learning_delete(App& app, Db& db, int64_t id);
// Makes a candidate active and switches it on (the cap is not applied).
Result<void> learning_promote(App& app, Db& db, int64_t id);
// Switches a rule on or off and clears its note.
Result<void> learning_set_enabled(App& app, Db& db, int64_t id, bool enabled);
// Stores auto_learn "1" or "0"; tells no page.
Result<void> learning_set_auto(Db& db, bool enabled);

} // namespace qv
