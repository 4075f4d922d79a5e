#pragma once
// The Settings view's and the set-up wizard's commands of the AI client: the model list of a key
// and the test of a stock-photo or search-results key.

#include "commands/command_table.h"

namespace qv {

// Adds `list_models` and `test_api_key` (both background).
void register_ai_commands(CommandTable& table);

} // namespace qv
