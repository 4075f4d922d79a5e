#pragma once
// The command rows of keyword research: sessions, their run, and promotion of a cluster.

#include "commands/command_table.h"

namespace qv {

void register_keyword_research_commands(CommandTable& table);

} // namespace qv
