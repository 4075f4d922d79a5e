#pragma once
// The review agents of an article run and the rewrite that acts on their findings: the SEO and
// E-E-A-T reviews only score the draft and keep their report in the run state; the tailored
// rewrite hands both reports to a model that fixes what they found and replaces the article.

#include "generation/run_state.h"
#include "generation/step_outcome.h"
#include "records/step.h"

namespace qv {

// Scores the draft for SEO and stores the normalised answer as the run's SEO report. On failure
// the previous report stays.
StepOutcome seo_review_step(const Step& step, const RunContext& context, RunState& state);

// Scores the draft for E-E-A-T and language quality and stores the E-E-A-T report. On failure
// the previous report stays.
StepOutcome eeat_review_step(const Step& step, const RunContext& context, RunState& state);

// Rewrites the draft against both reports (a null report counts as a review that found
// nothing). The model call is tried twice; an answer without content fails the step and leaves
// the article as it was.
StepOutcome tailored_rewrite_step(const Step& step, const RunContext& context, RunState& state);

} // namespace qv
