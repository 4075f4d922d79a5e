#pragma once
// Articles: the written texts of briefs, and the commands of the articles view.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/store.h"

namespace qv {

// Every article's summary with its site and queue state, highest id first.
Result<std::vector<Json>> list_articles(Db& db);
// The same list as the JSON text of its array, written straight from the statements, so 20,000
// rows never become objects. With `pieces`, the text goes to it as it is written, and the rest
// is returned (query_json_rows_text). Takes the lock by itself, for 2,000 articles at a time.
Result<std::string> list_articles_text(Db& db, const TextPieces& pieces = {});

// The article row, or "Article not found".
Result<Json> get_article(Db& db, ArticleId article_id);

// The article's `content` text; the caller holds the lock. A missing article is an error, which
// callers that can go on without the text treat as empty.
Result<std::string> load_article_content(Db::Locked& db, ArticleId article_id);

// The article's quality rows by check type.
Result<std::vector<Json>> get_quality(Db& db, ArticleId article_id);

} // namespace qv
