#include "workflows/brief_progress.h"

#include <functional>
#include <optional>

#include "platform/text.h"
#include "store/brief_row.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_start_marker = "\xE2\x96\xB6 ";  // "▶ "
constexpr std::string_view k_done_marker = "\xE2\x9C\x93 ";   // "✓ "
constexpr std::string_view k_failed_marker = "\xE2\x9C\x97 "; // "✗ "

// The step part of a line as the index `logs_brief_steps` keys it: a "▶" line whole, a "✓" or
// "✗" line up to its first " (" (with it). A line that begins with `marker` + name + " (" has the
// key of that text.
std::string step_key(std::string_view marker, const std::string& name) {
    std::string text = std::string(marker) + name;
    if (marker == k_start_marker) return text;
    text += " (";
    return text.substr(0, text.find(" (") + 2);
}

// The newest line of the run (after its plan line `plan_id`) whose step part is `key` and that
// `belongs` to the step, as (id, message, created_at); none when the step has none. A name with
// " (" in it shares its key with a shorter name's lines, which are passed over.
struct StepLine {
    int64_t id = 0;
    std::string message;
    std::string created_at;
};
Result<std::optional<StepLine>>
newest_step_line(Db::Locked& held, BriefId brief_id, int64_t plan_id, const std::string& key,
                 const std::function<bool(std::string_view)>& belongs) {
    QV_ASSIGN_OR_RETURN(
        Statement stmt,
        held.prepare("SELECT id, message, created_at FROM logs WHERE brief_id=?1 AND (CASE WHEN "
                     "message GLOB '▶ *' THEN message ELSE substr(message, 1, instr(message, ' (') "
                     "+ 1) END)=?2 AND (message GLOB '▶ *' OR message GLOB '✓ *' OR message GLOB "
                     "'✗ *') AND id>?3 ORDER BY id DESC"));
    QV_TRY(stmt.bind_all({brief_id, key, plan_id}));
    for (;;) {
        QV_ASSIGN_OR_RETURN(bool row, stmt.step());
        if (!row) return std::optional<StepLine>();
        std::string message = stmt.column_text(1).value_or("");
        if (!belongs(message)) continue;
        return std::optional<StepLine>(
            StepLine{stmt.column_int(0), std::move(message), stmt.column_text(2).value_or("")});
    }
}

// One enabled step's state in the run, from its newest lines.
Result<Json> brief_step_progress(Db::Locked& held, BriefId brief_id, int64_t plan_id,
                                 const PipelineStep& step, bool live) {
    const std::string& name = step.display_name();
    const std::string name_open = name + " (";
    const auto ended_by = [&](std::string_view marker) {
        return [&, marker](std::string_view text) {
            return text.starts_with(marker) && text.substr(marker.size()).starts_with(name_open);
        };
    };
    QV_ASSIGN_OR_RETURN(auto started,
                        newest_step_line(held, brief_id, plan_id, step_key(k_start_marker, name),
                                         [&](std::string_view text) {
                                             return text.substr(k_start_marker.size()) == name;
                                         }));
    QV_ASSIGN_OR_RETURN(auto done,
                        newest_step_line(held, brief_id, plan_id, step_key(k_done_marker, name),
                                         ended_by(k_done_marker)));
    QV_ASSIGN_OR_RETURN(auto failed,
                        newest_step_line(held, brief_id, plan_id, step_key(k_failed_marker, name),
                                         ended_by(k_failed_marker)));
    // The newest of the three decides the state; the start time is the newest start's and the
    // note the newest end's, whichever came last.
    std::string state = "waiting";
    const StepLine* newest = nullptr;
    for (const auto* line : {&started, &done, &failed})
        if (*line && (!newest || (*line)->id > newest->id)) newest = &**line;
    if (newest && started && newest == &*started)
        state = "running";
    else if (newest)
        state = done && newest == &*done ? "done" : "failed";
    const StepLine* ended = done && (!failed || done->id > failed->id) ? &*done
                            : failed                                   ? &*failed
                                                                       : nullptr;
    const std::string note =
        ended ? trim(std::string_view(ended->message).substr(k_done_marker.size() + name.size()))
              : std::string();
    const std::string started_at = started ? started->created_at : std::string();
    // A step still running when the brief is no longer being written ended without a word.
    if (state == "running" && !live) state = "failed";
    return Json{{"label", name},
                {"type", step.type},
                {"state", state},
                {"note", note},
                {"started_at", started_at}};
}

// The brief's row (with a kept end over it) and its latest plan line, if any.
struct RunStart {
    Brief brief;
    int64_t plan_id = 0;
    std::string plan_message;
};
Result<RunStart> read_run_start(Db::Locked& held, BriefId brief_id) {
    QV_ASSIGN_OR_RETURN(auto rows, query_json_rows(held,
                                                   "SELECT id, status, site_id, error FROM briefs "
                                                   "WHERE id=?1",
                                                   {brief_id}));
    if (rows.empty()) return Error("Brief not found");
    held.db().kept_ends().show("briefs", rows.front());
    RunStart run;
    run.brief = Brief::from_row(rows.front());
    QV_ASSIGN_OR_RETURN(auto plan, query_json_rows(held,
                                                   "SELECT id, message FROM logs WHERE "
                                                   "brief_id=?1 AND message GLOB 'pipeline:*' "
                                                   "ORDER BY id DESC LIMIT 1",
                                                   {brief_id}));
    if (!plan.empty()) {
        run.plan_id = json_int64(plan.front()["id"]).value_or(0);
        run.plan_message = json_str(plan.front()["message"]);
    }
    return run;
}

// The pipeline kind a plan line names ("pipeline: article (default, 11 steps)").
std::string plan_kind(const std::string& plan_message) {
    std::string plan_text = trim(std::string_view(plan_message).substr(9));
    return plan_text.substr(0, plan_text.find(' '));
}

} // namespace

Result<Json> brief_progress(Db& db, CoreServices& services, BriefId brief_id) {
    // The view shows the steps of the latest run, each with its newest line: the plan line is
    // found through the index of the plan lines alone, each step's newest line through the index
    // of the step lines by step, so neither the log's size, the brief's earlier runs nor the
    // number of lines in this run count. The steps come from the stored pipeline, read between
    // the two reads; should another run have begun meanwhile, the steps are read again.
    RunStart run;
    {
        auto held = db.read();
        QV_ASSIGN_OR_RETURN(run, read_run_start(held, brief_id));
    }
    for (int attempt = 0;; ++attempt) {
        const Json error = run.brief.error ? Json(*run.brief.error) : Json(nullptr);
        if (run.plan_message.empty())
            return Json{
                {"status", run.brief.stored_status}, {"error", error}, {"steps", Json::array()}};
        QV_ASSIGN_OR_RETURN(auto steps, services.pipelines->load_pipeline(
                                            db, plan_kind(run.plan_message), run.brief.site_id));
        auto held = db.read();
        QV_ASSIGN_OR_RETURN(RunStart now, read_run_start(held, brief_id));
        if (now.plan_id != run.plan_id && attempt < 2) {
            run = std::move(now);
            continue;
        }
        const Json now_error = now.brief.error ? Json(*now.brief.error) : Json(nullptr);
        const bool live =
            now.brief.status == BriefStatus::Writing || now.brief.status == BriefStatus::Rewriting;
        Json out_steps = Json::array();
        for (const auto& step : steps) {
            if (!step.enabled) continue;
            QV_ASSIGN_OR_RETURN(Json shown,
                                brief_step_progress(held, brief_id, now.plan_id, step, live));
            out_steps.push_back(std::move(shown));
        }
        return Json{{"status", now.brief.stored_status},
                    {"live", live},
                    {"error", now_error},
                    {"steps", out_steps}};
    }
}

} // namespace qv
