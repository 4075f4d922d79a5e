#pragma once
// The command rows of the affiliate networks and the import.

#include "commands/command_table.h"

namespace qv {

void register_affiliate_commands(CommandTable& table);

} // namespace qv
