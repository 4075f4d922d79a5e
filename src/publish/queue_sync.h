#pragma once
// Keeping the local mirror of the hosted queue in step with the service, and the list the front
// end shows.

#include <cstdint>
#include <vector>

#include "exports/translations.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// Copies the service's state into `queue_items` and `queue_sites` and acts once on each change
// of status (delivered: article and brief published, translations started; returned or
// cancelled: back to not scheduled; failed: logged). The number of items whose status or last
// error changed; 0 without a configured queue. One sync runs at a time: a second caller waits.
Result<uint64_t> sync_queue(Db& db, ArticleTranslations& translations);

// Every item with its article and site, open ones first, then by due time.
Result<std::vector<Json>> queue_status(Db& db);
// The same as the JSON text the bridge sends, written without row objects.
Result<std::string> queue_status_text(Db& db);

} // namespace qv
