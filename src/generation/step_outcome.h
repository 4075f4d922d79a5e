#pragma once
// What a step of a pipeline run answers, shared by the step runner and the step types.

#include <string>

#include "platform/result.h"

namespace qv {

// A step's note on success (possibly empty), or its error text.
using StepOutcome = Result<std::string>;

} // namespace qv
