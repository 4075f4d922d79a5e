/*
 * Connects the learning commands to the code that keeps lessons and prompt suggestions. Each row
 * takes the `Db`, reads its arguments and makes one call; an unreadable argument returns before
 * that call, so nothing is changed. The rows are split into two helpers, one for rules and one for
 * suggestions, which share no state and both fill the same table. Most rows also pass the app
 * along, and one announces the data change itself.
 */
#include "commands/learning_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "learning/learning_overview.h"
#include "learning/lesson_learning.h"
#include "learning/prompt_suggestions.h"

namespace qv {

namespace {

// Adds the rows that work on the learned rules. Adding a rule and learning from an article are
// marked to run in the background; the others are immediate.
void add_rule_rows(CommandTable& table) {
    table.add({"learning_add", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // Read as a plain optional integer rather than a `SiteId`, because the learning
                   // functions take it in that form. Leaving it out is valid and is passed on as
                   // no site.
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_int_arg(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string rule, read_text_arg(call, "rule"));
                   return respond_unit(learning_add(call.app(), *db, site_id, rule));
               }});
    table.add(
        {"learning_learn_now", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(auto article_id, read_id_arg<ArticleId>(call, "articleId"));
             // Learns from the given article right away and gives back a count or an error. The
             // call receives no app, which is why the row itself has to announce the change.
             auto count = build_lesson_context(*db, article_id, true);
             // Only a success is announced, and a count of 0 is a success too. The test must come
             // before the next line, which moves `count` away.
             if (count.ok()) emit_data_changed(call.app());
             // Passes on the whole result, so a failure reaches the caller with its own error. The
             // number answered is a count, although the responder is the one used for ids.
             return respond_id(std::move(count));
         }});
    table.add({"learning_overview", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_int_arg(call, "siteId"));
                   return respond_value(learning_overview(*db, site_id));
               }});
    table.add({"learning_delete", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(learning_delete(call.app(), *db, id));
               }});
    table.add({"learning_promote", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(learning_promote(call.app(), *db, id));
               }});
    table.add(
        {"learning_set_enabled", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
             // The wanted state is sent explicitly instead of being toggled, so repeating the same
             // call asks for the same state again.
             QV_ASSIGN_OR_RETURN(bool enabled, read_bool_arg(call, "enabled"));
             return respond_unit(learning_set_enabled(call.app(), *db, id, enabled));
         }});
    table.add({"learning_set_auto", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(bool enabled, read_bool_arg(call, "enabled"));
                   // A single switch with neither rule id nor site, so it isn't tied to one rule.
                   // It gets no app, and this row announces no change.
                   return respond_unit(learning_set_auto(*db, enabled));
               }});
}

// Adds the rows that request a prompt suggestion, apply or dismiss it, and roll back. Only the
// request runs in the background; the other three act on an id given by the caller.
void add_suggestion_rows(CommandTable& table) {
    table.add({"learning_suggest_prompt", Runs::Background,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_int_arg(call, "siteId"));
                   // Answers a number or the error. With no `siteId` the request is passed on
                   // without a site.
                   return respond_id(learning_suggest_prompt(call.app(), *db, site_id));
               }});
    table.add({"learning_apply_suggestion", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(learning_apply_suggestion(call.app(), *db, id));
               }});
    table.add({"learning_dismiss_suggestion", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(learning_dismiss_suggestion(call.app(), *db, id));
               }});
    table.add({"learning_rollback", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The id is handed on as it is; whether it names something that can be rolled
                   // back is for the called function to decide, and its error becomes the answer.
                   QV_ASSIGN_OR_RETURN(int64_t id, read_int_arg(call, "id"));
                   return respond_unit(learning_rollback(call.app(), *db, id));
               }});
}

} // namespace

void register_learning_commands(CommandTable& table) {
    add_rule_rows(table);
    add_suggestion_rows(table);
}

} // namespace qv
