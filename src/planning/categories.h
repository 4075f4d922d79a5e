#pragma once
// Categories: the sections of a site under which its articles are filed, one slug per site.
// Each operation takes the lock itself for its whole work; none emits "data-changed" (the
// category views load their list again after each call).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// Inserts ({site_id, name, description}) or, with an integer `id`, renames a category; the name
// is stored trimmed with its slug. "Name is required" for a blank name, "A category with that
// name exists" when the slug is taken on the site, the database's text for any other failure.
Result<int64_t> save_category(Db& db, const Json& category);

Result<void> delete_category(Db& db, int64_t id);

// By site name, then category name, with `site_name` and `topic_count`.
Result<std::vector<Json>> list_categories(Db& db, std::optional<SiteId> site_id);

// Rows {site_name (a site's name or domain, ASCII case ignored), name, description}. Every row
// is resolved before anything is written; a row naming no site ends the import with
// "Unknown site: {}" and writes nothing (an empty site name matches no site). The rows are then
// written in one transaction: a blank name or a slug already taken counts as skipped, any other
// failure rolls the whole import back and answers the database's text. Answers "{n} imported, {m}
// skipped".
Result<std::string> import_categories(Db& db, const std::vector<Json>& rows);

} // namespace qv
