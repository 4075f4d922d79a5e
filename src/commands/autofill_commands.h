#pragma once
// The command row of the topic form's autofill, `autofill_topic`: a background command, so the
// page gets its answer on the event stream while the model writes.

#include "commands/command_table.h"

namespace qv {

// Adds the row; it reads the `Db` that setup_app registers.
void register_autofill_commands(CommandTable& table);

} // namespace qv
