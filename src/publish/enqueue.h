#pragma once
// Handing a future-dated article to the hosted delivery queue: the site is registered and
// linked when it has no usable link, the article goes over with its due time and full payload,
// and the local mirror records it.

#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "store/db.h"

namespace qv {

// `article` is the publish flow's row, `site` the site row. The picture warnings gathered on
// the way, or the first error met.
Result<std::vector<std::string>> enqueue_article(Db& db, const Json& article, const Json& site);

} // namespace qv
