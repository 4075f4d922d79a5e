#include "planning/topic_autofill.h"

#include <string>
#include <utility>

#include "ai/provider.h"
#include "planning/topic_llm.h"
#include "planning/topic_prompts.h"
#include "store/store.h"

namespace qv {

Result<Json> autofill_topic(Db& db, SiteId site_id, std::string_view name) {
    Json site;
    ProviderConfig provider;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(auto rows,
                            query_json_rows(held, "SELECT * FROM sites WHERE id=?1", {site_id}));
        if (rows.empty()) return Error("Site not found");
        site = std::move(rows.front());
        QV_ASSIGN_OR_RETURN(provider, text_provider_config(held));
    }
    const PromptPair prompts =
        autofill_topic_prompt(name, json_optional_str(site, "language").value_or("nl"),
                              json_str_member(site, "name"), json_str_member(site, "domain"));
    return topic_llm_json(provider, prompts);
}

} // namespace qv
