#pragma once
// The whole program set up as its start does, for the tests of a subsystem's commands: every
// command's row in the table and every state in the registry, on the test's clock, without the
// background loop (a test runs what it needs of it itself).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/command_table.h"
#include "commands/core_commands.h"
#include "platform/app.h"
#include "platform/time.h"
#include "shell/app.h"
#include "store/db.h"
#include "workflows/core_services.h"

namespace qv::testing {

// The program's database, or none (and the test has failed) where the set-up failed. `services`,
// where given, gets the services the program's work uses.
inline std::shared_ptr<Db> set_up_program(App& app, StateRegistry& states, CommandTable& table,
                                          Clock& clock,
                                          std::shared_ptr<CoreServices>* services = nullptr) {
    register_program_commands(table, [](const std::string&) { return Ok(); });
    SetupOptions options = program_setup();
    options.clock = &clock;
    options.start_loop = false;
    if (services) *services = options.services;
    if (auto set_up = setup_app(app, states, options); !set_up.ok()) {
        ADD_FAILURE() << "the program's set-up failed: " << set_up.error();
        return nullptr;
    }
    auto db = states.find<Db>();
    if (!db) ADD_FAILURE() << "the program's set-up made no database";
    return db;
}

} // namespace qv::testing
