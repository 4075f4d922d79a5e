#pragma once
// The command rows of publishing: `publish_article` and `approve_brief`.

#include "commands/command_table.h"

namespace qv {

void register_publish_commands(CommandTable& table);

} // namespace qv
