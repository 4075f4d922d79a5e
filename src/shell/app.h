#pragma once
// Start-up of the shell: folders, the worker pool, the command table, the bridge, and the
// set-up hook that prepares the core before the first command is served.

#include <filesystem>
#include <functional>
#include <optional>

#include "commands/command_table.h"

namespace qv {

struct ShellOptions {
    std::optional<std::filesystem::path> data_dir;
    int port = 17430;
    bool open_browser = true;
    bool test_hooks = false;
};

// Runs before the bridge serves anything: registers shared state (the database) and starts
// background work. An error stops start-up.
using SetupHook = std::function<Result<void>(App& app, StateRegistry& states)>;

// Serves until SIGINT or SIGTERM; the process exit status.
int run_app(const ShellOptions& options, const SetupHook& setup);

} // namespace qv
