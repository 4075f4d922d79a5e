/*
 * Provides the commands that show, save and reset pipelines and that manage templates, together
 * with the reader that turns a JSON list into steps. Handlers read state and arguments first and
 * act only when all of them are valid, so a bad step list never reaches `save_pipeline`.
 * `read_steps_arg` looks at the call twice, as raw text and as parsed JSON, because parsing loses
 * repeated members.
 */
#include "commands/pipeline_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "pipeline/default_prompts.h"
#include "pipeline/pipelines.h"
#include "pipeline/step_catalog.h"
#include "pipeline/templates.h"
#include "records/decode_errors.h"
#include "refine/polish_prompts.h"
#include "store/db.h"

namespace qv {

namespace {

// Rows for the pipelines themselves. The catalog and the default prompts need no database;
// reading, saving and resetting address a pipeline by its kind plus an optional site.
void add_pipeline_rows(CommandTable& table) {
    table.add({"pipeline_catalog", Runs::Immediate, [](const CommandCall&) -> Result<Answer> {
                   // The catalog takes no input and can't fail, so its plain value is wrapped in a
                   // `Result` to fit `respond_value`.
                   return respond_value(Result<Json>(pipeline_catalog()));
               }});
    table.add(
        {"pipeline_default_prompt", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(std::string step, read_text_arg(call, "step"));
             QV_ASSIGN_OR_RETURN(std::string lang, read_text_arg(call, "lang"));
             // The polish and proofread prompts are defined with the refine code and are passed in
             // here, in that order. Swapping the two would still compile but would mix up the
             // prompts.
             return respond_text(pipeline_default_prompt(
                 step, lang, {k_polish_system_prompt, k_proofread_system_prompt}));
         }});
    table.add({"get_pipeline", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(std::string kind, read_text_arg(call, "kind"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_value(Result<OrderedJson>(get_pipeline(*db, kind, site_id)));
               }});
    table.add({"save_pipeline", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(std::string kind, read_text_arg(call, "kind"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(auto steps, read_steps_arg(call, "steps"));
                   // The steps are already decoded at this point and are moved in, as they are not
                   // used again. Success is answered with a list of texts, not with an empty
                   // reply.
                   return respond_text_list(save_pipeline(*db, kind, site_id, std::move(steps)));
               }});
    table.add({"reset_pipeline", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(std::string kind, read_text_arg(call, "kind"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_unit(reset_pipeline(*db, kind, site_id));
               }});
}

// Rows for templates and for the per-brief settings that go with them. Those that change something
// answer with an id, a count or nothing, depending on the function called.
void add_template_rows(CommandTable& table) {
    table.add({"list_templates", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_list(list_templates(*db, site_id));
               }});
    table.add({"save_template", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(Json object, read_json_arg(call, "template"));
                   return respond_id(save_template(call.app(), *db, object));
               }});
    table.add({"assign_template", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(std::string scope, read_text_arg(call, "scope"));
                   QV_ASSIGN_OR_RETURN(auto ids, read_int_list_arg(call, "ids"));
                   QV_ASSIGN_OR_RETURN(auto template_id, read_optional_int_arg(call, "templateId"));
                   // One template id applies to the whole `ids` list within the given scope.
                   // `templateId` may be missing, and the empty optional is passed on as it is.
                   // The answer is a count, which the caller should not assume equals the length
                   // of `ids`.
                   return respond_count(assign_template(call.app(), *db, scope, ids, template_id));
               }});
    table.add({"delete_template", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(delete_template(call.app(), *db, id));
               }});
    table.add({"set_template_data", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(BriefId brief_id, read_id_arg<BriefId>(call, "briefId"));
                   QV_ASSIGN_OR_RETURN(Json data, read_json_arg(call, "data"));
                   return respond_unit(set_template_data(call.app(), *db, brief_id, data));
               }});
    table.add(
        {"template_for_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(BriefId brief_id, read_id_arg<BriefId>(call, "briefId"));
             return respond_value(template_for_brief(*db, brief_id));
         }});
    table.add({"set_brief_external_links", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto brief_ids, read_id_list_arg<BriefId>(call, "briefIds"));
                   QV_ASSIGN_OR_RETURN(auto count, read_optional_count_arg(call, "count"));
                   // `count` is optional and gets no default here, so "not given" stays distinct
                   // from zero. One value goes to all the listed briefs.
                   return respond_count(
                       set_brief_external_links(call.app(), *db, brief_ids, count));
               }});
}

} // namespace

// The text is scanned before the argument is read, and the outcome is used only inside the reader
// below. That scan yields one entry per step position, set when a field occurs twice in that step.
Result<std::vector<Step>> read_steps_arg(const CommandCall& call, std::string_view key) {
    // The parsed arguments hold only the last of a step's repeated members; the text shows them.
    const auto repeated = repeated_step_fields(call.args_text(), key);
    // The lambda holds `repeated` by reference, so it may run only while this function is active
    // and must not be stored.
    return read_arg_with<std::vector<Step>>(
        call, key, [&repeated](const Json& value) -> Result<std::vector<Step>> {
            // Anything but an array is refused, including a single step object that is not wrapped
            // in a list.
            if (!value.is_array()) return Error(invalid_type(value, "a sequence"));
            std::vector<Step> steps;
            steps.reserve(value.size());
            for (size_t i = 0; i < value.size(); ++i) {
                // The text scan may give fewer entries than the array has, hence the bound check.
                // Within one step the repeated field is reported before decoding; across steps the
                // earliest problem wins. With three steps where the second names a field twice,
                // step 0 is decoded, `i` = 1 returns the duplicate error and step 2 is never
                // looked at. Had step 0 failed to decode, its error would be returned instead.
                if (i < repeated.size() && repeated[i])
                    return Error(decode_errors::duplicate_field(*repeated[i]));
                QV_ASSIGN_OR_RETURN(Step step, read_step_ref(value[i]));
                steps.push_back(std::move(step));
            }
            // An empty array gives an empty list and counts as success, so whether a pipeline may
            // have no steps is not decided here.
            return steps;
        });
}

void register_pipeline_commands(CommandTable& table) {
    add_pipeline_rows(table);
    add_template_rows(table);
}

} // namespace qv
