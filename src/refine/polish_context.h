#pragma once
// What the final polish pass borrows from the step runner, and the language styles that
// personalise its prompts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/chat.h"
#include "ai/provider.h"
#include "refine/prompt_helpers.h"

namespace qv {

// The owner's Anthropic model setting and the service keys that a refinement pass may use.
// The generation run reads them once and lends them to every pass as they are.
struct RefineKeys {
    std::string anthropic_model = "claude-sonnet-5-5";
    std::optional<std::string> anthropic_key;
    std::optional<std::string> openai_key;
    std::optional<std::string> serper_key;
};

// Lent by the step runner for the final polish and resolve-sources steps.
struct RefineContext {
    ChatClient client;       // the run's client; every model call of the pass uses it
    ProviderConfig provider; // the step's provider (the run's, or the step's own choice)
    RefineKeys keys;
    std::string language = "nl";
    std::string country = "nl";
};

// The brief's values that the polish prompts read.
struct BriefFacts {
    std::string title;
    std::string focus_keyword;
    std::vector<std::string> secondary_keywords;
};

struct LanguageStyle {
    std::string_view name;
    std::string_view pronoun;
    std::string_view filler;
    std::string_view transitions;
    std::string_view rhetorical;
};

// The style row and the prompt language code for a language code (trimmed, lower-cased);
// every code outside the table gets the Dutch row and "nl".
std::pair<LanguageStyle, std::string> language_style_for(std::string_view code);

// The ten pairs LANG_NAME, LANG_CODE, PRONOUN, FILLER, TRANSITIONS, RHETORICAL, TITLE, FOCUS,
// SECONDARY and CONTENT, in that order, copied without escaping.
PlaceholderTable fill_refine_placeholders(const LanguageStyle& style, std::string_view code,
                                          std::string_view title, const BriefFacts& vars,
                                          std::string_view secondary, std::string_view content);

} // namespace qv
