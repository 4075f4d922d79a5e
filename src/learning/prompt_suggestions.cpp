/*
 * Has a model condense the active rules into new instructions for the article pipeline's write
 * steps, and moves such text into the pipeline and back out. A suggestion is only a stored
 * proposal; applying it writes the pipeline and a history row with the old and new text, and a
 * rollback writes that old text back. The functions that read or save the instructions take the
 * lock themselves, so they are called here with no lock held. The pages are told once the lock is
 * released.
 */
#include "learning/prompt_suggestions.h"

#include <vector>

#include "ai/answers.h"
#include "ai/provider.h"
#include "pipeline/pipelines.h"
#include "platform/text.h"
#include "store/store.h"

namespace qv {

namespace {

std::optional<SiteId> scope_of(std::optional<int64_t> site_id) {
    if (!site_id) return std::nullopt;
    return SiteId(*site_id);
}

// The one row of `sql` for the id; `missing` when there is none.
Result<Json> one_row(Db& db, std::string_view sql, int64_t id, std::string_view missing) {
    // The lock ends with this function, so callers can go on to the self-locking functions with
    // the returned copy of the row.
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held, sql, {id}));
    if (rows.empty()) return Error(std::string(missing));
    return std::move(rows.front());
}

} // namespace

std::string current_extra_instructions(Db& db, std::optional<int64_t> site_id) {
    const LoadedPipeline pipeline = load_pipeline(db, "article", scope_of(site_id));
    // The first write step decides, even when its instructions are empty; later ones are not
    // looked at.
    for (const Step& step : pipeline.steps)
        if (step.type == "write") return json_str_member(step.config, "extra_instructions");
    return "";
}

Result<void> set_extra_instructions(std::vector<Step>& steps, const std::string& text) {
    bool written = false;
    for (Step& step : steps) {
        if (step.type != "write") continue;
        // Setting a member by key needs an object, so any other config is replaced.
        if (!step.config.is_object()) step.config = Json::object();
        step.config["extra_instructions"] = text;
        written = true;
    }
    if (!written) return Error("The article pipeline has no write step");
    return Ok();
}

Result<void> save_extra_instructions(Db& db, std::optional<int64_t> site_id,
                                     const std::string& text) {
    // The loaded list may be the global or built-in one. It is stored whole under the given scope,
    // so a site without a pipeline of its own gets one here and no longer follows the global
    // pipeline afterwards.
    LoadedPipeline pipeline = load_pipeline(db, "article", scope_of(site_id));
    QV_TRY(set_extra_instructions(pipeline.steps, text));
    auto held = db.lock();
    // A unique index treats NULLs as different from one another; COALESCE turns the global scope
    // into 0, so a second global save updates the existing row instead of adding one.
    QV_TRY(execute(held,
                   "INSERT INTO pipelines (kind, site_id, steps, updated_at) VALUES "
                   "('article',?1,?2,datetime('now')) ON CONFLICT(kind, COALESCE(site_id,0)) DO "
                   "UPDATE SET steps=?2, updated_at=datetime('now')",
                   {site_id, stored_steps_text(pipeline.steps)}));
    return Ok();
}

Result<int64_t> learning_suggest_prompt(App& app, Db& db, std::optional<int64_t> site_id) {
    std::vector<Json> rules;
    ProviderConfig provider;
    {
        auto held = db.lock();
        // Without a scope the rules of all sites take part. The most confirmed come first, so the
        // limit of 30 drops the least confirmed.
        QV_ASSIGN_OR_RETURN(rules, query_json_rows(held,
                                                   "SELECT rule, used_n, score_sum FROM lessons "
                                                   "WHERE enabled=1 AND status='active' AND (?1 "
                                                   "IS NULL OR site_id=?1 OR site_id IS NULL) "
                                                   "ORDER BY confirmations DESC, used_n DESC "
                                                   "LIMIT 30",
                                                   {site_id}));
        QV_ASSIGN_OR_RETURN(provider, text_provider_config(held));
    }
    // Checked before the model is called, so an empty list costs no request.
    if (rules.empty()) return Error("There are no active lessons to distil yet");
    const std::string current = current_extra_instructions(db, site_id);
    std::string lines;
    for (const Json& row : rules) {
        if (!lines.empty()) lines += "\n";
        lines += "- " + json_str_member(row, "rule");
    }
    const std::string user =
        "CURRENT extra instructions for the article writer (may be empty):\n" +
        (current.empty() ? std::string("(empty)") : current) +
        "\n\nACTIVE LESSONS learned so far:\n" + lines +
        "\n\nWrite an improved version of the extra instructions: keep what is still valid, "
        "merge the lessons into a compact, non-contradictory instruction block of at most 900 "
        "characters, as short imperative bullet lines. Do not add rules that game metrics. "
        "JSON: {\"instructions\":\"...\",\"reason\":\"one or two sentences on what changed\"}";
    QV_ASSIGN_OR_RETURN(Json answer,
                        chat_json(provider, ChatClient{},
                                  "You are a prompt engineer improving instructions for an AI "
                                  "article writer. Respond with JSON only.",
                                  user, 0.3));
    const std::string instructions = trim(json_str_member(answer, "instructions"));
    // Counted in bytes after trimming; a shorter answer is refused and no suggestion is stored.
    if (instructions.size() < 20) return Error("The model returned no usable instructions");
    int64_t id = 0;
    {
        auto held = db.lock();
        // The text the model was shown is kept beside its proposal, so the two can be compared
        // later.
        QV_TRY(execute(held,
                       "INSERT INTO prompt_suggestions (site_id, current_text, proposed_text, "
                       "reason) VALUES (?1,?2,?3,?4)",
                       {site_id, current, instructions, json_str_member(answer, "reason")}));
        // The last row id belongs to the connection, so it is read under the same lock as the
        // insert; another insert in between would change it.
        QV_ASSIGN_OR_RETURN(auto last, query_int(held, "SELECT last_insert_rowid()"));
        id = last.value_or(0);
    }
    emit_data_changed(app);
    return id;
}

Result<void> learning_apply_suggestion(App& app, Db& db, int64_t id) {
    QV_ASSIGN_OR_RETURN(Json row, one_row(db, "SELECT * FROM prompt_suggestions WHERE id=?1", id,
                                          "Suggestion not found"));
    // A suggestion without a site leads to the global pipeline.
    const std::optional<int64_t> scope = json_int64(json_member(row, "site_id"));
    // Must be read before the save overwrites it, because this is what a rollback puts back. The
    // row's own current_text dates from the time of the suggestion, and the pipeline may have
    // changed since.
    const std::string old_text = current_extra_instructions(db, scope);
    const std::string proposed = json_str_member(row, "proposed_text");
    // Saved first: if this fails, no version is recorded and the suggestion is not marked as
    // applied.
    QV_TRY(save_extra_instructions(db, scope, proposed));
    {
        auto held = db.lock();
        QV_TRY(execute(held,
                       "INSERT INTO prompt_history (site_id, old_text, new_text) VALUES "
                       "(?1,?2,?3)",
                       {scope, old_text, proposed}));
        QV_TRY(execute(held, "UPDATE prompt_suggestions SET status='applied' WHERE id=?1", {id}));
    }
    emit_data_changed(app);
    return Ok();
}

Result<void> learning_dismiss_suggestion(App& app, Db& db, int64_t id) {
    {
        auto held = db.lock();
        // An id without a row changes nothing and still succeeds.
        QV_TRY(execute(held, "UPDATE prompt_suggestions SET status='dismissed' WHERE id=?1", {id}));
    }
    emit_data_changed(app);
    return Ok();
}

// Restores the text from before the chosen version, whatever was applied later: after A to B and B
// to C, rolling back the first version gives A. The history row stays and is only flagged.
Result<void> learning_rollback(App& app, Db& db, int64_t history_id) {
    QV_ASSIGN_OR_RETURN(Json row, one_row(db, "SELECT * FROM prompt_history WHERE id=?1",
                                          history_id, "Version not found"));
    QV_TRY(save_extra_instructions(db, json_int64(json_member(row, "site_id")),
                                   json_str_member(row, "old_text")));
    {
        auto held = db.lock();
        QV_TRY(execute(held, "UPDATE prompt_history SET rolled_back=1 WHERE id=?1", {history_id}));
    }
    emit_data_changed(app);
    return Ok();
}

} // namespace qv
