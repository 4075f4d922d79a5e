#pragma once
// The knowledge library's commands: documents, search, building blocks, site sources.

#include "commands/command_table.h"

namespace qv {

void register_library_commands(CommandTable& table);

} // namespace qv
