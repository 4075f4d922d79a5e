#pragma once
// What the providers taught this process about individual models, learned from their refusals:
// the "thinking" type an Anthropic model demands and the models that refuse a temperature.
// Both tables live for the process only (every start relearns them), only grow, and each has a
// lock of its own that is held for one lookup or update, never across a request.

#include <cstdint>
#include <string_view>

#include "platform/json.h"

namespace qv {

// {"type": t}: the model's learned thinking type, "disabled" for a model never corrected.
Json thinking_for_model(std::string_view model);

// Stores the thinking type that a status-400 error text demands when it differs from the
// model's current one; true when something was stored.
bool learn_thinking_from_error(std::string_view model, uint16_t status, std::string_view error);

// True when a status-400 error text demands exactly the type already stored for the model, so a
// plain resend may still succeed. Stores nothing.
bool retry_thinking_error(std::string_view model, uint16_t status, std::string_view error);

bool model_rejects_temperature(std::string_view model);
void remember_no_temperature(std::string_view model);

} // namespace qv
