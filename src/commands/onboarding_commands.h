#pragma once
// The command rows of the set-up wizard's site onboarding: the domain check, platform detection,
// the site scan, the drafted site profile and the connection help.

#include "commands/command_table.h"

namespace qv {

// Adds `check_domain`, `detect_platform`, `site_scan_website`, `site_setup_prefill`,
// `site_setup_generate` and `connect_help` (all background).
void register_onboarding_commands(CommandTable& table);

} // namespace qv
