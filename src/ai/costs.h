#pragma once
// What a model call will cost before it is made, for the site audit's budget: prompt tokens
// taken as a third of its characters, and the reply using its whole token budget.

#include <cstdint>
#include <string_view>

namespace qv {

// In the rate table's units (per million tokens), by the model family the name contains.
double estimate_ai_cost(std::string_view model, uint64_t prompt_chars, uint64_t reply_tokens);

} // namespace qv
