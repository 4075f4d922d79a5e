#pragma once
// The command rows of overlap control: `overlap_report`, immediate, and `overlap_cleanup`, a
// background command that answers once the sweep and every replacement are done.

#include "commands/command_table.h"

namespace qv {

// Adds both rows; they read the `Db` and the services that setup_app registers.
void register_overlap_commands(CommandTable& table);

} // namespace qv
