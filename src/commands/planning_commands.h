#pragma once
// The command rows of topics, clusters, categories and the posting agenda.

#include "commands/command_table.h"

namespace qv {

void register_planning_commands(CommandTable& table);

} // namespace qv
