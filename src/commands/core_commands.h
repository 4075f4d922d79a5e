#pragma once
// The command rows of the core store (sites, briefs, articles, settings, logs, dashboard), and
// the set-up hook that prepares the store before the first command is served.

#include <memory>

#include "commands/command_table.h"
#include "platform/time.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv {

// Adds the 22 core rows. They read the `Db` and the `CoreServices` that setup_app registers.
void register_core_commands(CommandTable& table);

struct SetupOptions {
    Clock* clock = nullptr;                 // the system clock when null
    std::shared_ptr<CoreServices> services; // the stand-in services when null
    OpenHooks hooks;                        // the start-up work of the subsystems above
    bool start_loop = true;
};

// The shell's set-up hook: opens quorvane.db in the data folder and repairs interrupted work,
// registers the `Db` and the services, and starts the background loop. An error stops
// start-up.
Result<void> setup_app(App& app, StateRegistry& states);
Result<void> setup_app(App& app, StateRegistry& states, const SetupOptions& options);

} // namespace qv
