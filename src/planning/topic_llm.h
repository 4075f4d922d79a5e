#pragma once
// The one model call of the topic jobs (cluster plans, expansions, suggestions, site ideas,
// autofill): a JSON answer at temperature 0.7 on a client of its own.

#include "ai/prompts.h"
#include "ai/provider.h"
#include "platform/json.h"
#include "platform/result.h"

namespace qv {

// The parsed JSON object of the model's answer, or the chat call's error text. Blocks while the
// request runs; never call it holding the database lock.
Result<Json> topic_llm_json(const ProviderConfig& provider, const PromptPair& prompts);

} // namespace qv
