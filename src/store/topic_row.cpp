/*
 * Turns a row of the topics table into a typed Topic and finds topics by id: load_topic goes
 * through find_topic, and both work under the lock the caller already holds.
 */
#include "store/topic_row.h"

#include "store/row_columns.h"
#include "store/store.h"

namespace qv {

using namespace row_columns;

Topic Topic::from_row(const Json& row) {
    Topic topic;
    topic.id = int_or(row, "id", 0);
    topic.site_id = SiteId(int_or(row, "site_id", 0));
    topic.name = json_str_member(row, "name");
    topic.description = json_str_member(row, "description");
    topic.writing_instructions = json_str_member(row, "writing_instructions");
    // The fallbacks are JSON of the shape each field promises, "[]" for the lists and "{}" for the
    // plan, so code that parses a fallback still gets the right kind of value.
    topic.keywords = text_or(row, "keywords", "[]");
    topic.cluster_ideas = text_or(row, "cluster_ideas", "[]");
    topic.content_suggestions = text_or(row, "content_suggestions", "[]");
    topic.cluster_plan = text_or(row, "cluster_plan", "{}");
    // No fallback number is given for the optional fields, so an absent bound is not confused with
    // a stored 0.
    topic.cluster_min = json_int64_member(row, "cluster_min");
    topic.cluster_max = json_int64_member(row, "cluster_max");
    topic.strategic_intent = text_or(row, "strategic_intent", "traffic");
    topic.category_id = json_int64_member(row, "category_id");
    topic.template_id = json_int64_member(row, "template_id");
    topic.status = json_str_member(row, "status");
    topic.expansion_count = int_or(row, "expansion_count", 0);
    topic.error = json_optional_str(row, "error");
    topic.created_at = json_str_member(row, "created_at");
    return topic;
}

Result<std::optional<Topic>> find_topic(Db::Locked& db, int64_t topic_id) {
    return find_one<Topic>(db, "SELECT * FROM topics WHERE id=?1", topic_id);
}

Result<Topic> load_topic(Db::Locked& db, int64_t topic_id) {
    return required(find_topic(db, topic_id), "Topic not found");
}

} // namespace qv
