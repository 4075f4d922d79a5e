/*
 * Opens the program's database and offers the stored briefs, articles, sites, logs and settings as
 * commands. setup_app puts the Db and the CoreServices into the StateRegistry, and the rows added
 * by register_core_commands fetch them from there when a call runs. A call made before that
 * answers a "state not managed" error. Commands and background loop share these same two objects,
 * so a row that changes publishing state through the services is seen by the loop.
 */
#include "commands/core_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "store/articles.h"
#include "store/briefs.h"
#include "store/kept_ends.h"
#include "store/settings.h"
#include "store/sites.h"
#include "store/startup.h"
#include "workflows/add_briefs.h"
#include "workflows/article_tasks.h"
#include "workflows/background_loop.h"
#include "workflows/brief_progress.h"
#include "workflows/brief_tasks.h"

namespace qv {

namespace {

// The services are registered with the database at start-up; no call reads them from its
// arguments.
Result<std::shared_ptr<CoreServices>> services_of(const CommandCall& call) {
    // Found by the type CoreServices; "services" appears only in the error text when none is
    // registered.
    return call.state<CoreServices>("services");
}

// Brief rows, by name.
void add_brief_rows(CommandTable& table) {
    // The reads run in the order written and the first failure is the answer, so add_briefs is not
    // called with part of its arguments.
    table.add({"add_briefs", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string lines, read_text_arg(call, "lines"));
                   QV_ASSIGN_OR_RETURN(std::string article_type,
                                       read_text_arg(call, "articleType"));
                   QV_ASSIGN_OR_RETURN(std::string intent, read_text_arg(call, "contentIntent"));
                   QV_ASSIGN_OR_RETURN(bool schedule, read_bool_arg(call, "schedule"));
                   // An absent templateId is passed on as an empty optional, not as 0.
                   QV_ASSIGN_OR_RETURN(auto template_id, read_optional_int_arg(call, "templateId"));
                   return respond_count(add_briefs(app, *db, *services, site_id, lines,
                                                   article_type, intent, schedule, template_id));
               }});
    // The table marks this name Access::Reads, so it may run beside the command thread. It must
    // therefore go on reading only; a write added here would escape the arrival order that writing
    // commands keep.
    table.add({"brief_progress", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(BriefId id, read_id_arg<BriefId>(call, "id"));
                   return respond_value(brief_progress(*db, *services, id));
               }});
    table.add({"delete_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(BriefId id, read_id_arg<BriefId>(call, "id"));
                   return respond_unit(delete_brief(app, *db, id));
               }});
    table.add({"generate_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(BriefId id, read_id_arg<BriefId>(call, "id"));
                   // Passes both shared pointers, not references as delete_brief does, so work
                   // that continues after this call has answered can keep the database and the
                   // services alive.
                   return respond_unit(generate_brief(app, db, services, id));
               }});
    table.add({"get_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(BriefId id, read_id_arg<BriefId>(call, "id"));
                   return respond_value(get_brief(*db, id));
               }});
    table.add({"list_briefs", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto status, read_optional_text_arg(call, "status"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(auto search, read_optional_text_arg(call, "search"));
                   // The result is already JSON text and is sent as it is, which spares building a
                   // Json value for each row of a long list.
                   return respond_json_text(list_briefs_text(*db, status, site_id, search));
               }});
    table.add({"pipeline_stats", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
                   return respond_value(pipeline_stats(*db, site_id));
               }});
    table.add({"reject_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(BriefId id, read_id_arg<BriefId>(call, "id"));
                   QV_ASSIGN_OR_RETURN(std::string action, read_text_arg(call, "action"));
                   QV_ASSIGN_OR_RETURN(std::string feedback, read_text_arg(call, "feedback"));
                   // Shared pointers again, as in generate_brief, so that work begun here may
                   // outlast the call.
                   return respond_unit(reject_brief(app, db, services, id, action, feedback));
               }});
    table.add({"resend_briefs", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // Reads the whole list before anything is sent again: one bad id fails the
                   // call, not just its own entry.
                   QV_ASSIGN_OR_RETURN(auto ids, read_id_list_arg<BriefId>(call, "ids"));
                   return respond_count(resend_briefs(app, *db, ids));
               }});
    // Uses none of the optional readers: the editor sends the full set of values, including those
    // the user left alone.
    table.add(
        {"update_brief", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             App& app = call.app();
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(BriefId id, read_id_arg<BriefId>(call, "id"));
             QV_ASSIGN_OR_RETURN(std::string title, read_text_arg(call, "title"));
             QV_ASSIGN_OR_RETURN(std::string keyword, read_text_arg(call, "focusKeyword"));
             QV_ASSIGN_OR_RETURN(auto secondary, read_text_list_arg(call, "secondaryKeywords"));
             QV_ASSIGN_OR_RETURN(std::string instructions, read_text_arg(call, "instructions"));
             return respond_unit(
                 update_brief(app, *db, id, title, keyword, secondary, instructions));
         }});
}

void add_article_rows(CommandTable& table) {
    table.add({"check_quality", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "id"));
                   return respond_value(check_quality(app, *db, *services, id));
               }});
    // Background, unlike delete_brief. The kind is fixed by the name list, so changing it means
    // changing both places, or add aborts at start-up.
    table.add({"delete_article", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "id"));
                   return respond_unit(delete_article(app, *db, *services, id));
               }});
    table.add({"get_article", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "id"));
                   // Kept as a local Json because a member may be added below. The is_object test
                   // there matters: indexing a null Json by name would turn it into an object
                   // holding nothing but next_publish_try, and indexing an array by name would
                   // throw.
                   QV_ASSIGN_OR_RETURN(Json article, get_article(*db, id));
                   // After a failed background send the editor says when the next try is.
                   if (auto next = services->publishing->next_try(*db, id);
                       next && article.is_object())
                       article["next_publish_try"] = *next;
                   // Wrapped in a Result again because respond_value takes the outcome of a call,
                   // not a bare value.
                   return respond_value(Result<Json>(std::move(article)));
               }});
    table.add({"get_quality", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "id"));
                   return respond_list(get_quality(*db, id));
               }});
    table.add({"list_articles", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // Null when the caller takes answers whole; then the full text is built and
                   // returned in one go.
                   AnswerPieces* pieces = call.answer_pieces();
                   // With pieces, the text returned at the end is just the remainder. If "[1,2"
                   // was sent and ",3]" is returned, the page receives [1,2,3]; returning the full
                   // list here would send the first rows twice.
                   if (!pieces) return respond_json_text(list_articles_text(*db));
                   // 20,000 rows go out as they are read, not once all are.
                   return respond_json_text(list_articles_text(
                       *db, [pieces](std::string&& piece) { pieces->send(std::move(piece)); }));
               }});
    table.add({"update_article", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   App& app = call.app();
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   // No separate id is read, so the article object itself has to say which article
                   // it is.
                   QV_ASSIGN_OR_RETURN(Json article, read_json_arg(call, "article"));
                   return respond_unit(update_article(app, *db, *services, article));
               }});
}

void add_site_and_settings_rows(CommandTable& table) {
    table.add({"delete_site", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId id, read_id_arg<SiteId>(call, "id"));
                   return respond_unit(delete_site(*db, id));
               }});
    table.add({"get_settings", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   return respond_value(get_settings(*db));
               }});
    table.add({"list_logs", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   return respond_list(list_logs(*db));
               }});
    table.add({"list_sites", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   return respond_list(list_sites(*db));
               }});
    table.add({"site_secret", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The argument is named "siteId" here but "id" in delete_site. The names are
                   // part of the interface with the page and cannot be evened out on one side
                   // alone.
                   QV_ASSIGN_OR_RETURN(SiteId id, read_id_arg<SiteId>(call, "siteId"));
                   // Answers the secret as plain text in a command of its own, so the page has to
                   // ask for it by site.
                   return respond_text(site_secret(*db, id));
               }});
    table.add({"save_settings", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   // The settings arrive as one map from name to text, so a new setting needs no
                   // change to this row.
                   QV_ASSIGN_OR_RETURN(auto values, read_text_map_arg(call, "values"));
                   return respond_unit(save_settings(*db, values));
               }});
    table.add({"save_site", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto services, services_of(call));
                   QV_ASSIGN_OR_RETURN(Json site, read_json_arg(call, "site"));
                   // Left as a Result instead of being unwrapped: a failed save skips the
                   // publishing step below and its error still reaches the page through
                   // respond_id.
                   auto saved = save_site(*db, site);
                   // New connection settings may mend what made its sends fail: the waiting
                   // articles of the site are tried on the next cycle, not after their pause.
                   if (saved.ok()) services->publishing->site_settings_saved(*db, *saved);
                   // The move has to stay last, since the step above still reads the saved id.
                   return respond_id(std::move(saved));
               }});
}

} // namespace

// The order of the three calls does not matter, as add looks names up by itself. Call this once
// for a table: a second time aborts on the first repeated name.
void register_core_commands(CommandTable& table) {
    add_brief_rows(table);
    add_article_rows(table);
    add_site_and_settings_rows(table);
}

Result<void> setup_app(App& app, StateRegistry& states) {
    // The braces stand for a default SetupOptions, which selects the overload below.
    return setup_app(app, states, {});
}

Result<void> setup_app(App& app, StateRegistry& states, const SetupOptions& options) {
    // Without a clock in the options the system clock is used; a caller that passes its own can
    // control the time the store sees.
    Clock& clock = options.clock ? *options.clock : system_clock();
    // Services given by the caller are shared with it, so it can reach the same objects as the
    // commands; otherwise a fresh set is made.
    auto services = options.services ? options.services : std::make_shared<CoreServices>();
    // Comes before any registration. If the store does not open, setup ends here with its error,
    // nothing is registered and no loop is started.
    QV_ASSIGN_OR_RETURN(std::shared_ptr<Db> db,
                        open_store(app.data_folder(), clock, options.hooks));
    // A run's end saved late (after a full disk) changes what the views show.
    App* announcer = &app;
    // The callback holds a plain pointer to app, so app must outlive the store. It is set before
    // the loop starts, so an end the loop writes late is announced too.
    db->kept_ends().on_written([announcer] { emit_data_changed(*announcer); });
    // Registered under exactly the type the rows ask for with state<Db>; another type, even a
    // derived one, would not be found.
    states.manage<Db>(db);
    states.manage<CoreServices>(services);
    // Left out when the options carry none, so a command asking for the library then gets the
    // "state not managed" error, not a null pointer.
    if (options.library) states.manage<KnowledgeLibrary>(options.library);
    // Last, so the loop starts with the callback and shared state in place. It gets the same
    // pointers as the commands; with start_loop off, the commands work without it.
    if (options.start_loop) start_background_loop(app, db, services);
    return Ok();
}

} // namespace qv
