#pragma once
// Before an article is sent, publishing has the internal links pass work its links into shape;
// the pass lives above publishing and installs its implementation at start-up. Until then the
// article is sent with the links it was written with, and the pass answers why.

#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

class LinksPass {
public:
    virtual ~LinksPass() = default;
    // Works the article's internal links into shape; takes the lock itself. Without the pass
    // installed: an error, and the article is left as it is.
    virtual Result<void> internal_links_pass(Db& db, ArticleId article_id);
};

} // namespace qv
