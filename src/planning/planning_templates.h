#pragma once
// The fixed prompt texts of topic planning, private to the planning folder. Texts named
// "template" carry "{{NAME}}" placeholders for fill_prompt_placeholders; the others are used as
// they stand.

#include <string>
#include <string_view>

namespace qv::planning_templates {

// Rules that several plan templates share word for word.
extern const std::string_view year_in_titles_rule;
extern const std::string_view title_quality_rule;
extern const std::string_view focus_keyword_grammar_rule;
extern const std::string_view pixabay_categories;
// The image_search_terms member and its rules, as an item of an article's member list.
const std::string& image_terms_rules();
// The answer shape {pillar, cluster_articles} of a whole cluster plan.
extern const std::string_view plan_answer_shape;

// One-line intent distributions for prompts that only need the shares.
extern const std::string_view traffic_intent_line;
extern const std::string_view money_intent_line;

// The long intent distributions, English, for the cluster plan and the English suggestions.
extern const std::string_view traffic_intent_block;
extern const std::string_view money_intent_block;

// The Dutch intent distributions of the Dutch suggestions prompt.
extern const std::string_view traffic_distribution_nl;
extern const std::string_view money_distribution_nl;

// More articles for an existing cluster: COUNT, LANG, YEAR, TITLES, KEYWORDS, EXCLUSION,
// INTENT_LINE.
const std::string& expansion_template();

// Topic ideas per category: the system prompt (LANG, YEAR) and the user prompt (DOMAIN,
// LANGCODE, TARGET, TOTAL, BUDGET, CATEGORY_LINES, FORBIDDEN, EXCLUSION, EST_TOPICS).
extern const std::string_view site_ideas_system_template;
extern const std::string_view site_ideas_user_template;

// Article suggestions for one topic. English: LANG, YEAR, TOTAL_MIN, TOTAL_MAX, MIN, MAX,
// INTENT_BLOCK, INTENT_VALUES_EN, INTENT_PIPE, EXCLUSION. Dutch: the same without LANG, with
// DISTRIBUTION for INTENT_BLOCK and INTENT_VALUES_NL for INTENT_VALUES_EN.
extern const std::string_view suggestions_template_en;
extern const std::string_view suggestions_template_nl;

// The whole cluster plan in one request: LANG, YEAR, MIN, MAX, INTENT_BLOCK,
// INTENT_INSTRUCTIONS, EXCLUSION.
const std::string& cluster_plan_template();

// Further articles of a batched plan: COUNT, LANG, YEAR, INTENT_LINE, EXISTING.
const std::string& cluster_batch_template();

// Plans fleshed out from approved suggestions: LANG, YEAR. The first chunk carries the pillar.
const std::string& approved_first_chunk_template();
const std::string& approved_later_chunk_template();

} // namespace qv::planning_templates
