/*
 * Goes through the planned briefs one by one: reads a brief under the lock, asks the keyword
 * services with the lock released, then writes a changed list through
 * set_brief_secondary_keywords, which locks again.
 */
#include "planning/keyword_topup.h"

#include <string>

#include "planning/keyword_clients.h"
#include "planning/keyword_registry.h"
#include "store/brief_row.h"
#include "store/store.h"

namespace qv {

void top_up_brief_keywords(Db& db, const TopicContext& context,
                           const std::vector<BriefId>& brief_ids) {
    {
        auto held = db.lock();
        if (get_setting(held, "keyword_topup") == "0") return;
    }
    const KeywordClient client = keyword_client(db.clock());
    for (const BriefId brief_id : brief_ids) {
        std::string seed;
        std::vector<std::string> current;
        {
            auto held = db.lock();
            auto brief = find_brief(held, brief_id);
            if (!brief.ok() || !*brief) continue;
            seed = (*brief)->focus_keyword;
            current = read_keyword_list((*brief)->secondary_keywords);
        }
        std::vector<std::string> topped = collect_keyword_ideas(
            current, seed, context.language, context.country, client, context.serper_key);
        // An equal list means no write and no registration, as when a brief already holds 5 to 10
        // keywords.
        if (topped != current)
            set_brief_secondary_keywords(db, context.site_id, brief_id, topped, context.topic_id);
    }
}

} // namespace qv
