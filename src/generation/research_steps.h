#pragma once
// The steps that gather material before the article is written: web research into a fact sheet,
// and an analysis of the pages that rank for the focus keyword. Neither fails for lack of data:
// a missing key, a failed search or a failed model call leaves less material and a note.

#include "generation/run_state.h"
#include "generation/step_outcome.h"
#include "records/step.h"

namespace qv {

// Lets a model propose search queries, searches them and stores the fact sheet in the run
// state's `research`. Fails only when the step names a provider whose key is missing.
StepOutcome research_step(const Step& step, const RunContext& context, RunState& state);

// Reads the top three pages for the focus keyword and stores the model's comparison of them in
// the run state's `competitor_analysis` (none when there was nothing to compare). Never fails.
StepOutcome competitors_step(const Step& step, const RunContext& context, RunState& state);

} // namespace qv
