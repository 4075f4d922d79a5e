#pragma once
// The command rows of the hosted delivery queue: the owner's "Cancel queue" and "Check now",
// the queue list, and a site leaving the queue.

#include "commands/command_table.h"

namespace qv {

// Adds the four queue rows. They read the `Db` and the `CoreServices` that setup_app registers.
void register_queue_commands(CommandTable& table);

} // namespace qv
