#pragma once
// The sixteen step types a pipeline may hold: for each the label, group, help text and settings
// that the pipeline editor draws its dialogs from, and whether it needs a written article. The
// table is constant; everything else that lists step types reads it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace qv {

// Whether a step can do its work before the article is written.
enum class StepPhase {
    Any,
    PostWrite, // works on the written article, so it is skipped while there is none
};

struct StepType {
    std::string_view type;
    std::string_view label;
    std::string_view group;
    unsigned llm_calls; // model calls one run of the step makes, as the editor shows them
    std::string_view help;
    Json (*fields)(); // the settings of the step's dialog, built anew on every call
    StepPhase phase;
};

// Every step type, in the editor's display order.
std::span<const StepType> step_types();

// The step type of exactly that name, or null.
const StepType* find_step_type(std::string_view type);

// The catalogue as the editor reads it: one object per step type {type, label, group,
// llm_calls, help, fields}, in display order. Built anew on every call.
Json pipeline_catalog();

// The `type` of every catalogue entry, in catalogue order.
std::vector<std::string> known_step_types();

} // namespace qv
