#pragma once
// The topic form's "Autofill": from a topic name as typed, the model proposes the rest of the
// topic (description, seed keywords, cluster ideas, cluster size). Nothing is stored; the owner
// reviews the proposal and saves the topic as usual.

#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// The model's JSON object as it answered, every member kept. Fails with the site query's error,
// "Site not found", the provider's key-missing text or the model call's error. Holds the lock
// only to read the site and the provider; blocks for the model call.
Result<Json> autofill_topic(Db& db, SiteId site_id, std::string_view name);

} // namespace qv
