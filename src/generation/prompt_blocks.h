#pragma once
// Small builders of the texts in which the writing run phrases its instructions to the model.
// Plain functions of their inputs: no database, no network, no state.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace qv {

struct RewritePrompt {
    std::string system;
    std::string user;
};

// The prompts of a rewrite of an article that failed its quality checks. `context` carries the
// optional `feedback`, `checks` and `focus_keyword`; `language` is a language code or name.
RewritePrompt build_quality_rewrite_prompt(std::string_view system_prompt,
                                           std::string_view user_prompt,
                                           std::string_view article_html, const Json& context,
                                           std::string_view language);

// The cap on focus-keyword repeats: the longer the keyword, the fewer.
std::string keyword_density_rule(std::string_view focus_keyword);

// The TONE OF VOICE block from the site's tone settings; empty when no line applies.
std::string tone_instructions_block(const Json& tone);

// Replaces "{key}" by the value for each pair in order; later pairs also act on values that
// earlier pairs brought in.
std::string
fill_user_prompt_template(std::string_view template_text,
                          const std::vector<std::pair<std::string, std::string>>& pairs);

// Appends "\n[PRODUCT_BLOCK: name]" for each distinct product whose marker the text lacks.
std::string append_product_block_markers(std::string_view article,
                                         const std::vector<std::string>& product_names);

} // namespace qv
