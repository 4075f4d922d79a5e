/*
 * Handles site ideas, topic planning jobs and keyword upkeep. A site's ideas live as one JSON
 * value in its settings, with a status and a suggestion list; committing an idea moves it from
 * there into a new topic row. Commands that start a task obtain it first, write the new state,
 * announce the change and start the task last. Topic jobs also take a claim on the topic before
 * they touch its status and move that claim into the task. The add functions at the end tie these
 * steps to command names and arguments.
 */
#include "commands/topic_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "planning/cluster_helpers.h"
#include "planning/idea_lists.h"
#include "planning/keyword_registry.h"
#include "planning/topic_tasks.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

// Every command that starts a task asks for it before it reads or writes anything: a task that
// cannot run is answered after the command's own refusals, and then nothing has changed.

constexpr std::string_view k_ideas_key = "topic_suggestions";

// Marks the ideas as "generating" and starts the task that fills them. The marker is handed over
// without a suggestion list.
Result<void> site_ideas_generate(App& app, std::shared_ptr<Db> db, SiteId site_id) {
    auto start = site_ideas_task(app, db);
    if (!start.ok()) return std::move(start).take_error();
    {
        // The inner block ends the lock before the event and the task start, so neither runs while
        // this function holds the database.
        auto held = db->lock();
        // Written before the task starts, so that this marker cannot land on top of what the task
        // stores under the same key.
        update_site_settings_key(held, site_id, k_ideas_key, Json{{"status", "generating"}});
    }
    emit_data_changed(app);
    (*start)(site_id);
    return Ok();
}

// Takes the caller's list as the new whole, not as an addition, and sets the status to "ready"
// even when the list is empty.
Result<void> site_ideas_save(App& app, Db& db, SiteId site_id, std::vector<Json> suggestions) {
    {
        auto held = db.lock();
        update_site_settings_key(
            held, site_id, k_ideas_key,
            Json{{"status", "ready"}, {"suggestions", std::move(suggestions)}});
    }
    emit_data_changed(app);
    return Ok();
}

Result<void> site_ideas_discard(App& app, Db& db, SiteId site_id) {
    {
        auto held = db.lock();
        // No value is passed instead of an empty list, just as when the last idea is committed
        // below.
        update_site_settings_key(held, site_id, k_ideas_key, std::nullopt);
    }
    emit_data_changed(app);
    return Ok();
}

// Turns the stored idea into a topic whose cluster plan is generated in the background; the
// new topic's id.
Result<int64_t> site_idea_commit(App& app, std::shared_ptr<Db> db, SiteId site_id,
                                 const std::string& suggestion_id) {
    // Asked for first, but a failure is reported only once the idea is found, so an unknown id
    // gets "Suggestion not found" even when the task cannot run.
    auto start = cluster_plan_task(app, db);
    int64_t topic_id = 0;
    // Optional because the claim is made inside the locked block but has to outlive it to reach
    // the task.
    std::optional<TopicClaim> claim;
    {
        // One lock covers everything from reading the ideas to writing back the rest; released in
        // between, another command could change the list and have its change overwritten.
        auto held = db->lock();
        QV_ASSIGN_OR_RETURN(const Site site, load_site(held, site_id));
        // Stops before the ideas are read, so nothing is written back over settings that carry an
        // error.
        if (site.settings_error) return Error(*site.settings_error);
        Json ideas = site.setting(k_ideas_key);
        const Json& listed = json_member(ideas, "suggestions");
        // A missing list or one of another kind counts as empty and ends in "Suggestion not
        // found". The list is a copy, so changing `ideas` later does not disturb it.
        const std::vector<Json> list =
            listed.is_array() ? listed.get<std::vector<Json>>() : std::vector<Json>{};
        // Points into `list`, which is const and lives to the end of the block, so it stays valid
        // for the insert.
        const Json* idea = nullptr;
        for (const Json& entry : list) {
            const Json& id = json_member(entry, "id");
            // Only text ids match: an entry whose id is the number 7 is not found by "7". Among
            // duplicates the first entry is used.
            if (id.is_string() && id.get_ref<const std::string&>() == suggestion_id) {
                idea = &entry;
                break;
            }
        }
        if (!idea) return Error("Suggestion not found");
        // Last refusal before the first write: from here on the topic row is created.
        if (!start.ok()) return std::move(start).take_error();

        const auto name = json_optional_str(*idea, "name");
        // The row is born as 'generating', the state its task expects to end. Keywords are kept as
        // JSON text, and an idea without a strategic intent gets "traffic". If the insert fails,
        // the idea is still in the settings.
        QV_TRY(execute(held,
                       "INSERT INTO topics (site_id, name, description, keywords, "
                       "strategic_intent, category_id, status) VALUES "
                       "(?1,?2,?3,?4,?5,?6,'generating')",
                       {site_id, name, json_str_member(*idea, "description"),
                        json_dump(json_member(*idea, "keywords")),
                        json_optional_str(*idea, "strategic_intent").value_or("traffic"),
                        json_int64(json_member(*idea, "blog_category_id"))}));
        // SQLite keeps the last row id per connection, so it has to be read while the lock is
        // still held, before another insert can replace it.
        QV_ASSIGN_OR_RETURN(auto new_id, query_int(held, "SELECT last_insert_rowid()"));
        topic_id = new_id.value_or(0);
        // Topic ids are never handed out twice, so only a stale claim could refuse a new
        // topic; the topic is taken back then rather than left "generating" without a task.
        auto claimed = claim_topic(topic_id);
        // The result of the delete is dropped so that the caller gets the claim's error. The idea
        // has not been taken off the list yet and can be committed again.
        if (!claimed.ok()) {
            (void)execute(held, "DELETE FROM topics WHERE id=?1", {topic_id});
            return std::move(claimed).take_error();
        }
        claim.emplace(std::move(claimed).value());

        // Done only after the topic is stored and claimed. With ideas a, b and c, committing b
        // leaves a and c; committing the only idea clears the whole key.
        std::vector<Json> remaining = remove_idea_by_id(list, suggestion_id);
        if (remaining.empty()) {
            update_site_settings_key(held, site_id, k_ideas_key, std::nullopt);
        } else {
            // Only the list is replaced, so the status and other members of the stored value stay
            // as they were.
            ideas["suggestions"] = std::move(remaining);
            update_site_settings_key(held, site_id, k_ideas_key, ideas);
        }
    }
    // Each failure above has returned, so the claim is set by now and can be moved into the task.
    emit_data_changed(app);
    (*start)(std::move(*claim), PlanSource::Model);
    return topic_id;
}

// Refused while a planning job of this process runs for the topic; the claim then passes to
// the task, which holds it until it ends.
Result<void> topic_generate_suggestions(App& app, std::shared_ptr<Db> db, int64_t topic_id) {
    auto start = topic_suggestions_task(app, db);
    if (!start.ok()) return std::move(start).take_error();
    // Claimed before the status is written; otherwise a refused second request would overwrite the
    // status of the job that is still running.
    QV_ASSIGN_OR_RETURN(TopicClaim claim, claim_topic(topic_id));
    set_topic_status(*db, topic_id, "suggesting", std::nullopt);
    emit_data_changed(app);
    (*start)(std::move(claim));
    return Ok();
}

// Replaces the topic's stored suggestions as a whole with the given list, written as JSON text. It
// takes no claim and starts no task.
Result<void> topic_save_suggestions(App& app, Db& db, int64_t topic_id,
                                    std::vector<Json> suggestions) {
    {
        auto held = db.lock();
        QV_TRY(execute(held, "UPDATE topics SET content_suggestions=?1 WHERE id=?2",
                       {json_dump(Json(std::move(suggestions))), topic_id}));
    }
    emit_data_changed(app);
    return Ok();
}

// Starts the cluster plan for an existing topic, with the same order of steps as the suggestions
// job. The source goes to the task untouched; committing an idea uses the same task, fixed to
// PlanSource::Model.
Result<void> topic_generate_cluster(App& app, std::shared_ptr<Db> db, int64_t topic_id,
                                    PlanSource source) {
    auto start = cluster_plan_task(app, db);
    if (!start.ok()) return std::move(start).take_error();
    QV_ASSIGN_OR_RETURN(TopicClaim claim, claim_topic(topic_id));
    set_topic_status(*db, topic_id, "generating", std::nullopt);
    emit_data_changed(app);
    (*start)(std::move(claim), source);
    return Ok();
}

Result<void> topic_expand(App& app, std::shared_ptr<Db> db, int64_t topic_id, uint64_t count) {
    auto start = expansion_task(app, db);
    // Both ends are allowed: 3 and 50 pass, 2 and 51 do not. The check precedes the task's own
    // error, so a bad count is named even when the task cannot run, and it keeps the later
    // conversion to int64_t exact.
    if (count < 3 || count > 50) return Error("Choose 3-50 articles");
    if (!start.ok()) return std::move(start).take_error();
    QV_ASSIGN_OR_RETURN(TopicClaim claim, claim_topic(topic_id));
    set_topic_status(*db, topic_id, "expanding", std::nullopt);
    emit_data_changed(app);
    (*start)(std::move(claim), int64_t(count));
    return Ok();
}

// Gives the two counts as one object, for example {"articles":2,"briefs":1}; a failed run passes
// its error on instead.
Result<Json> outdated_years(App& app, Db& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(OutdatedYearCounts counts, fix_outdated_years(app, db, site_id));
    return Json{{"articles", counts.articles}, {"briefs", counts.briefs}};
}

void add_keyword_rows(CommandTable& table) {
    table.add(
        {"fix_outdated_years", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             return respond_value(outdated_years(call.app(), *db, site_id));
         }});
    table.add({"optimize_keywords", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The site and the topic may each be left out; the absence is passed on as
                   // none, while secondaryOnly must be sent.
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(auto topic_id, read_optional_int_arg(call, "topicId"));
                   QV_ASSIGN_OR_RETURN(bool secondary_only, read_bool_arg(call, "secondaryOnly"));
                   return respond_count(optimize_keywords(call.app(), db, site_id, topic_id,
                                                          secondary_only
                                                              ? KeywordChoice::SecondaryOnly
                                                              : KeywordChoice::FocusAndSecondary));
               }});
}

// Generating and committing pass the shared pointer on, because the task they start needs the
// database too; saving and discarding use it only during the call and take a reference.
void add_site_idea_rows(CommandTable& table) {
    table.add(
        {"site_ideas_generate", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             return respond_unit(site_ideas_generate(call.app(), db, site_id));
         }});
    table.add({"site_ideas_save", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   // The elements may be of any JSON kind, null included; only the list itself is
                   // checked.
                   QV_ASSIGN_OR_RETURN(auto suggestions, read_json_list_arg(call, "suggestions"));
                   return respond_unit(
                       site_ideas_save(call.app(), *db, site_id, std::move(suggestions)));
               }});
    table.add(
        {"site_ideas_discard", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             return respond_unit(site_ideas_discard(call.app(), *db, site_id));
         }});
    table.add({"site_idea_commit", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string suggestion_id,
                                       read_text_arg(call, "suggestionId"));
                   return respond_id(site_idea_commit(call.app(), db, site_id, suggestion_id));
               }});
}

// These rows can run as Immediate although planning takes time: the handlers only save a list, or
// mark the topic and start a task. Topic ids are read as plain integers, unlike the typed site
// ids.
void add_topic_job_rows(CommandTable& table) {
    table.add({"topic_generate_suggestions", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(topic_generate_suggestions(call.app(), db, id));
               }});
    table.add(
        {"topic_save_suggestions", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
             QV_ASSIGN_OR_RETURN(auto suggestions, read_json_list_arg(call, "suggestions"));
             return respond_unit(
                 topic_save_suggestions(call.app(), *db, id, std::move(suggestions)));
         }});
    table.add(
        {"topic_generate_cluster", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
             // The flag must be sent: true plans from the approved suggestions, false from the
             // model.
             QV_ASSIGN_OR_RETURN(bool from_suggestions, read_bool_arg(call, "fromSuggestions"));
             return respond_unit(topic_generate_cluster(
                 call.app(), db, id,
                 from_suggestions ? PlanSource::ApprovedSuggestions : PlanSource::Model));
         }});
    table.add({"topic_expand", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   // The reader refuses -1 or "5" as a bad argument; a count such as 2 passes here
                   // and is refused by topic_expand with its own message.
                   QV_ASSIGN_OR_RETURN(uint64_t count, read_count_arg(call, "count"));
                   return respond_unit(topic_expand(call.app(), db, id, count));
               }});
}

} // namespace

// The single entry point: a row added to one of the three groups is registered without a change
// here, but a new group has to be called from here.
void register_topic_commands(CommandTable& table) {
    add_keyword_rows(table);
    add_site_idea_rows(table);
    add_topic_job_rows(table);
}

} // namespace qv
