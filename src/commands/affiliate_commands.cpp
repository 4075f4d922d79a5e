/*
 * Connects the affiliate command names to the functions that do the work. Each row's handler takes
 * what it needs from the call, the database first and then the arguments, and stops with the error
 * of the first one that cannot be read. Only when all are read does it call the affiliate
 * function, whose result a responder turns into the answer. The handlers capture nothing and keep
 * no state between calls.
 */
#include "commands/affiliate_commands.h"

#include "affiliate/affiliate.h"
#include "commands/readers.h"
#include "commands/responders.h"

namespace qv {

// The command names and argument keys are the contract with the callers, so renaming one here
// breaks them without a compile error. The order of the reads decides which error a call with
// several bad arguments gets.
void register_affiliate_commands(CommandTable& table) {
    // Needs neither database nor arguments and cannot fail, so it builds the Answer directly
    // instead of going through a responder.
    table.add({"affiliate_providers", Runs::Immediate,
               [](const CommandCall&) -> Result<Answer> { return Answer(affiliate_providers()); }});
    table.add(
        {"affiliate_site_state", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             return respond_value(affiliate_site_state(*db, site_id));
         }});
    // The provider is required here, unlike in the master feed row below. This row looks at no
    // field inside creds; it passes the JSON on as it came.
    table.add({"affiliate_save_credentials", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(std::string provider, read_text_arg(call, "provider"));
                   QV_ASSIGN_OR_RETURN(Json creds, read_json_arg(call, "creds"));
                   // respond_unit answers success without a value, so the caller learns only that
                   // the save worked or why it failed.
                   return respond_unit(
                       affiliate_save_credentials(call.app(), *db, site_id, provider, creds));
               }});
    table.add({"affiliate_set_masterfeed", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   // A missing provider is passed on as missing; this row does not choose one in
                   // its place.
                   QV_ASSIGN_OR_RETURN(auto provider, read_optional_text_arg(call, "provider"));
                   return respond_unit(
                       affiliate_set_masterfeed(call.app(), *db, site_id, provider));
               }});
    table.add(
        {"affiliate_search", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             // The reads below assign to fields of this request instead of declaring variables. If
             // one fails, the half-filled request is dropped with the handler and no search
             // starts.
             SearchRequest request;
             QV_ASSIGN_OR_RETURN(request.query, read_text_arg(call, "query"));
             QV_ASSIGN_OR_RETURN(request.provider, read_optional_text_arg(call, "provider"));
             QV_ASSIGN_OR_RETURN(request.category_id, read_optional_text_arg(call, "categoryId"));
             // Page and page size get no default and no upper limit here; affiliate_search
             // receives them as read, or as missing.
             QV_ASSIGN_OR_RETURN(request.page, read_optional_count_arg(call, "page"));
             QV_ASSIGN_OR_RETURN(request.page_size, read_optional_count_arg(call, "pageSize"));
             return respond_value(affiliate_search(db, site_id, request));
         }});
    // The ean is required but taken as plain text, so its length and digits are not checked in
    // this row. Like the search, it passes the database handle itself, not a reference to the
    // database.
    table.add(
        {"affiliate_product", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(std::string ean, read_text_arg(call, "ean"));
             QV_ASSIGN_OR_RETURN(auto provider, read_optional_text_arg(call, "provider"));
             return respond_value(affiliate_product(db, site_id, ean, provider));
         }});
    // The only background row in this table that also passes the app on. excludeProvider is
    // optional, and without it the function is told of no provider to leave out.
    table.add(
        {"affiliate_find_links", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(std::string ean, read_text_arg(call, "ean"));
             QV_ASSIGN_OR_RETURN(auto exclude, read_optional_text_arg(call, "excludeProvider"));
             return respond_value(affiliate_find_links(call.app(), db, site_id, ean, exclude));
         }});
    // Both filters are optional and independent of each other: a parentId may come without a
    // provider, and this row does not object.
    table.add(
        {"affiliate_categories", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(auto provider, read_optional_text_arg(call, "provider"));
             QV_ASSIGN_OR_RETURN(auto parent, read_optional_text_arg(call, "parentId"));
             return respond_value(affiliate_categories(db, site_id, provider, parent));
         }});
    // Uses respond_value, so the outcome of the validation reaches the caller as a value, while an
    // error means that the validation itself could not be done. The reference *db is good for the
    // whole call because the handler holds db until it returns.
    table.add(
        {"affiliate_validate", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(std::string provider, read_text_arg(call, "provider"));
             return respond_value(affiliate_validate(*db, site_id, provider));
         }});
    // All arguments are read before the function runs, so a call with an unreadable briefs list
    // creates nothing. The provider is one for the whole call, next to the list, and may be
    // missing.
    table.add(
        {"affiliate_create_briefs", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(auto provider, read_optional_text_arg(call, "provider"));
             QV_ASSIGN_OR_RETURN(auto briefs, read_json_list_arg(call, "briefs"));
             return respond_value(
                 affiliate_create_briefs(call.app(), *db, site_id, provider, briefs));
         }});
}

} // namespace qv
