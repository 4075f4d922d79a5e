/*
 * Gives the program its native window by passing calls on to the function table of a separately
 * loaded module. The module is loaded at the first call that needs it, and the outcome, failure
 * included, is kept for the rest of the run. A NativeWindow pairs that table with an opaque handle
 * from the module; without a handle its methods do nothing or return null. Its constructor does
 * not initialise GTK, so window_init() has to succeed first. Messages take their own path: the
 * module's dialog, else zenity or xmessage run as a child process.
 */
#include "shell/window.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/modules.h"
#include "shell/program_files.h"
#include "shell/window_module.h"

extern char** environ;

namespace qv {

namespace {

// The text broken into lines of at most `width` bytes at spaces, its own line breaks kept: xmessage
// shows each line as it is, so a long sentence would run off its window. A word longer than
// the width (a path) stays whole on a line of its own.
std::string wrapped(std::string_view text, size_t width) {
    std::string out;
    size_t line = 0;
    while (!text.empty()) {
        const size_t end = std::min(text.find_first_of(" \n"), text.size());
        const std::string_view word = text.substr(0, end);
        // The 1 is the space before the word. At width 76 with 70 bytes on the line, a word of 5
        // still fits (70+1+5=76) and one of 6 starts a new line.
        if (line > 0 && line + 1 + word.size() > width) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        if (end < text.size() && text[end] == '\n') {
            out += '\n';
            line = 0;
        }
        // Drops the word and its separator. The last word has no separator, so the count is capped
        // at the text's size; remove_prefix past the end is undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

const QvWindowApi* module() {
    static std::once_flag once;
    static const QvWindowApi* api = nullptr;
    // call_once lets several threads ask at once while one loads. A null result is kept too, so a
    // failed load is not tried again.
    std::call_once(once, [] {
        api = load_module<QvWindowApi>(program_module_files(k_window_module_name), "qv_window_api",
                                       k_window_api_version, "window module");
    });
    return api;
}

} // namespace

// A non-null `window` implies a non-null `api`, as the handle comes from api->create; the methods
// therefore test `window` alone.
struct NativeWindow::Parts {
    const QvWindowApi* api = nullptr;
    void* window = nullptr;
};

std::filesystem::path program_icon_file() {
    std::vector<std::filesystem::path> files{
        executable_folder() / "../../share/icons/hicolor/256x256/apps/app.quorvane.desktop.png"};
#if defined(QV_ICON_FILE) && defined(QV_BUILD_PROGRAM_FOLDER)
    // The build's own icon serves only the program that lies where the build made it (make run);
    // an installed program never looks into the folder it was built in.
    std::error_code same_error;
    // With an error code given, equivalent() returns false when a folder does not exist, so a
    // deleted build folder just adds no candidate.
    if (std::filesystem::equivalent(executable_folder(), QV_BUILD_PROGRAM_FOLDER, same_error))
        files.emplace_back(QV_ICON_FILE);
#endif
    for (const auto& file : files) {
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) return file.lexically_normal();
    }
    return {};
}

bool window_built() {
    return module() != nullptr;
}

bool window_init() {
    return module() != nullptr && module()->init();
}

bool show_message_window(const std::string& title, const std::string& text) {
    if (window_init()) {
        module()->show_message(title.c_str(), text.c_str());
        return true;
    }
    const std::string zenity_text = "--text=" + text;
    const std::string zenity_title = "--title=" + title;
    const std::string lines = wrapped(text, 76);
    // GTK's and zenity's buttons speak the desktop's language by themselves; xmessage's is ours.
    const std::string_view language = desktop_language();
    // In xmessage's "label:code" form the ":0" makes the button exit with status 0.
    const std::string button = std::string(language == "nl"   ? "Sluiten"
                                           : language == "es" ? "Cerrar"
                                                              : "Close") +
                               ":0";
    // The entries point into the strings above, which must outlive the loop. Each list ends in
    // nullptr because posix_spawnp finds the end of argv by it.
    const std::vector<std::vector<const char*>> tools = {
        {"zenity", "--error", "--no-markup", zenity_title.c_str(), zenity_text.c_str(), nullptr},
        {"xmessage", "-center", "-title", title.c_str(), "-buttons", button.c_str(), lines.c_str(),
         nullptr}};
    for (const auto& argv : tools) {
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child keeps only standard input, output and error; the program's other open files
        // and sockets are closed in it.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr,
                                         const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Nothing was started, so there is no child to wait for.
        if (spawned != 0) continue;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A tool ended by a signal does not count as having shown the text, and the next one is
        // tried.
        if (WIFEXITED(status) && WEXITSTATUS(status) != 127) return true; // 127: not there
    }
    return false;
}

NativeWindow::NativeWindow(const WindowSpec& spec, std::string origin, std::string token)
    : parts_(std::make_unique<Parts>()) {
    parts_->api = module();
    if (!parts_->api) return;
    // The spec passed to the module holds bare pointers, so these strings have to live until
    // create() returns; the module copies what it keeps.
    std::string storage = spec.storage_folder.string();
    std::string icon = spec.icon_file.string();
    QvWindowSpec plain{spec.title.c_str(), spec.width,      spec.height, spec.min_width,
                       spec.min_height,    storage.c_str(), icon.c_str()};
    parts_->window = parts_->api->create(&plain, origin.c_str(), token.c_str());
}

NativeWindow::~NativeWindow() {
    // Closing the window leaves the module's object alive, marked closed; it is freed only here,
    // so run() can return before the object goes.
    if (parts_->window) parts_->api->destroy(parts_->window);
}

void NativeWindow::run() {
    if (parts_->window) parts_->api->run(parts_->window);
}

void NativeWindow::close() {
    if (parts_->window) parts_->api->close(parts_->window);
}

void NativeWindow::present() {
    if (parts_->window) parts_->api->present(parts_->window);
}

GtkWindow* NativeWindow::gtk_window() const {
    // The table hands out void*, so the cast must name the very type the module returned, here a
    // GtkWindow*.
    return parts_->window ? static_cast<GtkWindow*>(parts_->api->gtk_window(parts_->window))
                          : nullptr;
}

WebKitWebView* NativeWindow::web_view() const {
    return parts_->window ? static_cast<WebKitWebView*>(parts_->api->web_view(parts_->window))
                          : nullptr;
}

} // namespace qv
