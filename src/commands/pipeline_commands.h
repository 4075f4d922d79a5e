#pragma once
// The command rows of the pipeline editor and the article templates.

#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "records/step.h"

namespace qv {

// Adds the 12 rows: pipeline_catalog, pipeline_default_prompt, get_pipeline, save_pipeline,
// reset_pipeline and the seven template rows. They read the `Db` that setup registers.
void register_pipeline_commands(CommandTable& table);

// The argument `key` as a list of steps; the first step that does not read, or that names one of
// its fields twice in the call's text, fails the call.
Result<std::vector<Step>> read_steps_arg(const CommandCall& call, std::string_view key);

} // namespace qv
