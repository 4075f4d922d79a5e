#pragma once
// What a step's settings mean to the run: whether its failure stops the run, whether it needs an
// article first, which provider and model it calls, and the fixed rule texts that the writing,
// review and polish prompts share.

#include <string>
#include <string_view>

#include "ai/provider.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/step.h"
#include "store/db.h"

namespace qv {

// True when a failure of the step ends the run: `on_error` "stop" yes, "continue" no; without
// either text only the write and rewrite steps stop.
bool step_stops_on_error(const Step& step);

// True for the step types that the catalogue marks post-write, which need an article before
// they can run (exact match).
bool is_post_write_step(std::string_view type);

// The provider configuration of one step's model call: the run's own unless the step's config
// names another `provider` or a `model`. Fails only with the key-missing text of a provider
// other than the run's. Takes the lock itself when it reads settings; never call it holding it.
Result<ProviderConfig> step_llm_options(const ProviderConfig& run, Db& db, const Json& config);

// The quality rules the writer and the editors follow, each ending with its last rule.
extern const std::string_view k_quality_rules;
extern const std::string_view k_additional_quality_rules;

// The rule against competitor links, beginning with a line break.
extern const std::string_view k_competitor_rule;

// The competitor rule, or the empty text when the site settings hold
// `allow_competitor_sources`: true (the JSON value; "true" as text does not count).
std::string competitor_rule_text(const Json& site_settings);

// The quality rules, the competitor rule when it applies, an empty line and the additional
// quality rules.
std::string competitor_rule_block(const Json& site_settings);

// The instructions followed by the OWNER MATERIAL paragraph and the material; the instructions
// unchanged when the material is the empty text.
std::string append_owner_material(std::string_view instructions, std::string_view owner_material);

} // namespace qv
