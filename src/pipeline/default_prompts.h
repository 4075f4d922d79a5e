#pragma once
// The built-in prompts that steps start from, before the owner adds instructions of their own.
// The steps and the editor's "Show the default prompt" read the same constants. Placeholders
// are written @@NAME@@ and filled by the step when it runs.

#include <string>
#include <string_view>

namespace qv {

// The research step's query prompt (@@LANG@@, @@TITLE@@, @@FOCUS@@, @@ARTICLE_TYPE@@).
extern const std::string_view k_research_query_prompt;
// The system prompts of the two reviewers and of the tailored rewrite (@@LANG@@).
extern const std::string_view k_seo_review_system_prompt;
extern const std::string_view k_eeat_review_system_prompt;
extern const std::string_view k_tailored_rewrite_system_prompt;

// The polishing and proofreading prompts belong to the refinement pass; whoever serves the
// editor hands them in, so this folder does not reach up to that pass.
struct RefinementPrompts {
    std::string_view polish;
    std::string_view proofread;
};

// The prompt text the step type starts from, unfilled: for "write" the article system prompt
// of the catalogue for `lang` (English for a language it lacks); the empty text for a type
// without one. The step name is matched exactly.
std::string pipeline_default_prompt(std::string_view step, std::string_view lang,
                                    const RefinementPrompts& refinement);

} // namespace qv
