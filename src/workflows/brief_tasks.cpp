/*
 * Moves a brief on after a decision about it: approved, rejected for good, sent back for a
 * rewrite, or written on request. Approving and rejecting require a brief that is pending
 * approval. Both ways into writing first claim the brief in the live runs, then store its new
 * status, and only then hand the claim to a spawned task. That task generates the article and
 * delivers it if the publish decision says so, while the caller has already returned.
 */
#include "workflows/brief_tasks.h"

#include "learning/lesson_learning.h"
#include "publish/send_article.h"
#include "quality/report.h"
#include "store/article_row.h"
#include "store/brief_row.h"
#include "store/guarded.h"
#include "store/store.h"

namespace qv {

Result<void> approve_brief(App& app, Db& db, CoreServices& services, BriefId brief_id,
                           bool publish_now) {
    // Carried out of the locked block so that the send below runs after the lock is released.
    std::optional<ArticleId> article_id;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto brief, find_brief(held, brief_id));
        if (!brief) return Error("Brief not found");
        // The status is checked under the same lock as the update, which therefore needs no status
        // condition of its own.
        if (brief->status != BriefStatus::PendingApproval)
            return Error("Only briefs pending approval can be approved");
        QV_TRY(execute(held, "UPDATE briefs SET status=?2, approved_at=datetime('now') WHERE id=?1",
                       {brief_id, BriefStatus::Approved}));
        write_log(held, brief_id, "approved manually");
        article_id = brief->article_id;
    }
    Result<void> outcome = Ok();
    // A brief without an article is approved with nothing sent, and the call still succeeds.
    if (publish_now && article_id) {
        auto sent = send_article_to_site(db, services, *article_id, std::nullopt);
        // A failed send is returned as the error although the approval is already stored; a second
        // attempt would be refused as no longer pending.
        if (!sent.ok()) outcome = Error(sent.error());
    }
    // The brief is approved either way, so the lists must show it.
    emit_data_changed(app);
    return outcome;
}

Result<void> reject_brief(App& app, const std::shared_ptr<Db>& db,
                          const std::shared_ptr<CoreServices>& services, BriefId brief_id,
                          const std::string& action, const std::string& feedback) {
    // The brief's columns and its article's content come from one read.
    Brief brief;
    std::string content;
    {
        auto held = db->lock();
        // The left join still gives a row for a brief without an article, so an empty result means
        // that the brief itself is missing.
        QV_ASSIGN_OR_RETURN(auto rows,
                            query_json_rows(held,
                                            "SELECT b.status, b.article_id, b.retry_count, "
                                            "b.max_retries, a.content FROM briefs b LEFT JOIN "
                                            "articles a ON a.id=b.article_id WHERE b.id=?1",
                                            {brief_id}));
        if (rows.empty()) return Error("Brief not found");
        brief = Brief::from_row(rows.front());
        content = Article::from_row(rows.front()).content;
    }
    constexpr std::string_view k_not_pending = "Only briefs pending approval can be rejected";
    if (brief.status != BriefStatus::PendingApproval) return Error(std::string(k_not_pending));
    // The retry limit overrides the requested action: with 2 of 3 retries used a rewrite goes
    // ahead and stores 3; at the next rejection 3 >= 3 ends the brief as rejected, even if the
    // action is "rewrite".
    const int64_t retry_count = brief.retry_count;
    const int64_t max_retries = brief.max_retries;
    const std::optional<ArticleId> article_id = brief.article_id;

    // Both updates only change a brief that is still waiting for approval, so of two clicks
    // that overlap only the first discards or starts a rewrite.
    if (action != "rewrite" || retry_count >= max_retries) {
        {
            auto held = db->lock();
            QV_ASSIGN_OR_RETURN(
                int64_t changed,
                execute(held, "UPDATE briefs SET status=?2 WHERE id=?1 AND status=?3",
                        {brief_id, BriefStatus::Rejected, BriefStatus::PendingApproval}));
            // Zero rows means that the status changed after the read above, whose lock is already
            // released.
            if (changed != 1) return Error(std::string(k_not_pending));
            write_log(held, brief_id, "rejected");
        }
        emit_data_changed(app);
        return Ok();
    }

    // Claimed before the update, so that a refused claim leaves both the status and the retry
    // count as they were.
    auto claim = db->live_runs().claim(brief_id);
    if (!claim) return Error(std::string(k_brief_already_live));
    std::string instructions = feedback;
    if (article_id) {
        std::string failed = failed_quality_checks(*db, ArticleId(*article_id));
        if (!failed.empty()) instructions = feedback + "\n\nFailed quality checks:\n" + failed;
    }
    {
        auto held = db->lock();
        QV_ASSIGN_OR_RETURN(int64_t changed, execute(held,
                                                     "UPDATE briefs SET status=?2, "
                                                     "retry_count=retry_count+1 WHERE id=?1 AND "
                                                     "status=?3",
                                                     {brief_id, BriefStatus::Rewriting,
                                                      BriefStatus::PendingApproval}));
        if (changed != 1) return Error(std::string(k_not_pending));
        write_log(held, brief_id, "rejected for rewrite");
    }
    // Lessons are learned from the feedback alone, without the failed checks that were added to
    // the instructions.
    app.spawn([db, feedback, brief_id] {
        guarded("learning from feedback", [&] { learn_lessons_task(feedback, db, brief_id); });
    });
    // The rewrite works on the content read at the start, not on a fresh read.
    spawn_brief_task(app, db, services, std::move(*claim),
                     RewriteRequest{std::move(instructions), std::move(content)});
    emit_data_changed(app);
    return Ok();
}

Result<void> generate_brief(App& app, const std::shared_ptr<Db>& db,
                            const std::shared_ptr<CoreServices>& services, BriefId brief_id) {
    auto claim = db->live_runs().claim(brief_id);
    if (!claim) return Error(std::string(k_brief_already_live));
    // Nothing is started that could not even record its start (a full disk).
    QV_TRY(set_brief_status(*db, brief_id, BriefStatus::Writing));
    emit_data_changed(app);
    spawn_brief_task(app, db, services, std::move(*claim), std::nullopt);
    return Ok();
}

void spawn_brief_task(App& app, const std::shared_ptr<Db>& db,
                      const std::shared_ptr<CoreServices>& services, LiveRuns::Claim claim,
                      std::optional<RewriteRequest> rewrite) {
    // The closure shares ownership of the claim, so the claim lasts at least as long as the run.
    auto held_claim = std::make_shared<LiveRuns::Claim>(std::move(claim));
    // Held as a plain pointer, unlike the database and services: the app must outlive the task.
    App* app_ptr = &app;
    app.spawn([app_ptr, db, services, held_claim, rewrite = std::move(rewrite)]() mutable {
        run_brief_task(*app_ptr, *db, *services, held_claim->brief_id(), std::move(rewrite));
    });
}

void run_brief_task(App& app, Db& db, CoreServices& services, BriefId brief_id,
                    std::optional<RewriteRequest> rewrite) {
    guarded("writing a brief", [&] {
        auto article = services.generation->generate_article(db, brief_id, std::move(rewrite));
        // This leaves only the guarded step, so the change below is announced after a failed or
        // unpublished run too.
        if (!article.ok() || !services.generation->publish_decision(db, brief_id)) return;
        // A failed delivery is dropped: the article's status shows it.
        (void)services.publishing->publish_scheduled_article_task(db, *article);
    });
    guarded("announcing a change", [&] { emit_data_changed(app); });
}

} // namespace qv
