#pragma once
// The fixed prompt texts of the final polish pass, unfilled ("@@NAME@@" placeholders). The
// pipeline editor shows the polish and proofread system prompts as those steps' defaults.

#include <string_view>

namespace qv {

// The rewrite's system prompt (language lock, sourcing rules, style rules, output contract).
extern const std::string_view k_polish_system_prompt;
// The rewrite's user prompt, carrying the article metadata and content.
extern const std::string_view k_polish_user_prompt;
// Appended to the rewrite's system prompt when the model cannot search.
extern const std::string_view k_polish_no_web_search_block;
// The proofread's system and user prompts.
extern const std::string_view k_proofread_system_prompt;
extern const std::string_view k_proofread_user_prompt;

} // namespace qv
