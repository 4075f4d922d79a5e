/*
 * Turns a bare topic name into a model-written plan. The site and provider settings are read
 * inside a short locked block, which ends before the prompt is built and the slow model call
 * starts.
 */
#include "planning/topic_autofill.h"

#include <string>
#include <utility>

#include "ai/provider.h"
#include "planning/topic_llm.h"
#include "planning/topic_prompts.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

Result<Json> autofill_topic(Db& db, SiteId site_id, std::string_view name) {
    Site site;
    ProviderConfig provider;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(site, load_site(held, site_id));
        QV_ASSIGN_OR_RETURN(provider, text_provider_config(held));
    }
    const PromptPair prompts = autofill_topic_prompt(name, site.language, site.name, site.domain);
    return topic_llm_json(provider, prompts);
}

} // namespace qv
