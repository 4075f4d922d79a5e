/*
 * Turns topic and cluster requests into SQL and hands rows back as JSON. The two lists read
 * through db.read(); the single-row reads and the writes take db.lock(). A write keeps its lock in
 * an inner block, so the lock is gone before emit_data_changed runs the shell's code. Briefs and
 * articles are tied to a topic or cluster by id columns alone, which is why the counts are
 * subqueries and why save_topic updates those tables itself.
 */
#include "planning/topics.h"

#include <string>

#include "store/store.h"

namespace qv {

// Whether an id can be read from the JSON decides between insert and update. Both statements write
// every column they list, so a caller updating a topic has to send all of it: a field left out is
// not kept but overwritten with its empty, null or default value.
Result<int64_t> save_topic(App& app, Db& db, const Json& topic) {
    const std::optional<int64_t> id = json_int64(json_member(topic, "id"));
    const std::optional<int64_t> site_id = json_int64(json_member(topic, "site_id"));
    const std::optional<int64_t> cluster_min = json_int64(json_member(topic, "cluster_min"));
    const std::optional<int64_t> cluster_max = json_int64(json_member(topic, "cluster_max"));
    const std::optional<int64_t> category_id = json_int64(json_member(topic, "category_id"));
    const std::optional<std::string> name = json_optional_str(topic, "name");
    const std::string description = json_str_member(topic, "description");
    const std::string instructions = json_str_member(topic, "writing_instructions");
    // The default also applies to an update: a topic saved without an intent becomes "traffic",
    // whatever was stored before.
    const std::string intent = json_optional_str(topic, "strategic_intent").value_or("traffic");
    // Whatever the lists hold is kept as its JSON text; an absent list is the text null.
    const std::string keywords = json_dump(json_member(topic, "keywords"));
    const std::string cluster_ideas = json_dump(json_member(topic, "cluster_ideas"));

    // Declared outside the block so that the id outlives the lock and can be returned after the
    // event.
    int64_t saved = 0;
    {
        auto held = db.lock();
        if (!id) {
            // The database would refuse such a row too, in its own words ("FOREIGN KEY
            // constraint failed").
            if (!name) return Error("Give the topic a name.", ErrorKind::Invalid);
            // A missing site_id is bound as NULL, and id=NULL is true for no row, so the count is
            // 0 and the answer is "Site not found", just as for an unknown site.
            QV_ASSIGN_OR_RETURN(
                auto site_count,
                query_int(held, "SELECT COUNT(*) FROM sites WHERE id=?1", {SqlValue(site_id)}));
            if (site_count.value_or(0) == 0) return Error("Site not found", ErrorKind::NotFound);
            QV_TRY(execute(held,
                           "INSERT INTO topics (site_id, name, description, writing_instructions, "
                           "keywords, cluster_ideas, cluster_min, cluster_max, strategic_intent, "
                           "category_id) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
                           {site_id, name, description, instructions, keywords, cluster_ideas,
                            cluster_min, cluster_max, intent, category_id}));
            // SQLite keeps this value per connection and each insert replaces it, so it has to be
            // read under the same lock as the insert above.
            QV_ASSIGN_OR_RETURN(auto new_id, query_int(held, "SELECT last_insert_rowid()"));
            saved = new_id.value_or(0);
        } else {
            // The site_id read above plays no part in this branch; only the insert uses it.
            QV_TRY(execute(held,
                           "UPDATE topics SET name=?1, description=?2, writing_instructions=?3, "
                           "keywords=?4, cluster_ideas=?5, cluster_min=?6, cluster_max=?7, "
                           "strategic_intent=?8, category_id=?9 WHERE id=?10",
                           {name, description, instructions, keywords, cluster_ideas, cluster_min,
                            cluster_max, intent, category_id, *id}));
            // Without a category this writes a JSON null into the briefs and clears the
            // articles' category.
            QV_TRY(execute(held,
                           "UPDATE briefs SET brief_content=json_set(brief_content,"
                           "'$.blog_category_id',?1) WHERE topic_id=?2",
                           {category_id, *id}));
            // Articles are reached through their briefs, so an article whose brief belongs to
            // another topic, or that has no brief, keeps its category.
            QV_TRY(execute(held,
                           "UPDATE articles SET category_id=?1 WHERE brief_id IN (SELECT id FROM "
                           "briefs WHERE topic_id=?2)",
                           {category_id, *id}));
            saved = *id;
        }
    }
    emit_data_changed(app);
    return saved;
}

// The row is moved out of the result, and the check for an empty result must come first because
// front() needs an element.
Result<Json> get_topic(Db& db, int64_t id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held, "SELECT * FROM topics WHERE id=?1", {id}));
    if (rows.empty()) return Error("Topic not found");
    return std::move(rows.front());
}

// One statement serves both cases: with no site, ?1 is NULL and the first half of the condition
// holds for every row; with site 7 only rows of site 7 pass. The counts are subqueries, so a topic
// with 5 briefs still gives one row. The join on sites leaves out a topic whose site row is gone,
// while a missing category only makes category_name null.
Result<std::vector<Json>> list_topics(Db& db, std::optional<SiteId> site_id) {
    auto held = db.read();
    return query_json_rows(
        held,
        "SELECT t.*, s.name AS site_name, (SELECT COUNT(*) FROM briefs b WHERE "
        "b.topic_id=t.id) AS brief_count, (SELECT COUNT(*) FROM briefs b WHERE b.topic_id=t.id "
        "AND b.status='published') AS published_count, (SELECT name FROM categories WHERE "
        "id=t.category_id) AS category_name FROM topics t JOIN sites s ON s.id=t.site_id WHERE "
        "(?1 IS NULL OR t.site_id=?1) ORDER BY t.id DESC",
        {site_id});
}

// Deleting an id that no topic has is a success too and still emits the event; a failing statement
// returns before it.
Result<void> delete_topic(App& app, Db& db, int64_t id) {
    {
        auto held = db.lock();
        QV_TRY(execute(held, "DELETE FROM topics WHERE id=?1", {id}));
    }
    emit_data_changed(app);
    return Ok();
}

// The two counts come from different tables: brief_count from briefs, published_count from the
// articles' own cluster_id. Neither is bound by the other, so do not derive one from the other.
Result<std::vector<Json>> list_clusters(Db& db, std::optional<SiteId> site_id) {
    auto held = db.read();
    return query_json_rows(
        held,
        "SELECT cl.*, s.name AS site_name, (SELECT COUNT(*) FROM briefs b WHERE "
        "b.cluster_id=cl.id) AS brief_count, (SELECT COUNT(*) FROM articles a WHERE "
        "a.cluster_id=cl.id AND a.status IN ('published','scheduled')) AS published_count FROM "
        "clusters cl JOIN sites s ON s.id=cl.site_id WHERE (?1 IS NULL OR cl.site_id=?1) ORDER "
        "BY cl.id DESC",
        {site_id});
}

// Both queries run under one lock, so no write that takes the lock can come between the cluster
// row and its briefs.
Result<Json> get_cluster(Db& db, int64_t id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto clusters,
                        query_json_rows(held, "SELECT * FROM clusters WHERE id=?1", {id}));
    if (clusters.empty()) return Error("Cluster not found");
    // The CASE gives a pillar 0 and any other type 1, so a pillar with id 9 comes before a cluster
    // article with id 4.
    QV_ASSIGN_OR_RETURN(auto briefs,
                        query_json_rows(held,
                                        "SELECT id, title, focus_keyword, article_type, "
                                        "content_intent, status, scheduled_at, article_id, "
                                        "template_id, brief_content FROM briefs WHERE "
                                        "cluster_id=?1 ORDER BY CASE article_type WHEN 'pillar' "
                                        "THEN 0 ELSE 1 END, id",
                                        {id}));
    // Starting from an explicit array makes a cluster without briefs answer [] and not null.
    Json list = Json::array();
    for (Json& brief : briefs) list.push_back(std::move(brief));
    return Json{{"cluster", std::move(clusters.front())}, {"briefs", std::move(list)}};
}

} // namespace qv
