/*
 * Opens web addresses in the desktop's browser for two commands. open_url takes an address from
 * its caller and must find it on the allow-list, while open_post_address takes an article id and
 * reads the address from the database. Both end in the launcher given at registration, so another
 * can take the place of launch_with_xdg_open, which starts the real process.
 */
#include "shell/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "commands/readers.h"
#include "commands/responders.h"
#include "platform/url.h"
#include "store/db.h"
#include "store/store.h"

extern char** environ;

namespace qv {

namespace {

struct AllowedPage {
    std::string_view host;
    std::string_view path_prefix; // empty: every page of the host
};

// Hosts must be equal, so a subdomain needs an entry of its own. Paths match from their first
// character: "/api/docs/" admits "/api/docs/x" but not "/api/docs".
constexpr AllowedPage k_allowed[] = {
    {k_own_site_host, ""},
    {"console.anthropic.com", "/settings/keys"},
    {"platform.openai.com", "/api-keys"},
    {"pixabay.com", "/api/docs/"},
    {"serper.dev", "/api-key"},
};

bool allowed(std::string_view text) {
    // Tested on the raw text, because open_url launches that text and not the parsed form.
    if (has_ambiguous_url_characters(text)) return false;
    auto url = parse_url(text);
    if (!url || url->scheme() != "https") return false;
    if (!url->username().empty() || !url->password().empty() || !url->port().empty()) return false;
    // The parser lower-cases and converts the host already.
    std::string host = url->hostname();
    std::string path = url->pathname();
    for (const auto& page : k_allowed) {
        // rfind from position 0 tests only the start of the path; an empty prefix matches there at
        // once.
        if (host == page.host && path.rfind(page.path_prefix, 0) == 0) return true;
    }
    return false;
}

} // namespace

Result<void> launch_with_xdg_open(const std::string& url) {
    // The address is one element of the array and no shell reads it, so spaces or shell characters
    // in it stay plain text.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // The browser it starts may outlive this program: it gets none of its descriptors (the
    // listening socket, the data folder's lock, the database), which would keep a new start from
    // taking them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closing from 3 upwards leaves standard input, output and error open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    // posix_spawnp returns the error number itself instead of setting errno, hence strerror(rc). A
    // failure inside xdg-open after its start is not reported here.
    int rc =
        posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error("The browser could not be started: " + std::string(strerror(rc)));
    // Reap the handler when it ends; nothing waits for the browser itself.
    std::thread([pid] {
        int status;
        // A signal may interrupt the wait, which is then repeated; another error ends the thread.
        // Without the wait the ended handler would stay a zombie while this program runs.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return Ok();
}

Result<void> open_url(std::string_view url, const UrlLauncher& launch) {
    if (!allowed(url))
        return Error("Only " + std::string(k_own_site_host) + " links can be opened");
    return launch(std::string(url));
}

void register_open_url(CommandTable& table, UrlLauncher launch) {
    table.add({"open_url", Runs::Immediate, [launch](const CommandCall& call) -> Result<Answer> {
                   QV_ASSIGN_OR_RETURN(std::string url, read_text_arg(call, "url"));
                   return respond_unit(open_url(url, launch));
               }});
    table.add(
        {"open_post_address", Runs::Immediate, [launch](const CommandCall& call) -> Result<Answer> {
             QV_ASSIGN_OR_RETURN(auto db, call.state<Db>("db"));
             QV_ASSIGN_OR_RETURN(ArticleId id, read_id_arg<ArticleId>(call, "id"));
             std::string address;
             {
                 // The lock ends with this block, before the launch, so starting a process does
                 // not hold up the database.
                 auto held = db->lock();
                 QV_ASSIGN_OR_RETURN(
                     auto rows,
                     query_json_rows(held, "SELECT wordpress_url FROM articles WHERE id=?1", {id}));
                 if (rows.empty()) return Error("Article not found", ErrorKind::NotFound);
                 address = json_str_member(rows.front(), "wordpress_url");
             }
             // The post's site can have any host, so the allow-list is not used here; the stored
             // address is tested for its form instead.
             if (!is_plain_web_address(address))
                 return Error(std::string(k_no_post_address), ErrorKind::Invalid);
             return respond_unit(launch(address));
         }});
}

} // namespace qv
