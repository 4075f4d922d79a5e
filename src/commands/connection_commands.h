#pragma once
// The connection tests of the site editor and the set-up wizard: a saved site's receiver, and
// the receiver of values that are still only in the form.

#include "commands/command_table.h"

namespace qv {

// Adds `test_site` and `test_connection_values` (both background).
void register_connection_commands(CommandTable& table);

} // namespace qv
