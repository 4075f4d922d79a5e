#pragma once
// The learned-rules commands: rules, learning from an article, prompt suggestions and versions.

#include "commands/command_table.h"

namespace qv {

void register_learning_commands(CommandTable& table);

} // namespace qv
