/*
 * Holds the fixed list of command names and carries a call from request body to answer. At
 * start-up CommandTable::add checks each row against the list; later call_from_body builds the
 * call, find gives the row and run_command runs it. The Answer that comes back is written as JSON
 * text by dump. For a long answer, AnswerPieces passes text between the command's thread and the
 * reading thread, with one mutex guarding what waits. The name list must stay in ascending byte
 * order, because add bisects it.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace qv {

namespace {

// Sorted by name, so lookups can bisect. The commands that only read are marked.
constexpr CommandName k_command_names[] = {
    {"add_briefs", Runs::Immediate},
    {"add_experience_block", Runs::Background},
    {"add_site_source", Runs::Immediate},
    {"add_style_document", Runs::Background},
    {"add_style_pdf", Runs::Background},
    {"affiliate_categories", Runs::Background},
    {"affiliate_create_briefs", Runs::Immediate},
    {"affiliate_find_links", Runs::Background},
    {"affiliate_product", Runs::Background},
    {"affiliate_providers", Runs::Immediate},
    {"affiliate_save_credentials", Runs::Immediate},
    {"affiliate_search", Runs::Background},
    {"affiliate_set_masterfeed", Runs::Immediate},
    {"affiliate_site_state", Runs::Immediate},
    {"affiliate_validate", Runs::Background},
    {"analytics_article", Runs::Immediate, Access::Reads},
    {"analytics_cluster_detail", Runs::Immediate, Access::Reads},
    {"analytics_cluster_roi", Runs::Immediate, Access::Reads},
    {"analytics_connect", Runs::Background},
    {"analytics_disconnect", Runs::Immediate},
    {"analytics_overview", Runs::Immediate, Access::Reads},
    {"analytics_set_roi_config", Runs::Immediate},
    {"analytics_status", Runs::Immediate, Access::Reads},
    {"analytics_sync", Runs::Immediate},
    {"analytics_test", Runs::Background},
    {"app_restart", Runs::Immediate}, // the updater's restart and version
    {"app_version", Runs::Immediate},
    {"approve_brief", Runs::Background},
    {"assign_template", Runs::Immediate},
    {"autofill_topic", Runs::Background},
    {"brief_progress", Runs::Immediate, Access::Reads},
    {"check_domain", Runs::Background},
    {"check_quality", Runs::Immediate},
    {"connect_help", Runs::Background},
    {"content_languages", Runs::Immediate},
    {"delete_article", Runs::Background},
    {"delete_brief", Runs::Immediate},
    {"delete_category", Runs::Immediate},
    {"delete_site", Runs::Immediate},
    {"delete_site_source", Runs::Immediate},
    {"delete_style_document", Runs::Immediate},
    {"delete_template", Runs::Immediate},
    {"delete_topic", Runs::Immediate},
    {"detect_platform", Runs::Background},
    {"experience_from_website", Runs::Background},
    {"experience_gaps", Runs::Background},
    {"export_site_zip", Runs::Immediate, Access::Reads},
    {"fix_outdated_years", Runs::Immediate},
    {"generate_brief", Runs::Immediate},
    {"generate_featured_alt", Runs::Background},
    {"get_article", Runs::Immediate},
    {"get_block_text", Runs::Immediate},
    {"get_brief", Runs::Immediate},
    {"get_cluster", Runs::Immediate},
    {"get_pipeline", Runs::Immediate},
    {"get_quality", Runs::Immediate},
    {"get_settings", Runs::Immediate, Access::Reads},
    {"get_topic", Runs::Immediate},
    {"import_categories", Runs::Immediate},
    {"integration_download", Runs::Immediate},
    {"kr_capabilities", Runs::Immediate},
    {"kr_create_session", Runs::Immediate},
    {"kr_delete_session", Runs::Immediate},
    {"kr_get_session", Runs::Immediate},
    {"kr_list_sessions", Runs::Immediate},
    {"kr_promote_cluster", Runs::Immediate},
    {"learning_add", Runs::Background},
    {"learning_apply_suggestion", Runs::Immediate},
    {"learning_delete", Runs::Immediate},
    {"learning_dismiss_suggestion", Runs::Immediate},
    {"learning_learn_now", Runs::Background},
    {"learning_overview", Runs::Immediate},
    {"learning_promote", Runs::Immediate},
    {"learning_rollback", Runs::Immediate},
    {"learning_set_auto", Runs::Immediate},
    {"learning_set_enabled", Runs::Immediate},
    {"learning_suggest_prompt", Runs::Background},
    {"library_search", Runs::Background},
    {"list_agenda", Runs::Immediate, Access::Reads},
    {"list_articles", Runs::Immediate, Access::Reads},
    {"list_briefs", Runs::Immediate, Access::Reads},
    {"list_categories", Runs::Immediate, Access::Reads},
    {"list_clusters", Runs::Immediate, Access::Reads},
    {"list_logs", Runs::Immediate, Access::Reads},
    {"list_models", Runs::Background},
    {"list_site_sources", Runs::Immediate},
    {"list_sites", Runs::Immediate, Access::Reads},
    {"list_style_documents", Runs::Immediate},
    {"list_templates", Runs::Immediate},
    {"list_topics", Runs::Immediate, Access::Reads},
    {"list_translations", Runs::Immediate},
    {"open_post_address", Runs::Immediate},
    {"open_url", Runs::Immediate},
    {"optimize_keywords", Runs::Immediate},
    {"overlap_cleanup", Runs::Background},
    {"overlap_report", Runs::Immediate},
    {"pipeline_catalog", Runs::Immediate},
    {"pipeline_default_prompt", Runs::Immediate},
    {"pipeline_stats", Runs::Immediate, Access::Reads},
    {"product_articles_list", Runs::Immediate},
    {"product_briefs_list", Runs::Immediate},
    {"product_page_create", Runs::Immediate},
    {"product_price_history", Runs::Immediate},
    {"product_prices_run_now", Runs::Background},
    {"publish_article", Runs::Background},
    {"publish_as_new_post", Runs::Background},
    {"publish_restoring_post", Runs::Background},
    {"queue_cancel", Runs::Background},
    {"queue_status", Runs::Immediate, Access::Reads},
    {"queue_sync_now", Runs::Background},
    {"queue_unregister", Runs::Background},
    {"read_document_text", Runs::Background},
    {"regenerate_images", Runs::Background},
    {"reject_brief", Runs::Immediate},
    {"replan_schedule", Runs::Immediate},
    {"resend_briefs", Runs::Immediate},
    {"reset_pipeline", Runs::Immediate},
    {"roast_delete", Runs::Immediate},
    {"roast_get", Runs::Immediate},
    {"roast_list", Runs::Immediate},
    {"roast_pdf", Runs::Immediate},
    {"roast_start", Runs::Immediate},
    {"save_category", Runs::Immediate},
    {"save_pipeline", Runs::Immediate},
    {"save_settings", Runs::Immediate},
    {"save_site", Runs::Immediate},
    {"save_template", Runs::Immediate},
    {"save_topic", Runs::Immediate},
    {"search_stock_images", Runs::Background},
    {"set_block_scope", Runs::Immediate},
    {"set_brief_external_links", Runs::Immediate},
    {"set_featured_image", Runs::Background},
    {"set_template_data", Runs::Immediate},
    {"site_idea_commit", Runs::Immediate},
    {"site_ideas_discard", Runs::Immediate},
    {"site_ideas_generate", Runs::Immediate},
    {"site_ideas_save", Runs::Immediate},
    {"site_scan_website", Runs::Background},
    {"site_secret", Runs::Immediate}, // the receiver secret the site editor shows on request
    {"site_setup_generate", Runs::Background},
    {"site_setup_prefill", Runs::Background},
    {"suggest_blocks", Runs::Background},
    {"template_for_brief", Runs::Immediate},
    {"test_api_key", Runs::Background},
    {"test_connection_values", Runs::Background},
    {"test_site", Runs::Background},
    {"topic_expand", Runs::Immediate},
    {"topic_generate_cluster", Runs::Immediate},
    {"topic_generate_suggestions", Runs::Immediate},
    {"topic_save_suggestions", Runs::Immediate},
    {"translate_article", Runs::Immediate},
    {"update_article", Runs::Immediate},
    {"update_brief", Runs::Immediate},
    {"update_experience_block", Runs::Background},
    {"updater_check", Runs::Background}, // the updater
    {"updater_install", Runs::Background},
};

// Ends the program instead of returning an Error: add has no result to report through, and because
// this does not return, add may go on using the row it has just checked.
[[noreturn]] void table_fault(const std::string& what) {
    std::fprintf(stderr, "command table: %s\n", what.c_str());
    std::abort();
}

} // namespace

// The span points at a constant array of static storage, so it stays valid for the whole run.
std::span<const CommandName> command_names() {
    return k_command_names;
}

// The key serves this message alone; the lookup that failed went by the C++ type.
std::string CommandCall::state_not_managed(std::string_view key) const {
    return "state not managed for key `" + std::string(key) + "` on command `" + command_ +
           "`: the application has not registered it";
}

void CommandTable::add(CommandRow row) {
    auto names = command_names();
    // Finds the first name not less than the row's, so a hit still has to be compared. For
    // "app_start" it stops at "app_version", which differs, and the row is refused. In byte order
    // '_' comes before lower-case letters, which is why "list_site_sources" stands before
    // "list_sites" in the list.
    auto it =
        std::lower_bound(names.begin(), names.end(), row.name,
                         [](const CommandName& n, const std::string& s) { return n.name < s; });
    // The end test must come first: a name after the last entry leaves nothing to dereference.
    if (it == names.end() || it->name != row.name) table_fault("unknown command " + row.name);
    if (it->runs != row.runs)
        table_fault("command " + row.name + " registered with the wrong kind");
    // Refused here because calling an empty std::function would throw on every later call of the
    // command.
    if (!row.run) table_fault("command " + row.name + " has no function");
    // Overwrites whatever access the row came with. The rows for brief_progress or list_articles
    // do not mention access and get Access::Reads here.
    row.access = it->access;
    // A copy, because emplace may already have moved the row away when it finds the name taken,
    // and the message below still needs it.
    std::string name = row.name;
    if (!rows_.emplace(name, std::move(row)).second)
        table_fault("command " + name + " added twice");
}

const CommandRow* CommandTable::find(std::string_view name) const {
    // The map's std::less<> compares a string_view with the stored strings directly, so no
    // temporary string is built. The pointer returned stays valid while the table lives, since map
    // nodes do not move when rows are added.
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : &it->second;
}

std::string Answer::dump() const& {
    if (const JsonText* t = std::get_if<JsonText>(&value_)) return t->text;
    if (const Json* j = std::get_if<Json>(&value_))
        return j->dump(-1, ' ', false, Json::error_handler_t::replace);
    return std::get<OrderedJson>(value_).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Answer::dump() && {
    // Ready text is the one kind that gains from an expiring Answer; the others have to be
    // serialised anyway and go through the const overload.
    if (JsonText* t = std::get_if<JsonText>(&value_)) return std::move(t->text);
    return std::as_const(*this).dump();
}

Json Answer::json() const {
    if (const Json* j = std::get_if<Json>(&value_)) return *j;
    // Goes through text for the other two kinds: a record {"b":1,"a":2} comes back as
    // {"a":2,"b":1}. Text that is not valid JSON makes parse throw, so a JsonText must hold a
    // whole value before this is called on it.
    return Json::parse(dump());
}

void AnswerPieces::send(std::string piece) {
    // An empty piece adds nothing to the text and would only wake the reader for no reason.
    if (piece.empty()) return;
    {
        std::lock_guard lock(mutex_);
        waiting_.pieces.push_back(std::move(piece));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    changed_.notify_one();
}

void AnswerPieces::finish(Result<Answer> outcome) {
    {
        std::lock_guard lock(mutex_);
        // Pieces not yet taken stay queued beside the outcome, so one Taken can hold both; its
        // pieces come before the outcome's text.
        waiting_.outcome.emplace(std::move(outcome));
    }
    changed_.notify_one();
}

AnswerPieces::Taken AnswerPieces::take() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake-up, so a piece sent before the
    // reader arrived is not missed and a spurious wake-up does no harm. Once the outcome has been
    // handed over nothing more is due, and another take would wait without end.
    changed_.wait(lock, [this] { return !waiting_.pieces.empty() || waiting_.outcome; });
    Taken taken = std::move(waiting_);
    // A moved-from optional still counts as holding a value. Without this reset the next take
    // would return at once with a hollow outcome.
    waiting_ = Taken{};
    return taken;
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

Result<std::shared_ptr<CommandCall>> call_from_body(std::string name, std::string_view body,
                                                    App& app, const StateRegistry& states) {
    // Comes before the parse because nested input costs a recursive reader stack with each level.
    if (json_nesting_exceeds(body)) return Error(std::string(k_nested_too_deeply));
    std::optional<Json> args;
    std::string args_text;
    if (body.empty()) {
        args = Json::object();
    } else if (auto parsed = parse_json(body); parsed.ok()) {
        // Reached when the body parsed; otherwise args stays none and the text stays empty, which
        // marks the raw bytes case.
        args = std::move(parsed).value();
        // Copies the text, since body is a view and the call may outlive it. For {"id":1,"id":2}
        // args holds 2 while this text still shows both members.
        args_text = body;
    }
    // The call keeps app and states by reference, so both must outlive it, also when a background
    // command holds the shared pointer for long.
    return std::make_shared<CommandCall>(std::move(name), std::move(args), app, states,
                                         std::move(args_text));
}

Result<Answer> run_command(const CommandRow& row, const CommandCall& call) {
    try {
        // The function cannot be empty here, as add refused such rows. An Error it returns passes
        // through untouched; the handlers below deal with thrown exceptions.
        return row.run(call);
    } catch (const std::exception& e) {
        return Error("The command " + row.name + " failed unexpectedly: " + e.what());
    } catch (...) {
        return Error("The command " + row.name + " failed unexpectedly");
    }
}

} // namespace qv
