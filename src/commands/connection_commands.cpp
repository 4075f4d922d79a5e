#include "commands/connection_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "publish/connection_tests.h"
#include "publish/enqueue.h"
#include "publish/site_rules.h"
#include "store/site_row.h"
#include "store/sites.h"
#include "store/store.h"

namespace qv {

namespace {

// A site record of the form's values, never stored: the receiver tests read only these members.
Site unsaved_site(const std::string& platform, const std::string& webhook_url,
                  const std::string& api_key, const std::optional<Json>& custom) {
    Site site;
    site.webhook_url = webhook_url;
    site.api_key = api_key;
    site.settings["platform"] = platform;
    site.settings["custom"] = custom ? *custom : Json::object();
    return site;
}

Result<std::string> test_values(const Site& site, const std::string& platform) {
    if (platform == k_platform_custom) return test_custom_endpoint(site);
    QV_TRY(test_site_connection(site));
    return std::string();
}

} // namespace

void register_connection_commands(CommandTable& table) {
    table.add({"test_site", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   QV_ASSIGN_OR_RETURN(SiteId id, read_id_arg<SiteId>(call, "id"));
                   QV_ASSIGN_OR_RETURN(const Site site, load_site(*db, id));
                   if (auto tested = test_site_connection(site); !tested.ok())
                       return respond_unit(std::move(tested));
                   // A framework site that answers is linked to the hosted queue here, so its
                   // first future-dated article already goes through the queue. A package
                   // without the link route still takes articles directly: the test passes.
                   Result<void> linked = link_framework_site(*db, site);
                   if (!linked.ok() && linked.error_kind() == ErrorKind::Unavailable) linked = Ok();
                   return respond_unit(std::move(linked));
               }});
    table.add(
        {"test_connection_values", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(std::string platform, read_text_arg(call, "platform"));
             QV_ASSIGN_OR_RETURN(std::string webhook_url, read_text_arg(call, "webhookUrl"));
             QV_ASSIGN_OR_RETURN(std::string api_key, read_text_arg(call, "apiKey"));
             QV_ASSIGN_OR_RETURN(std::optional<Json> custom,
                                 read_optional_json_arg(call, "custom"));
             QV_ASSIGN_OR_RETURN(auto site_id, read_optional_id_arg<SiteId>(call, "siteId"));
             if (api_key == k_saved_secret) {
                 // The editor shows the saved secret as the marker: the test uses the saved one,
                 // and a site that has none (or no site) is tested without a secret.
                 api_key.clear();
                 if (site_id) {
                     QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                     QV_ASSIGN_OR_RETURN(api_key, site_secret(*db, *site_id));
                 }
             }
             // So does a receiver address whose password is shown as the marker.
             if (webhook_url.find(k_saved_secret) != std::string::npos) {
                 std::string stored;
                 if (site_id) {
                     QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                     QV_ASSIGN_OR_RETURN(const Site saved, load_site(*db, *site_id));
                     stored = saved.webhook_url;
                 }
                 webhook_url = saved_url(webhook_url, stored);
             }
             const Site site = unsaved_site(platform, webhook_url, api_key, custom);
             return respond_text(test_values(site, platform));
         }});
}

} // namespace qv
