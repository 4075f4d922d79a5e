#pragma once
// The command rows of translations and the site export archive.

#include "commands/command_table.h"

namespace qv {

void register_export_commands(CommandTable& table);

} // namespace qv
