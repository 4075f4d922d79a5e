#pragma once
// Commands of the command interface itself that need no other subsystem.

#include "commands/command_table.h"

namespace qv {

// The article languages as the front end lists them: 26 objects {code, name}.
std::vector<Json> content_languages();

// Adds `content_languages`.
void register_interface_commands(CommandTable& table);

} // namespace qv
