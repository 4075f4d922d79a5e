#pragma once
// Start-up of the shell: folders, the worker pool, the command table, the bridge, and the
// set-up hook that prepares the core before the first command is served.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/core_commands.h"
#include "shell/open_url.h"

namespace qv {

struct ShellOptions {
    std::optional<std::filesystem::path> data_dir;
    int port = 17430;
    bool port_given = false; // --port: a taken port ends the start instead of giving way
    std::string build_id;    // the executable's; its modules must carry the same
    bool open_browser = true;
    bool test_hooks = false;
    bool open_window = true;            // the native window where the build and a display allow it
    std::string version;                // the running version, for the updater
    std::vector<std::string> arguments; // argv as given, for the restart after an update
};

// Runs before the bridge serves anything: registers shared state (the database) and starts
// background work. An error stops start-up.
using SetupHook = std::function<Result<void>(App& app, StateRegistry& states)>;

// Serves until SIGINT or SIGTERM, or until the window is closed; the process exit status.
int run_app(const ShellOptions& options, const SetupHook& setup);

// Every command of the program; `launch` opens the URLs of `open_url`.
void register_program_commands(CommandTable& table, UrlLauncher launch);

// The set-up the program starts with: the stored pipelines, the generation run, and the hooks
// that seed the built-in templates and fill old articles' FAQ lists.
SetupOptions program_setup();

} // namespace qv
