#pragma once
// The system and user prompt of the writing model call (write and rewrite steps), built from the
// prompt catalogue, the brief, the site and the step's settings.

#include <string>

#include "generation/run_state.h"
#include "records/step.h"

namespace qv {

struct PromptContext {
    std::string system;
    std::string user;
};

// Builds the writing prompts for the step. Sections whose sources are not part of this build
// (style and knowledge library, experience blocks, overlap list, learned rules, templates,
// product data) are left out, which each of them allows. May add to the run state.
PromptContext build_prompt_context(const RunContext& context, RunState& state, const Json& config);

} // namespace qv
