/*
 * Adds a further cluster of briefs to a topic that already has some. expand gathers the titles and
 * focus keywords in use, asks the text model for new articles, stores what survives in one
 * transaction, then tops up keywords and replans the site's schedule. expand_topic wraps that run
 * in the topic's status, expand_topic_now takes the topic's claim first, and the starter from
 * expansion_task is handed a claim with each job. The lock is taken per step and is not held
 * during the model call.
 */
#include "planning/expansion_task.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "planning/agenda.h"
#include "planning/cluster_briefs.h"
#include "planning/cluster_helpers.h"
#include "planning/keyword_topup.h"
#include "planning/running_topics.h"
#include "planning/topic_context.h"
#include "planning/topic_llm.h"
#include "planning/topic_prompts.h"
#include "planning/topic_tasks.h"
#include "records/pickers.h"
#include "store/guarded.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_all_duplicates =
    "All generated articles were duplicates of, or too close to, existing articles";

struct Covered {
    std::vector<std::string> titles;
    std::vector<std::string> focus_keywords;
};

// Every brief of the topic, whatever its status: rejected ones are covered ground too.
Result<Covered> covered_by_topic(Db& db, int64_t topic_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows,
                        query_json_rows(held,
                                        "SELECT title, focus_keyword FROM briefs WHERE topic_id=?1",
                                        {topic_id}));
    return Covered{pluck_titles(rows), pluck_focus_keywords(rows)};
}

// The new cluster with its briefs and the raised expansion count, all or nothing; the ids of
// the briefs made. The count is read inside the transaction, so the name and the number agree.
Result<std::vector<BriefId>> store_expansion(Db::Locked& held, const TopicContext& context,
                                             const std::vector<Json>& articles) {
    std::vector<BriefId> ids;
    QV_TRY(in_transaction(held, [&](Db::Locked& db) -> Result<void> {
        QV_ASSIGN_OR_RETURN(
            auto count,
            query_int(db, "SELECT expansion_count FROM topics WHERE id=?1", {context.topic_id}));
        // A missing count reads as 0, so the first expansion is number 1; a stored 2 names the
        // cluster "expansion 3" and 3 is written back below.
        const int64_t n = count.value_or(0) + 1;
        const std::string name = context.name + " — expansion " + std::to_string(n);
        QV_ASSIGN_OR_RETURN(int64_t cluster_id, create_cluster(db, context, name));
        ids = fill_cluster_briefs(db, context, cluster_id, articles);
        // The cluster row has been created by now; returning an error instead of Ok makes the
        // transaction drop it again.
        if (ids.empty()) return Error(std::string(k_all_duplicates));
        QV_TRY(execute(db,
                       "UPDATE topics SET expansion_count=?1, status='generated', error=NULL "
                       "WHERE id=?2",
                       {n, context.topic_id}));
        return Ok();
    }));
    return ids;
}

Result<int64_t> expand(Db& db, int64_t topic_id, int64_t count) {
    QV_ASSIGN_OR_RETURN(TopicContext context, load_topic_context(db, topic_id));
    QV_ASSIGN_OR_RETURN(Covered covered, covered_by_topic(db, topic_id));
    QV_ASSIGN_OR_RETURN(Json answer,
                        topic_llm_json(context.model_provider,
                                       expansion_prompt(context, count, covered.titles,
                                                        covered.focus_keywords, db.clock())));
    // An answer without a list becomes an empty list here, not an error of its own;
    // store_expansion decides what no articles means.
    const Json& listed = json_member(answer, "cluster_articles");
    const std::vector<Json> articles =
        listed.is_array() ? listed.get<std::vector<Json>>() : std::vector<Json>{};
    // The inner scope releases the lock before the top-up and the replanning, which get db and not
    // the held lock.
    std::vector<BriefId> ids;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(ids, store_expansion(held, context, articles));
    }
    top_up_brief_keywords(db, context, ids);
    replan_site_schedule(db, context.site_id);
    return int64_t(ids.size());
}

} // namespace

Result<int64_t> expand_topic(Db& db, int64_t topic_id, int64_t count) {
    set_topic_status(db, topic_id, "expanding", std::nullopt);
    Result<int64_t> made = expand(db, topic_id, count);
    // Success needs no write here, because the storing transaction already set "generated" and
    // cleared the error.
    if (!made.ok()) set_topic_status(db, topic_id, "generated", made.error());
    return made;
}

Result<int64_t> expand_topic_now(Db& db, int64_t topic_id, int64_t count) {
    // The claim is not read again; it is a local so that it lasts until expand_topic has returned.
    QV_ASSIGN_OR_RETURN(TopicClaim claim, claim_topic(topic_id));
    return expand_topic(db, topic_id, count);
}

Result<ExpansionStart> expansion_task(App& app, std::shared_ptr<Db> db) {
    // The starter keeps a bare pointer, so the app must outlive it; db is shared and stays alive
    // with the job.
    App* app_ptr = &app;
    return ExpansionStart([app_ptr, db](TopicClaim claim, int64_t count) {
        spawn_topic_job(*app_ptr, std::move(claim), "expanding a topic",
                        [db, count](int64_t id) { (void)expand_topic(*db, id, count); });
    });
}

} // namespace qv
