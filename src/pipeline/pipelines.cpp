/*
 * Loads, repairs and stores the ordered step lists that article runs follow. A load tries the
 * site's row, then the row for all sites, then the lists built in here, and moves on whenever a
 * row is missing or unreadable. Stored steps pass through normalize_steps both when saved and when
 * loaded, so later changes to the step catalogue also reach old rows. One row exists per kind and
 * site, with a null site standing for all sites.
 */
#include "pipeline/pipelines.h"

#include <algorithm>
#include <set>
#include <utility>

#include "pipeline/step_catalog.h"
#include "pipeline/step_options.h"
#include "platform/text.h"
#include "records/decode_errors.h"
#include "store/store.h"

namespace qv {

namespace {

// In SQL, NULL = NULL is not true, so both sides turn a missing site into 0 to find the row for
// all sites. The upsert and the delete use the same expression and have to change together with
// this one.
constexpr std::string_view k_select_steps =
    "SELECT steps FROM pipelines WHERE kind=?1 AND COALESCE(site_id,0)=COALESCE(?2,0)";

std::vector<Json> article_pipeline() {
    return {make_step("research", "Research facts and sources"),
            make_step("competitors", "Competitor analysis"),
            make_step("write", "Write the article"),
            make_step("seo_review", "SEO review"),
            make_step("eeat_review", "E-E-A-T review"),
            make_step("tailored_rewrite", "Rewrite based on the reviews"),
            make_step("resolve_sources", "Resolve source references"),
            make_step("final_polish", "Final polish (Claude)"),
            make_step("clean_html", "Clean the HTML"),
            make_step("validate_links", "Check external links"),
            make_step("images", "Create images")};
}

std::vector<Json> product_pipeline() {
    return {make_step("product_research", "Research the products"),
            make_step("competitors", "Competitor analysis"),
            make_step("write", "Write the article"),
            make_step("ensure_product_blocks", "Make sure every product block is present"),
            make_step("clean_html", "Clean the HTML"),
            make_step("validate_links", "Check external links"),
            make_step("images", "Create images")};
}

std::vector<Json> rewrite_pipeline() {
    return {make_step("rewrite", "Rewrite with the feedback"),
            make_step("clean_html", "Clean the HTML"),
            make_step("validate_links", "Check external links"),
            make_step("images", "Create images")};
}

// `base`, or "{base}_{n}" with the first n from 2 up that is not taken.
std::string unique_id(const std::string& base, const std::set<std::string>& taken) {
    if (!taken.count(base)) return base;
    // With "write" and "write_2" taken, this gives "write_3". The set is finite, so the loop ends.
    for (int n = 2;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (!taken.count(candidate)) return candidate;
    }
}

std::string display_name(const Step& step) {
    return step.label.empty() ? step.type : step.label;
}

} // namespace

std::string_view pipeline_source_name(PipelineSource source) {
    switch (source) {
    case PipelineSource::Site:
        return "site";
    case PipelineSource::Global:
        return "global";
    case PipelineSource::Default:
        return "default";
    }
    // An enum variable can hold a value outside its list, so a return is needed after the switch.
    return "default";
}

// The id equals the type, which is unique only while a list holds each type once; normalize_steps
// separates repeats.
Json make_step(std::string_view type, std::string_view label) {
    return Json{{"id", type},
                {"type", type},
                {"label", label},
                {"enabled", true},
                {"config", Json::object()}};
}

std::vector<Json> default_pipeline(std::string_view kind) {
    if (kind == "product") return product_pipeline();
    if (kind == "rewrite") return rewrite_pipeline();
    return article_pipeline();
}

// Works in two passes: first it filters and repairs each step in order, then it makes sure the
// writing step is there and enabled. An empty list therefore comes back with one step, not with
// the default pipeline.
NormalizedSteps normalize_steps(std::string_view kind, std::vector<Step> steps) {
    NormalizedSteps out;
    std::set<std::string> ids;
    for (Step& step : steps) {
        // Dropped before its id is recorded, so a removed step does not reserve an id that a later
        // one could use.
        if (find_step_type(step.type) == nullptr) {
            out.notes.push_back("Removed unknown step '" + step.type + "'");
            continue;
        }
        if (!step.config.is_object()) step.config = Json::object();
        // An id of only blanks is replaced by the type, while any other id is kept untrimmed. Two
        // "write" steps without ids become "write" and "write_2". The reference may point at
        // step.id itself, which is fine because unique_id returns a separate string before the
        // assignment.
        const std::string& base = trim(step.id).empty() ? step.type : step.id;
        step.id = unique_id(base, ids);
        ids.insert(step.id);
        out.steps.push_back(std::move(step));
    }

    const std::string required = kind == "rewrite" ? "rewrite" : "write";
    // Finds the first step of the required type; further ones keep their own switch.
    auto found = std::find_if(out.steps.begin(), out.steps.end(),
                              [&](const Step& s) { return s.type == required; });
    if (found != out.steps.end()) {
        if (!found->enabled) {
            found->enabled = true;
            out.notes.push_back("'" + display_name(*found) +
                                "' cannot be switched off: it writes the article");
        }
        return out;
    }

    // The note and the new step take the label from the built-in pipeline, which can differ from
    // the catalogue's label for the same type.
    std::string label = required;
    for (const Json& step : default_pipeline(kind)) {
        if (step["type"] == required) {
            label = step["label"].get<std::string>();
            break;
        }
    }
    // make_step always builds a readable step object.
    Step put_back = read_step(make_step(required, label)).value();
    // The type is absent here, but another step may carry its name as an id, in which case this
    // one becomes "write_2".
    put_back.id = unique_id(required, ids);
    // Goes in ahead of the first step that needs a finished draft: research, seo_review becomes
    // research, write, seo_review. Without such a step the search gives end() and the step is
    // appended.
    auto before = std::find_if(out.steps.begin(), out.steps.end(),
                               [](const Step& s) { return is_post_write_step(s.type); });
    out.steps.insert(before, std::move(put_back));
    out.notes.push_back("'" + label + "' is required and was put back");
    return out;
}

Result<std::vector<Step>> read_stored_steps(std::string_view text) {
    // Checked on the raw text so that excessive nesting is refused before a tree is built from it.
    if (json_nesting_exceeds(text)) return Error("the stored steps are not valid JSON");
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions switched off, a syntax error shows up only as a discarded value, so this
    // test has to precede any use of the result.
    if (parsed.is_discarded()) return Error("the stored steps are not valid JSON");
    // A parsed object keeps one value per member name, so a repeated name can be detected only in
    // the text itself.
    for (const auto& repeated : repeated_step_fields(text))
        if (repeated) return Error(decode_errors::duplicate_field(*repeated));
    if (!parsed.is_array()) return Error("the stored steps are not a list");
    std::vector<Step> steps;
    for (Json& element : parsed) {
        // The first unreadable step ends the call with its error, and the steps read so far are
        // discarded.
        QV_ASSIGN_OR_RETURN(Step step, read_step(std::move(element)));
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string stored_steps_text(const std::vector<Step>& steps) {
    std::string text;
    write_step_text(steps, text);
    return text;
}

// Each candidate row either serves completely or is passed over; steps from two sources are never
// mixed. The repairs apply to the returned copy alone: the row is not rewritten and the notes are
// dropped.
LoadedPipeline load_pipeline(Db& db, std::string_view kind, std::optional<SiteId> site_id) {
    auto held = db.read();
    std::vector<std::pair<PipelineSource, std::optional<SiteId>>> candidates;
    // Order decides precedence here, so the site's own row has to come before the global one.
    if (site_id) candidates.emplace_back(PipelineSource::Site, site_id);
    candidates.emplace_back(PipelineSource::Global, std::nullopt);
    for (const auto& [source, scope] : candidates) {
        auto rows = query_json_rows(held, k_select_steps, {kind, scope});
        if (!rows.ok() || rows->empty()) continue;
        const Json& text = (*rows)[0]["steps"];
        if (!text.is_string()) continue;
        auto steps = read_stored_steps(text.get_ref<const std::string&>());
        if (!steps.ok()) continue;
        return {normalize_steps(kind, std::move(steps).value()).steps, source};
    }
    // The built-in lists skip normalisation, so they must already satisfy it: known types, unique
    // ids and an enabled writing step.
    std::vector<Json> defaults = default_pipeline(kind);
    return {read_steps(Json::array_t(defaults.begin(), defaults.end())), PipelineSource::Default};
}

OrderedJson get_pipeline(Db& db, std::string_view kind, std::optional<SiteId> site_id) {
    LoadedPipeline pipeline = load_pipeline(db, kind, site_id);
    // The answer's own members in ascending order, the steps as typed records in field order.
    OrderedJson answer;
    answer["source"] = pipeline_source_name(pipeline.source);
    answer["steps"] = OrderedJson::array();
    for (const Step& step : pipeline.steps) answer["steps"].push_back(OrderedJson(step));
    return answer;
}

Result<std::vector<std::string>> save_pipeline(Db& db, std::string_view kind,
                                               std::optional<SiteId> site_id,
                                               std::vector<Step> steps) {
    // Normalising and serialising come before the lock, which is then held just for the database
    // write.
    NormalizedSteps normalized = normalize_steps(kind, std::move(steps));
    std::string text = stored_steps_text(normalized.steps);
    auto held = db.lock();
    // The conflict target needs a unique index on the same expression. A plain site_id would not
    // do, since SQLite treats NULLs as distinct and would add another row for all sites at each
    // save.
    QV_TRY(execute(held,
                   "INSERT INTO pipelines (kind, site_id, steps, updated_at) VALUES "
                   "(?1,?2,?3,datetime('now')) ON CONFLICT(kind, COALESCE(site_id,0)) DO UPDATE "
                   "SET steps=?3, updated_at=datetime('now')",
                   {kind, site_id, text}));
    // A member of a local object is not moved implicitly on return, so without std::move the notes
    // would be copied.
    return std::move(normalized.notes);
}

// Deleting a row that does not exist is no error in SQL, so resetting a pipeline that was never
// customised succeeds too.
Result<void> reset_pipeline(Db& db, std::string_view kind, std::optional<SiteId> site_id) {
    auto held = db.lock();
    QV_TRY(execute(held,
                   "DELETE FROM pipelines WHERE kind=?1 AND COALESCE(site_id,0)=COALESCE(?2,0)",
                   {kind, site_id}));
    return Ok();
}

Result<std::vector<PipelineStep>> StoredPipelines::load_pipeline(Db& db, const std::string& kind,
                                                                 std::optional<SiteId> site_id) {
    std::vector<PipelineStep> steps;
    // The qv:: prefix is needed: inside the class the bare name would find this member function
    // instead. The loop keeps the temporary result alive while its steps are moved out, and config
    // and source are left behind.
    for (Step& step : qv::load_pipeline(db, kind, site_id).steps)
        steps.push_back(
            {std::move(step.id), std::move(step.type), std::move(step.label), step.enabled});
    return steps;
}

} // namespace qv
