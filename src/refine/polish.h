#pragma once
// The final polish pass: a rewrite by a language model (over Anthropic with web search and the
// submit_rewrite tool when an Anthropic key is at hand, else through the step's JSON chat
// call), a proofread by a cheaper model, and a sweep that links submitted sources again.

#include <string>
#include <string_view>
#include <utility>

#include "platform/json.h"
#include "refine/polish_context.h"

namespace qv {

// Resends of the rewrite request after a refusal that taught a new "thinking" type.
inline constexpr int k_max_thinking_resends = 3;

// The polished copy of the article and the summary line "final polish: ...". Never fails: a
// failed model call keeps the text from before it and adds a note. Blocks while requests are
// in flight (one at a time) and touches no database.
std::pair<Json, std::string> refine_article(std::string_view extra_instructions,
                                            const RefineContext& context, const BriefFacts& vars,
                                            const Json& article);

} // namespace qv
