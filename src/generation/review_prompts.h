#pragma once
// The user prompts of the two review agents and of the tailored rewrite, unfilled ("@@NAME@@"
// placeholders). Their system prompts are the editor's defaults (pipeline/default_prompts.h).

#include <string_view>

namespace qv {

// TITLE, FOCUS, SECONDARY, META_TITLE, META_DESC, CONTENT.
extern const std::string_view k_seo_review_user_prompt;
// LANG (twice), TITLE, FOCUS, CONTENT, RESEARCH.
extern const std::string_view k_eeat_review_user_prompt;
// LANG, SEO_OVERALL, EEAT_OVERALL, SEO_BREAKDOWN, EEAT_BREAKDOWN, TITLE, FOCUS, SECONDARY,
// CONTENT, ISSUES, META_BLOCK.
extern const std::string_view k_tailored_rewrite_user_prompt;

} // namespace qv
