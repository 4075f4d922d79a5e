#pragma once
// Handing a future-dated article to the hosted delivery queue: the site is registered and
// linked when it has no usable link, the article goes over with its due time and full payload,
// and the local mirror records it.

#include <string>
#include <vector>

#include "platform/result.h"
#include "publish/product_data.h"
#include "store/db.h"
#include "store/site_row.h"

namespace qv {

// The answer of a receiver whose queue-link route is missing (an older plugin or package).
inline constexpr const char* k_receiver_without_queue =
    "The Quorvane plugin on this website does not support the hosted queue yet. Update the "
    "Quorvane plugin to 2.5 (Integrations → download the plugin zip), then try again.";

// `article` as the publish flow sends it, `site` its site. The picture warnings gathered on the
// way, or the first error met.
Result<std::vector<std::string>> enqueue_article(Db& db, const SentArticle& article,
                                                 const Site& site);

// Registers and links a framework site at the hosted queue when a queue is configured and the
// site has no usable link yet, as its first future-dated article would; nothing for other
// sites. The registration's or the link's error text.
Result<void> link_framework_site(Db& db, const Site& site);

} // namespace qv
