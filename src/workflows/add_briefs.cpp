/*
 * Turns pasted "keyword | title" lines into briefs of one website. The text is split and every
 * line checked before the database is touched; then, under one lock, each line is compared with
 * what the site already has and either inserted, with its keyword registered, or noted as refused.
 * Rescheduling, when asked for, and the change signal come after the lock is released.
 */
#include "workflows/add_briefs.h"

#include "links/overlap.h"
#include "planning/agenda.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "records/text_filters.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

struct PlannedLine {
    std::string keyword;
    std::string title;
};

// "keyword | title" lines: split at line feeds (a carriage return before one is dropped),
// trimmed, blank lines skipped; a line without a bar is both keyword and title.
std::vector<PlannedLine> planned_lines(const std::string& lines) {
    std::vector<PlannedLine> out;
    size_t start = 0;
    // The bound is <= so that the last line is read without a line feed after it: for "a\nb",
    // start goes 0, 2, 4 and the loop stops at 4, past the size of 3. Empty text gives one blank
    // line, which is skipped.
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::string_view raw(lines.data() + start, end - start);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        std::string line = trim(raw);
        if (!line.empty()) {
            // Only the first bar separates: "a | b | c" gives the keyword "a" and the title "b |
            // c".
            size_t bar = line.find('|');
            if (bar == std::string::npos)
                out.push_back({line, line});
            else
                out.push_back({trim(std::string_view(line).substr(0, bar)),
                               trim(std::string_view(line).substr(bar + 1))});
        }
        start = end + 1;
    }
    return out;
}

constexpr size_t k_max_brief_title = 500;
constexpr size_t k_max_brief_keyword = 255;

// The intents the prompt catalogue writes instructions for.
bool is_content_intent(std::string_view intent) {
    return intent == "informational" || intent == "commercial" || intent == "commercial_hard" ||
           intent == "comparison";
}

// Every line is checked before any is added, so a refused call adds nothing.
Result<void> check_planned_lines(const std::vector<PlannedLine>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        // Counts the lines planned_lines kept, so blank ones have no number.
        const std::string line = "Line " + std::to_string(i + 1) + ": ";
        const PlannedLine& planned = lines[i];
        if (has_ascii_control(planned.keyword, "\t") || has_ascii_control(planned.title, "\t"))
            return Error(line + "remove the control character (an invisible character such as "
                                "NUL) from the keyword or title.");
        // Both limits count code points, not bytes, so an accented or non-Latin letter does not
        // use up more of the limit.
        if (code_point_count(planned.title) > k_max_brief_title)
            return Error(line + "a title can be at most 500 characters.");
        if (code_point_count(planned.keyword) > k_max_brief_keyword)
            return Error(line + "a keyword can be at most 255 characters.");
    }
    return Ok();
}

} // namespace

Result<uint64_t> add_briefs(App& app, Db& db, CoreServices& services, SiteId site_id,
                            const std::string& lines, const std::string& article_type,
                            const std::string& content_intent, bool schedule,
                            std::optional<int64_t> template_id) {
    if (!is_content_intent(content_intent))
        return Error("The search intent must be informational, commercial, commercial_hard or "
                     "comparison.");
    const std::vector<PlannedLine> planned = planned_lines(lines);
    QV_TRY(check_planned_lines(planned));
    uint64_t added = 0;
    {
        // Held across the comparison and the insert, so no other holder of the lock can add a
        // similar brief in between.
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto site, find_site(held, site_id));
        if (!site) return Error("site not found");
        std::string mode = site->overlap_mode();

        std::vector<std::string> refusals;
        for (const PlannedLine& line : planned) {
            if (mode != "off") {
                // Read again for every line, so briefs added from earlier lines count too.
                auto closest = services.overlap->closest_overlap(held, site_id, std::nullopt,
                                                                 line.keyword, line.title);
                // A duplicate is refused in every mode but "off"; "strict" also refuses any lesser
                // overlap that is found.
                if (closest &&
                    (closest->verdict.level == OverlapLevel::Duplicate || mode == "strict")) {
                    refusals.push_back(line.keyword + " ≈ " + closest->candidate.title);
                    continue;
                }
            }
            QV_TRY(execute(held,
                           "INSERT INTO briefs (site_id,title,focus_keyword,article_type,"
                           "content_intent,template_id) VALUES (?1,?2,?3,?4,?5,?6)",
                           {site_id, line.title, line.keyword, article_type, content_intent,
                            SqlValue(template_id)}));
            // Must be read before the registry insert below, which can change the connection's
            // last row id.
            QV_ASSIGN_OR_RETURN(auto brief_id, query_int(held, "SELECT last_insert_rowid()"));
            // OR IGNORE leaves an already registered keyword with its existing row; the brief is
            // still added and counted.
            QV_TRY(execute(held,
                           "INSERT OR IGNORE INTO keyword_registry (site_id, keyword, type, "
                           "brief_id) VALUES (?1,?2,'focus',?3)",
                           {site_id, to_lower(line.keyword), SqlValue(brief_id)}));
            ++added;
        }
        // Refusals are an error only when nothing was added: with one of three lines refused, the
        // call returns 2 and the refusal is not reported. Text with only blank lines returns 0
        // without an error.
        if (added == 0 && !refusals.empty()) {
            std::string joined;
            for (size_t i = 0; i < refusals.size(); ++i) joined += (i ? "; " : "") + refusals[i];
            return Error("Not added: too close to articles that already exist on this website (" +
                         joined + ").");
        }
    }
    if (schedule) replan_site_schedule(db, site_id);
    emit_data_changed(app);
    return added;
}

} // namespace qv
