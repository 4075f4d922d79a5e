#include "store/brief_row.h"

#include "store/row_columns.h"
#include "store/store.h"

namespace qv {

using namespace row_columns;

Json Brief::content() const {
    auto parsed = parse_json(brief_content);
    if (!parsed.ok()) return nullptr;
    return std::move(parsed).value();
}

Brief Brief::from_row(const Json& row) {
    Brief brief;
    brief.id = BriefId(int_or(row, "id", 0));
    brief.site_id = SiteId(int_or(row, "site_id", 0));
    brief.title = text(row, "title");
    brief.focus_keyword = text(row, "focus_keyword");
    brief.secondary_keywords = text_or(row, "secondary_keywords", "[]");
    brief.article_type = text_or(row, "article_type", "informational");
    brief.content_intent = text_or(row, "content_intent", "informational");
    brief.notes = text(row, "notes");
    brief.brief_content = text_or(row, "brief_content", "{}");
    brief.stored_status = text(row, "status");
    brief.status = brief_status_from_text(brief.stored_status);
    brief.error = optional_text(row, "error");
    brief.scheduled_at = optional_text(row, "scheduled_at");
    if (auto id = optional_int(row, "article_id")) brief.article_id = ArticleId(*id);
    brief.topic_id = optional_int(row, "topic_id");
    brief.cluster_id = optional_int(row, "cluster_id");
    brief.template_id = optional_int(row, "template_id");
    brief.experience_used = optional_text(row, "experience_used");
    brief.retry_count = int_or(row, "retry_count", 0);
    brief.max_retries = int_or(row, "max_retries", 3);
    brief.started_at = optional_text(row, "started_at");
    brief.approved_at = optional_text(row, "approved_at");
    brief.published_at = optional_text(row, "published_at");
    brief.created_at = text(row, "created_at");
    return brief;
}

Result<std::optional<Brief>> find_brief(Db::Locked& db, BriefId brief_id) {
    return find_one<Brief>(db, "SELECT * FROM briefs WHERE id=?1", brief_id.value);
}

Result<Brief> load_brief(Db::Locked& db, BriefId brief_id) {
    return required(find_brief(db, brief_id), "Brief not found");
}

} // namespace qv
