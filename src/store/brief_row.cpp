/*
 * Turns a row of the briefs table into a typed Brief and looks briefs up by id, with load_brief
 * built on find_brief. JSON columns stay text while a row is read; brief_content is parsed only
 * when content() is called, so malformed text there does not stop the row from loading.
 */
#include "store/brief_row.h"

#include "store/row_columns.h"
#include "store/store.h"

namespace qv {

using namespace row_columns;

Json Brief::content() const {
    auto parsed = parse_json(brief_content);
    // A stored text of `null` parses well and gives the same null, so callers cannot tell the two
    // apart.
    if (!parsed.ok()) return nullptr;
    return std::move(parsed).value();
}

Brief Brief::from_row(const Json& row) {
    Brief brief;
    brief.id = BriefId(int_or(row, "id", 0));
    brief.site_id = SiteId(int_or(row, "site_id", 0));
    brief.title = json_str_member(row, "title");
    brief.focus_keyword = json_str_member(row, "focus_keyword");
    brief.secondary_keywords = text_or(row, "secondary_keywords", "[]");
    brief.article_type = text_or(row, "article_type", "informational");
    brief.content_intent = text_or(row, "content_intent", "informational");
    brief.notes = json_str_member(row, "notes");
    brief.brief_content = text_or(row, "brief_content", "{}");
    brief.stored_status = json_str_member(row, "status");
    // Reads the field set just above, so the stored word must be assigned first.
    brief.status = brief_status_from_text(brief.stored_status);
    brief.error = json_optional_str(row, "error");
    brief.scheduled_at = json_optional_str(row, "scheduled_at");
    if (auto id = json_int64_member(row, "article_id")) brief.article_id = ArticleId(*id);
    brief.topic_id = json_int64_member(row, "topic_id");
    brief.cluster_id = json_int64_member(row, "cluster_id");
    brief.template_id = json_int64_member(row, "template_id");
    brief.experience_used = json_optional_str(row, "experience_used");
    brief.retry_count = int_or(row, "retry_count", 0);
    // The same 3 as the member's default in the struct; change both together.
    brief.max_retries = int_or(row, "max_retries", 3);
    brief.started_at = json_optional_str(row, "started_at");
    brief.approved_at = json_optional_str(row, "approved_at");
    brief.published_at = json_optional_str(row, "published_at");
    brief.created_at = json_str_member(row, "created_at");
    return brief;
}

Result<std::optional<Brief>> find_brief(Db::Locked& db, BriefId brief_id) {
    return find_one<Brief>(db, "SELECT * FROM briefs WHERE id=?1", brief_id.value);
}

Result<Brief> load_brief(Db::Locked& db, BriefId brief_id) {
    // Here a missing brief and a failing query are both errors; find_brief keeps them apart.
    return required(find_brief(db, brief_id), "Brief not found");
}

} // namespace qv
