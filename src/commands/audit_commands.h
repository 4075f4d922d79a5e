#pragma once
// The command rows of the site audit: start, list, open, delete and save as PDF.

#include "commands/command_table.h"

namespace qv {

void register_audit_commands(CommandTable& table);

} // namespace qv
