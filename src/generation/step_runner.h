#pragma once
// One step of a pipeline run: the frame that skips steps needing an article that is not there
// yet and looks the step type's behaviour up in one table, and the behaviours of the
// article-writing step types.

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "generation/run_state.h"
#include "generation/step_outcome.h"
#include "platform/result.h"
#include "records/step.h"

namespace qv {

// Runs one step against the run state. Never holds the database lock across a model call. A
// post-write step skips while there is no article; a type the catalogue does not list, or one
// the run has no behaviour for, fails with "Unknown step type: {type}".
StepOutcome run_step(const Step& step, const RunContext& context, RunState& state);

// The step types the run has a behaviour for, in its table's order.
std::vector<std::string_view> step_types_with_runner();

// The article object of a rewrite answer: title, content, excerpt, meta_title, meta_description,
// slug and faq_items, in that order; fails when the answer brings no content.
Result<Json> parse_article_answer(const Json& answer);

// The (name, value) pairs of an HTTP step's header lines: lines without ":" are skipped, the
// name is trimmed, the value trimmed and then filled with the step variables.
std::vector<std::pair<std::string, std::string>> parse_header_lines(std::string_view text,
                                                                    const StepVariables& vars);

} // namespace qv
