#include "shell/app.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"

namespace qv {
namespace {

// The front end's unit tests check its command names against the fixed list of the command
// table; this holds the other half: the program answers every name of that list.
TEST(ProgramCommands, EveryNameOfTheFixedListHasItsRow) {
    CommandTable table;
    register_program_commands(table, [](const std::string&) { return Ok(); });
    for (const auto& name : command_names())
        EXPECT_NE(table.find(name.name), nullptr) << name.name << " has no row";
    EXPECT_EQ(table.size(), command_names().size());
}

} // namespace
} // namespace qv
