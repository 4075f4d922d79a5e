#pragma once
// The command rows of the core store (sites, briefs, articles, settings, logs, dashboard), and
// the set-up hook that prepares the store before the first command is served.

#include <memory>

#include "commands/command_table.h"
#include "library/knowledge_library.h"
#include "platform/time.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv {

// Adds the 22 core rows. They read the `Db` and the `CoreServices` that setup_app registers.
void register_core_commands(CommandTable& table);

struct SetupOptions {
    Clock* clock = nullptr;                 // the system clock when null
    std::shared_ptr<CoreServices> services; // the stand-in services when null
    // The knowledge library whose vector index the library's commands keep current; without
    // one they search the stored rows.
    std::shared_ptr<KnowledgeLibrary> library;
    OpenHooks hooks; // the start-up work of the subsystems above
    bool start_loop = true;
};

// The shell's set-up hook: opens quorvane.db in the data folder and repairs interrupted work,
// registers the `Db`, the services and the knowledge library, and starts the background loop. An
// error stops start-up.
Result<void> setup_app(App& app, StateRegistry& states);
Result<void> setup_app(App& app, StateRegistry& states, const SetupOptions& options);

} // namespace qv
