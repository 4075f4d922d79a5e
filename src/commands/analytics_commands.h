#pragma once
// The command rows of analytics: connection, access test, sync, ROI settings and the reports.

#include "commands/command_table.h"

namespace qv {

void register_analytics_commands(CommandTable& table);

} // namespace qv
