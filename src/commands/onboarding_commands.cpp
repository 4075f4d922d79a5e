/*
 * Connects the commands for setting up a site to the functions that do the work. The first three
 * rows need only a domain and no database; the drafting and help rows also fetch the `Db`. Nothing
 * is kept between calls, so each later step must send again what it needs, such as name, domain
 * and language. A handler that can't read one of its arguments returns that error before any work
 * starts.
 */
#include "commands/onboarding_commands.h"

#include "commands/readers.h"
#include "commands/responders.h"
#include "onboarding/connect_help.h"
#include "onboarding/domain_check.h"
#include "onboarding/platform_detection.h"
#include "onboarding/site_profile.h"
#include "onboarding/site_scan.h"
#include "store/store.h"

namespace qv {

// The rows do not depend on each other or on their order here. The order of use is up to the
// caller, since no handler checks that another ran before it.
void register_onboarding_commands(CommandTable& table) {
    table.add({"check_domain", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(std::string domain, read_text_arg(call, "domain"));
                   return respond_value(check_domain(domain));
               }});
    table.add({"detect_platform", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(std::string domain, read_text_arg(call, "domain"));
                   return respond_value(detect_platform(domain));
               }});
    table.add(
        {"site_scan_website", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(std::string domain, read_text_arg(call, "domain"));
             return respond_text(site_scan_website(domain));
         }});
    table.add(
        {"site_setup_prefill", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
             QV_ASSIGN_OR_RETURN(std::string domain, read_text_arg(call, "domain"));
             QV_ASSIGN_OR_RETURN(std::string language, read_text_arg(call, "language"));
             QV_ASSIGN_OR_RETURN(std::string scan, read_text_arg(call, "scan"));
             // `scan` is text supplied by the caller; this row does not scan the site itself. It
             // is required like the others, so a caller without scan results still has to send the
             // argument. The reply is a list of texts.
             return respond_text_list(site_setup_prefill(*db, name, domain, language, scan));
         }});
    table.add(
        {"site_setup_generate", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(std::string name, read_text_arg(call, "name"));
             QV_ASSIGN_OR_RETURN(std::string domain, read_text_arg(call, "domain"));
             QV_ASSIGN_OR_RETURN(std::string language, read_text_arg(call, "language"));
             // `answers` is read as one list of texts and passed on whole. Its length and order
             // are not checked here, so any such rule has to be kept by `site_setup_generate`.
             QV_ASSIGN_OR_RETURN(auto answers, read_text_list_arg(call, "answers"));
             return respond_value(site_setup_generate(*db, name, domain, language, answers));
         }});
    table.add({"connect_help", Runs::Background, [](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
                   HelpRequest request;
                   // The request is filled field by field, and `connect_help` runs only once all
                   // five texts have been read. If `domain` is missing, for instance, the call
                   // fails there although platform, address and error were already read. `error`
                   // is plain input text and has nothing to do with a failure of this command.
                   QV_ASSIGN_OR_RETURN(request.platform, read_text_arg(call, "platform"));
                   QV_ASSIGN_OR_RETURN(request.webhook_url, read_text_arg(call, "webhookUrl"));
                   QV_ASSIGN_OR_RETURN(request.error, read_text_arg(call, "error"));
                   QV_ASSIGN_OR_RETURN(request.domain, read_text_arg(call, "domain"));
                   QV_ASSIGN_OR_RETURN(request.language, read_text_arg(call, "language"));
                   return respond_text(connect_help(*db, request));
               }});
}

} // namespace qv
