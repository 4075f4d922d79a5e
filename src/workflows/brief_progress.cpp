#include "workflows/brief_progress.h"

#include "platform/text.h"
#include "store/brief_row.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_start_marker = "\xE2\x96\xB6 ";  // "▶ "
constexpr std::string_view k_done_marker = "\xE2\x9C\x93 ";   // "✓ "
constexpr std::string_view k_failed_marker = "\xE2\x9C\x97 "; // "✗ "

// One enabled step's state from the lines of the latest run; the last matching line decides.
Json brief_step_progress(const PipelineStep& step, const std::vector<Json>& lines, bool live) {
    const std::string& name = step.display_name();
    std::string state = "waiting";
    std::string note;
    std::string started_at;
    const std::string name_open = name + " (";
    for (const Json& line : lines) {
        const Json& message = line["message"];
        if (!message.is_string()) continue;
        std::string_view text = message.get_ref<const std::string&>();
        if (text.size() < 4) continue;
        std::string_view rest = text.substr(4);
        if (text.starts_with(k_start_marker) && rest == name) {
            state = "running";
            started_at = json_str(line["created_at"]);
        } else if (text.starts_with(k_done_marker) && rest.starts_with(name_open)) {
            state = "done";
            note = trim(rest.substr(name.size()));
        } else if (text.starts_with(k_failed_marker) && rest.starts_with(name_open)) {
            state = "failed";
            note = trim(rest.substr(name.size()));
        }
    }
    // A step still running when the brief is no longer being written ended without a word.
    if (state == "running" && !live) state = "failed";
    return Json{{"label", name},
                {"type", step.type},
                {"state", state},
                {"note", note},
                {"started_at", started_at}};
}

} // namespace

Result<Json> brief_progress(Db& db, CoreServices& services, BriefId brief_id) {
    Brief brief;
    std::string plan_message;
    std::vector<Json> run_lines;
    {
        // The view shows the steps of the latest run: its plan line, found through the index of
        // the plan lines alone, and the step lines after it, through logs(brief_id, id). Neither
        // read depends on how many lines the log or the brief's earlier runs hold.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto rows,
                            query_json_rows(held,
                                            "SELECT id, status, site_id, error FROM briefs WHERE "
                                            "id=?1",
                                            {brief_id}));
        if (rows.empty()) return Error("Brief not found");
        db.kept_ends().show("briefs", rows.front());
        brief = Brief::from_row(rows.front());
        QV_ASSIGN_OR_RETURN(auto plan, query_json_rows(held,
                                                       "SELECT id, message FROM logs WHERE "
                                                       "brief_id=?1 AND message GLOB 'pipeline:*' "
                                                       "ORDER BY id DESC LIMIT 1",
                                                       {brief_id}));
        if (!plan.empty()) {
            plan_message = json_str(plan.front()["message"]);
            QV_ASSIGN_OR_RETURN(
                run_lines, query_json_rows(held,
                                           "SELECT message, created_at FROM logs WHERE brief_id=?1 "
                                           "AND id>?2 AND (message GLOB ?3 OR message GLOB ?4 OR "
                                           "message GLOB ?5) ORDER BY id ASC",
                                           {brief_id, json_int64(plan.front()["id"]).value_or(0),
                                            std::string(k_start_marker) + "*",
                                            std::string(k_done_marker) + "*",
                                            std::string(k_failed_marker) + "*"}));
        }
    }

    const Json error = brief.error ? Json(*brief.error) : Json(nullptr);
    if (plan_message.empty())
        return Json{{"status", brief.stored_status}, {"error", error}, {"steps", Json::array()}};

    std::string plan_text = trim(std::string_view(plan_message).substr(9));
    std::string kind = plan_text.substr(0, plan_text.find(' '));
    const std::optional<SiteId> site_id = brief.site_id;
    QV_ASSIGN_OR_RETURN(auto steps, services.pipelines->load_pipeline(db, kind, site_id));

    const std::string& status = brief.stored_status;
    bool live = brief.status == BriefStatus::Writing || brief.status == BriefStatus::Rewriting;
    Json out_steps = Json::array();
    for (const auto& step : steps)
        if (step.enabled) out_steps.push_back(brief_step_progress(step, run_lines, live));
    return Json{{"status", status}, {"live", live}, {"error", error}, {"steps", out_steps}};
}

} // namespace qv
