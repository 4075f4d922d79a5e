#pragma once
// The system and user prompt of the writing model call (write and rewrite steps), built from the
// prompt catalogue, the brief, the site, the brief's article template, the findings of earlier
// steps and the step's settings.

#include <string>

#include "generation/run_state.h"
#include "records/step.h"

namespace qv {

struct PromptContext {
    std::string system;
    std::string user;
};

// Builds the writing prompts for the step; never fails, a lookup that fails leaves its section
// out, and so does a run input without a database. The library sections come from the run's
// knowledge library; the link block, the overlap list, the learned rules (which also set the run
// state's used rule ids) and the product blocks from their folders. Sets the run state's
// variable "template" when the brief has a template. Takes the database lock for the overlap
// candidates, the learned rules and the template lookup; never call it holding it.
PromptContext build_prompt_context(const RunContext& context, RunState& state, const Json& config);

} // namespace qv
