#pragma once
// The sixteen step types a pipeline may hold, with the labels, groups, help texts and settings
// that the pipeline editor draws its dialogs from. The catalogue is constant.

#include <string>
#include <vector>

#include "platform/json.h"

namespace qv {

// The catalogue as the editor reads it: one object per step type {type, label, group,
// llm_calls, help, fields}, in display order. Built anew on every call.
Json pipeline_catalog();

// The `type` of every catalogue entry, in catalogue order.
std::vector<std::string> known_step_types();

} // namespace qv
