#pragma once
// The prompts with which topics are planned: the topic form's autofill, more articles for an
// existing cluster, topic ideas for a site's categories and article suggestions for one topic,
// plus the pieces that every planning prompt shares. Pure functions: no database, no network.
// Each builder returns a PromptPair whose `user_prompt_template` holds the finished user prompt.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/prompts.h"
#include "planning/topic_context.h"
#include "platform/time.h"

namespace qv {

// (name, value) pairs for fill_prompt_placeholders; the first pair with a name wins.
using PlaceholderValues = std::vector<std::pair<std::string_view, std::string_view>>;

// The template with every "{{NAME}}" whose name matches a pair (byte for byte) replaced by its
// value. Unknown names and an opening mark without a closing one stay as written; inserted
// values are never scanned again.
std::string fill_prompt_placeholders(std::string_view text, const PlaceholderValues& values);

// Only exactly "money" makes a money topic; every other value, "" and "Money" included, is
// traffic.
bool is_money_topic(std::string_view strategic_intent);

// The one-line intent distribution of a traffic or a money topic.
std::string_view intent_line(std::string_view strategic_intent);

// The long English intent distribution of a traffic or a money topic.
std::string intent_block_text(std::string_view strategic_intent);

// The English name of a language code as the planning prompts name it: "Dutch" for a code that
// is not exactly one of the 26 article languages ("NL" included).
std::string planning_language_name(std::string_view code);

// The calendar year of the clock's current UTC date (1970 for an earlier clock).
int planning_year(const Clock& clock);

// A topic plan (description, keywords, cluster ideas, size) from a bare topic name.
PromptPair autofill_topic_prompt(std::string_view name, std::string_view language,
                                 std::string_view site_name, std::string_view site_domain);

// `count` new cluster articles for a topic, avoiding the titles and focus keywords it has.
PromptPair expansion_prompt(const TopicContext& context, int64_t count,
                            const std::vector<std::string>& titles,
                            const std::vector<std::string>& focus_keywords,
                            const Clock& clock = system_clock());

// One category of a site as the site-ideas prompt shows it.
struct SiteIdeaCategory {
    std::string name;
    std::string slug;
    std::string description;
    std::vector<std::string> topic_names; // the category's existing topics, in order
    int64_t topic_count = 0;
    int64_t article_count = 0; // briefs of the category's topics
};

// What the site-ideas prompt knows of a site.
struct SiteIdeasContext {
    std::string domain;
    std::vector<SiteIdeaCategory> category_entries;
    std::string keywords_in_use; // the keywords-in-use block; "" when the site has none
    int64_t brief_total = 0;     // briefs the site already has
    int64_t article_target = 0;  // the site's total posts target
    int64_t article_budget = 0;  // target minus total
};

// Topic ideas for every category of a site; the country line is added when the country holds
// more than white space.
PromptPair site_ideas_prompt(std::string_view language, std::string_view country,
                             const SiteIdeasContext& site, const Clock& clock = system_clock());

// A pillar and cluster article suggestions for one topic: the Dutch prompt for the language
// exactly "nl", the English one for every other code.
PromptPair topic_suggestions_prompt(const TopicContext& context,
                                    const Clock& clock = system_clock());

} // namespace qv
