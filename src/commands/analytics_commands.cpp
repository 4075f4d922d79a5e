/*
 * Connects the analytics command names to the functions behind them, in two groups: the connection
 * with Google and the reports. A handler fetches the database, reads its arguments in order,
 * returns the first error it meets and otherwise passes everything to one analytics function.
 * Commands that need Google get a client made for that one call, so no client is shared between
 * calls. The report rows make no client and work from the database.
 */
#include "commands/analytics_commands.h"

#include "analytics/connection.h"
#include "analytics/reports.h"
#include "analytics/roi.h"
#include "analytics/sync.h"
#include "commands/readers.h"
#include "commands/responders.h"

namespace qv {

namespace {

// Takes the clock of the database, so the client and the store go by the same time; a database
// with a replaced clock gives a client that follows it. Both base addresses are the defaults, so a
// caller that needs others must build its client itself.
GoogleClient google_client(Db& db) {
    return new_google_client(default_data_api_base(), default_webmasters_base(), db.clock());
}

void add_connection_rows(CommandTable& table) {
    // Credentials and property are required, while the Search Console address is optional and is
    // passed on as missing when absent. This runs in the background because it is given a Google
    // client to work with.
    table.add(
        {"analytics_connect", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(std::string credentials, read_text_arg(call, "credentials"));
             QV_ASSIGN_OR_RETURN(std::string property, read_text_arg(call, "propertyId"));
             QV_ASSIGN_OR_RETURN(auto sc_url, read_optional_text_arg(call, "searchConsoleUrl"));
             return respond_value(analytics_connect(call.app(), *db, google_client(*db), site_id,
                                                    credentials, property, sc_url));
         }});
    // Takes no credentials from the caller, so the test can only go by what the database has for
    // this site. It is not given the app either, unlike connecting and disconnecting.
    table.add({"analytics_test", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   return respond_value(test_analytics_access(*db, google_client(*db), site_id));
               }});
    // Makes no Google client, so disconnecting does not depend on one and can run as an immediate
    // command.
    table.add(
        {"analytics_disconnect", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             return respond_unit(analytics_disconnect(call.app(), *db, site_id));
         }});
    // Immediate, unlike the other two rows that deal with Google access, and it makes no client
    // here. It passes the database handle itself where its neighbours pass a reference. The answer
    // carries no figures, only success or the error.
    table.add({"analytics_sync", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   return respond_unit(analytics_sync(call.app(), db, site_id));
               }});
}

// Every row here is immediate, so a function called from one should not wait for the network. The
// period in days is optional wherever it is read, and no default is filled in here: the report
// function gets the missing value and decides.
void add_report_rows(CommandTable& table) {
    table.add({"analytics_status", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   return respond_value(analytics_status(*db, site_id));
               }});
    table.add(
        {"analytics_overview", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(auto days, read_optional_int_arg(call, "days"));
             return respond_value(analytics_overview(*db, site_id, days));
         }});
    // Reads an article id and no site id, so the caller need not know which site the article
    // belongs to.
    table.add({"analytics_article", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(auto article_id, read_id_arg<ArticleId>(call, "articleId"));
                   QV_ASSIGN_OR_RETURN(auto days, read_optional_int_arg(call, "days"));
                   return respond_value(analytics_article(*db, article_id, days));
               }});
    table.add(
        {"analytics_cluster_roi", Runs::Immediate, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
             QV_ASSIGN_OR_RETURN(auto days, read_optional_int_arg(call, "days"));
             return respond_value(analytics_cluster_roi(*db, site_id, days));
         }});
    // The cluster id is a plain integer, while sites and articles have id types of their own. The
    // compiler therefore cannot tell it from some other number passed in its place.
    table.add({"analytics_cluster_detail", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(int64_t cluster_id, read_int_arg(call, "clusterId"));
                   QV_ASSIGN_OR_RETURN(auto days, read_optional_int_arg(call, "days"));
                   return respond_value(analytics_cluster_detail(*db, cluster_id, days));
               }});
    // All amounts and the currency are required, so a caller that wants to change one value must
    // send the others along too.
    table.add({"analytics_set_roi_config", Runs::Immediate,
               [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId site_id, read_id_arg<SiteId>(call, "siteId"));
                   QV_ASSIGN_OR_RETURN(double value, read_number_arg(call, "conversionValue"));
                   QV_ASSIGN_OR_RETURN(double article, read_number_arg(call, "costPerArticle"));
                   QV_ASSIGN_OR_RETURN(double pillar, read_number_arg(call, "costPerPillar"));
                   QV_ASSIGN_OR_RETURN(std::string currency, read_text_arg(call, "currency"));
                   // The three amounts are all doubles, so swapping two of them still compiles;
                   // keep them in the order conversion value, article cost, pillar cost.
                   return respond_unit(analytics_set_roi_config(call.app(), *db, site_id, value,
                                                                article, pillar, currency));
               }});
}

} // namespace

// Both groups go into the same table, and neither depends on the other being added first.
void register_analytics_commands(CommandTable& table) {
    add_connection_rows(table);
    add_report_rows(table);
}

} // namespace qv
