/*
 * Turns three front-end commands into calls on the exports code. Each row fetches the shared `Db`,
 * reads its arguments by their camelCase names and wraps the outcome with a responder. The first
 * state or argument that fails ends the row with that error, so no work starts on partial input.
 */
#include "commands/export_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "exports/site_export.h"
#include "exports/translations.h"

namespace qv {

void register_export_commands(CommandTable& table) {
    table.add({"list_translations", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto article_id, read_id_arg<ArticleId>(call, "articleId"));
                   return respond_list(list_translations(*db, article_id));
               }});
    table.add({"translate_article", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto article_id, read_id_arg<ArticleId>(call, "articleId"));
                   QV_ASSIGN_OR_RETURN(auto languages,
                                       read_optional_text_list_arg(call, "languages"));
                   // Takes the `db` handle itself, where the other rows pass a reference. Nothing
                   // from this call reaches the answer, which is a plain success, so the caller
                   // can't learn the outcome from it.
                   translate_article(call.app(), db, article_id, std::move(languages));
                   return respond_unit(Ok());
               }});
    table.add({"export_site_zip", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_id_arg<SiteId>(call, "siteId"));
                   return respond_text(export_site_zip(*db, site_id, call.app().folders().desktop));
               }});
}

} // namespace qv
