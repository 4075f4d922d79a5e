#pragma once
// Learned rules in generation: the rules a writing prompt carries, which articles carried which
// rule, and the scores those articles fed back, which switch off a rule whose articles score
// clearly below the site's usual quality.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/ids.h"
#include "store/db.h"

namespace qv {

// What the writing prompt of one brief asks of the learned rules.
struct LearnedRulesRequest {
    SiteId site_id;
    std::string language;
    std::string article_type;
    std::string query;                         // "{title} - {focus keyword}"
    std::optional<std::string> openai_api_key; // ranks the rules by similarity when present
};

// The prompt's learned-rules section (empty when no rule applies) and the rules it carries.
struct LearnedRulesSection {
    std::string text;
    std::vector<int64_t> lesson_ids;
};

// One rule chosen for an article.
struct LearnedRule {
    std::string rule;
    int64_t lesson_id = 0;
};

// Rules per writing prompt, and candidates read before ranking.
inline constexpr size_t k_rules_per_prompt = 6;
inline constexpr int64_t k_rule_candidates = 200;

// The prompt section of the rules; the empty text for no rules.
std::string learned_rules_section(const std::vector<LearnedRule>& rules);

// The active, switched-on rules of the site and the global rules that fit the language and
// article type: ranked by similarity to the query when a key is given, else the most used first;
// at most six. Locks by itself, never across the embedding request.
std::vector<LearnedRule> choose_learned_rules(Db& db, const LearnedRulesRequest& request);

// The rules for the brief's writing prompt as one section, with the ids of the rules it
// carries. Locks by itself, never across a request.
LearnedRulesSection writing_prompt_rules(Db& db, const LearnedRulesRequest& request);

// One usage row per rule (repeats are kept once); failures are skipped. Locks by itself.
void record_lesson_usage(Db& db, ArticleId article_id, const std::vector<int64_t>& lesson_ids);

// Adds the score to every rule the article carried and switches off, from its sixth scored
// article on, a rule whose average is more than 3 points below the site baseline. Locks by
// itself; failures are skipped.
void update_lesson_scores(Db& db, ArticleId article_id, double score);

// False only when the setting auto_learn is exactly "0". Locks by itself.
bool auto_learn_enabled(Db& db);

// The average score of the site's (all sites': none) 60 newest scored articles that carried no
// rule, else of its 60 newest scored articles; none without a scored article.
std::optional<double> site_baseline(Db::Locked& db, std::optional<int64_t> site_id);

} // namespace qv
