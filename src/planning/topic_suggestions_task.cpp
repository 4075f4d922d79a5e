/*
 * Has the model suggest articles for a topic and records the outcome on the topic's row. The
 * context is loaded under the lock, the model is called without it, and the lock is taken again to
 * store the result. Both entry points share this path: one runs it in the calling thread, the
 * other hands out a function that starts it as a job.
 */
#include "planning/topic_suggestions_task.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "planning/cluster_helpers.h"
#include "planning/idea_lists.h"
#include "planning/topic_context.h"
#include "planning/topic_llm.h"
#include "planning/topic_prompts.h"
#include "planning/topic_tasks.h"
#include "store/guarded.h"
#include "store/store.h"

namespace qv {

namespace {

// Asks the model and stores its suggestions with the status "suggestions_ready"; the first
// error otherwise, with the topic row untouched.
Result<void> run_topic_suggestions(Db& db, int64_t topic_id) {
    QV_ASSIGN_OR_RETURN(TopicContext context, load_topic_context(db, topic_id));
    const PromptPair prompts = topic_suggestions_prompt(context, db.clock());
    QV_ASSIGN_OR_RETURN(Json answer, topic_llm_json(context.model_provider, prompts));

    const Json& listed = json_member(answer, "suggestions");
    // An answer without a "suggestions" array becomes an empty list and so ends in the error
    // below.
    std::vector<Json> entries =
        listed.is_array() ? listed.get<std::vector<Json>>() : std::vector<Json>{};
    entries = mark_ideas_pending(std::move(entries), db.clock());
    if (entries.empty()) return Error("The model returned no suggestions");

    auto held = db.lock();
    // A single statement sets all three columns, so a ready topic never shows an earlier run's
    // error.
    QV_TRY(execute(held,
                   "UPDATE topics SET content_suggestions=?1, status='suggestions_ready', "
                   "error=NULL WHERE id=?2",
                   {json_dump(Json(std::move(entries))), topic_id}));
    return Ok();
}

// The outcome on the topic row: the suggestions, or "pending" with the error.
void record_topic_suggestions(Db& db, int64_t topic_id) {
    Result<void> done = run_topic_suggestions(db, topic_id);
    if (!done.ok()) set_topic_status(db, topic_id, "pending", done.error());
}

} // namespace

void generate_topic_suggestions(App& app, Db& db, int64_t topic_id) {
    record_topic_suggestions(db, topic_id);
    emit_data_changed(app);
}

Result<TopicSuggestionsStart> topic_suggestions_task(App& app, std::shared_ptr<Db> db) {
    // The returned function keeps a bare pointer, so the app must outlive it; the database is kept
    // alive by the shared pointer copied into the job.
    App* app_ptr = &app;
    return TopicSuggestionsStart([app_ptr, db = std::move(db)](TopicClaim claim) {
        spawn_topic_job(*app_ptr, std::move(claim), "suggesting articles for a topic",
                        [db](int64_t id) { record_topic_suggestions(*db, id); });
    });
}

} // namespace qv
