#pragma once
// Article templates: how one type of article is built (structure instructions, target length,
// the content intents it is picked for, the facts the owner fills in per article), how a brief
// gets its template (its own, its topic's default, or the first match of its intent), and the
// prompt block that carries the template to the writer.
//
// The commands hold the lock from their first statement to their last and emit "data-changed"
// after releasing it, only when they changed something and succeeded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/brief_row.h"
#include "store/db.h"

struct sqlite3;

namespace qv {

// The templates of all sites and of the site (all of them without one), by name, each row with
// `site_name` and `uses` (briefs plus topics that name it).
Result<std::vector<Json>> list_templates(Db& db, std::optional<SiteId> site_id);

// Inserts the template object, or updates the row of its integer `id`; the id. Refuses a blank
// name with "Give the template a name".
Result<int64_t> save_template(App& app, Db& db, const Json& template_object);

// Sets (or with none clears) the template of briefs, of the open briefs of clusters, or of
// topics, whose open briefs then follow the topic; the number of briefs changed. Any other
// scope is "Unknown scope: {scope}".
Result<uint64_t> assign_template(App& app, Db& db, std::string_view scope,
                                 const std::vector<int64_t>& ids,
                                 std::optional<int64_t> template_id);

// Clears every reference to the template, then deletes it.
Result<void> delete_template(App& app, Db& db, int64_t id);

// Stores `data` as the brief's `template_data`, replacing any earlier value whole.
Result<void> set_template_data(App& app, Db& db, BriefId brief_id, const Json& data);

// {template, source} with source "brief", "topic" or "intent"; null when no template applies;
// "Brief not found" for an unknown id.
Result<Json> template_for_brief(Db& db, BriefId brief_id);

// Sets the briefs' `max_external_references` to the count (at most 10), or removes it with
// none; the number of briefs changed.
Result<uint64_t> set_brief_external_links(App& app, Db& db, const std::vector<BriefId>& brief_ids,
                                          std::optional<uint32_t> count);

// The template row for a brief (its template_id, topic_id, site_id and content_intent); none
// when no rule yields one. The caller holds the lock.
std::optional<Json> choose_template(Db::Locked& db, const Brief& brief);

// The writing-prompt block of a template with the brief's template data; `language` is the
// English name of the article language.
std::string template_data_block(const Json& template_row, const Json& data,
                                std::string_view language);

// Inserts the five built-in templates into an empty table; reports nothing. Runs while the
// database is opened, on the connection before it is shared.
void seed_builtin_templates(sqlite3* conn);

} // namespace qv
