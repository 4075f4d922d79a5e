#pragma once
// Everything the planning work of one topic needs to know, gathered in one pass under the
// database lock: the topic's own fields, its site's language and country, the range of article
// counts for a cluster, the site's search intents, the model provider, the search-results key
// and a prompt block of what the site already covers. Built fresh for every task run, never
// stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/provider.h"
#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"
#include "store/site_row.h"
#include "store/topic_row.h"

namespace qv {

struct TopicContext {
    std::string name;
    std::string description;
    std::vector<std::string> keywords;      // the topic's seed keywords, in order
    std::vector<std::string> cluster_ideas; // the topic's ideas for cluster articles
    std::string writing_instructions;
    std::vector<std::string> search_intents; // the site settings' `search_intents`
    std::string strategic_intent = "traffic";
    std::string exclusion_block; // keywords in use and existing articles; "" when none
    int64_t min_articles = 0;
    int64_t max_articles = 0;
    ProviderConfig model_provider;
    std::string language = "nl";
    std::string country = "nl";
    std::optional<std::string> serper_key;
    Site site;
    Topic topic;
    SiteId site_id{0};
    int64_t topic_id = 0;
};

// Loads the context of a topic. Takes the lock itself and holds it until it returns; never call
// it holding the lock. Fails with "topic not found", "site not found", a query's own error or the
// provider's key-missing text.
Result<TopicContext> load_topic_context(Db& db, int64_t topic_id);

} // namespace qv
