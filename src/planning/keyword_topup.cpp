#include "planning/keyword_topup.h"

#include <string>

#include "planning/keyword_clients.h"
#include "planning/keyword_registry.h"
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
            auto rows = query_json_rows(
                held, "SELECT focus_keyword, secondary_keywords FROM briefs WHERE id=?1",
                {brief_id});
            if (!rows.ok() || rows->empty()) continue;
            seed = json_str_member(rows->front(), "focus_keyword");
            current = read_keyword_list(
                json_optional_str(rows->front(), "secondary_keywords").value_or("[]"));
        }
        std::vector<std::string> topped = collect_keyword_ideas(
            current, seed, context.language, context.country, client, context.serper_key);
        if (topped != current)
            set_brief_secondary_keywords(db, context.site_id, brief_id, topped, context.topic_id);
    }
}

} // namespace qv
