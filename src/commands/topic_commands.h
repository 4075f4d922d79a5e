#pragma once
// The command rows of topic planning and keyword upkeep: `fix_outdated_years`,
// `optimize_keywords`, the site-idea commands (`site_ideas_generate`, `site_ideas_save`,
// `site_ideas_discard`, `site_idea_commit`) and the topic commands that start or steer model
// work (`topic_generate_suggestions`, `topic_save_suggestions`, `topic_generate_cluster`,
// `topic_expand`).

#include "commands/command_table.h"

namespace qv {

void register_topic_commands(CommandTable& table);

} // namespace qv
