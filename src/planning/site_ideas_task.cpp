#include "planning/site_ideas_task.h"

#include <string>
#include <utility>
#include <vector>

#include "ai/provider.h"
#include "planning/idea_lists.h"
#include "planning/keyword_registry.h"
#include "planning/keyword_text.h"
#include "planning/topic_llm.h"
#include "planning/topic_prompts.h"
#include "planning/topic_tasks.h"
#include "platform/time.h"
#include "records/pickers.h"
#include "store/guarded.h"
#include "store/site_row.h"
#include "store/store.h"

namespace qv {

namespace {

constexpr std::string_view k_ideas_key = "topic_suggestions";

// A site without a readable target aims at this many articles.
constexpr int64_t k_default_article_target = 100;

struct SiteIdeasInput {
    std::string language;
    std::string country;
    SiteIdeasContext site;
    ProviderConfig provider;
};

// The site's facts for the prompt, read in one unit under the lock. Fails with the first error
// met: a query's own text, "site not found", "Add at least one category first", "The total
// article target is already reached" or the provider's key-missing text.
Result<SiteIdeasInput> read_site_ideas_input(Db& db, SiteId site_id) {
    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(const auto site, find_site(held, site_id));
    if (!site) return Error("site not found");

    QV_ASSIGN_OR_RETURN(
        auto categories,
        query_json_rows(held, "SELECT * FROM categories WHERE site_id=?1", {site_id}));
    if (categories.empty()) return Error("Add at least one category first");

    QV_ASSIGN_OR_RETURN(auto counted,
                        query_int(held, "SELECT COUNT(*) FROM briefs WHERE site_id=?1", {site_id}));
    const int64_t total = counted.value_or(0);
    const int64_t target = site->total_posts_target.value_or(k_default_article_target);
    // A negative target is taken as it is; one so low that the subtraction overflows has no
    // budget either.
    int64_t budget = 0;
    if (__builtin_sub_overflow(target, total, &budget) || budget <= 0)
        return Error("The total article target is already reached");

    const SiteKeywords in_use = site_keyword_registry(held, site_id);

    SiteIdeasInput input;
    input.language = site->language;
    input.country = site->country;
    input.site.domain = site->domain;
    for (const Json& category : categories) {
        const int64_t category_id = json_int64(json_member(category, "id")).value_or(0);
        QV_ASSIGN_OR_RETURN(auto topics,
                            query_json_rows(held,
                                            "SELECT name FROM topics WHERE site_id=?1 AND "
                                            "category_id=?2",
                                            {site_id, category_id}));
        // The count only colours the prompt; a failed count is no reason to stop.
        auto articles = query_int(held,
                                  "SELECT COUNT(*) FROM briefs b JOIN topics t ON "
                                  "t.id=b.topic_id WHERE t.category_id=?1",
                                  {category_id});
        SiteIdeaCategory entry;
        entry.name = json_str_member(category, "name");
        entry.slug = json_str_member(category, "slug");
        entry.description = json_str_member(category, "description");
        entry.topic_names = pluck_names(topics);
        entry.topic_count = int64_t(topics.size());
        entry.article_count = articles.ok() ? articles->value_or(0) : 0;
        input.site.category_entries.push_back(std::move(entry));
    }
    input.site.keywords_in_use = keywords_in_use_block(in_use.focus, in_use.secondary);
    input.site.brief_total = total;
    input.site.article_target = target;
    input.site.article_budget = budget;
    QV_ASSIGN_OR_RETURN(input.provider, text_provider_config(held));
    return input;
}

// Asks the model and stores its ideas as "ready"; the first error otherwise, with nothing
// stored.
Result<void> run_site_ideas(Db& db, SiteId site_id) {
    QV_ASSIGN_OR_RETURN(SiteIdeasInput input, read_site_ideas_input(db, site_id));
    const PromptPair prompts =
        site_ideas_prompt(input.language, input.country, input.site, db.clock());
    QV_ASSIGN_OR_RETURN(Json answer, topic_llm_json(input.provider, prompts));

    auto held = db.lock();
    QV_ASSIGN_OR_RETURN(
        auto categories,
        query_json_rows(held, "SELECT id, slug FROM categories WHERE site_id=?1", {site_id}));
    const Json& listed = json_member(answer, "suggestions");
    std::vector<Json> ideas =
        listed.is_array() ? listed.get<std::vector<Json>>() : std::vector<Json>{};
    ideas = approve_site_ideas(std::move(ideas), categories, held.clock());
    update_site_settings_key(held, site_id, k_ideas_key,
                             Json{{"status", "ready"},
                                  {"generated_at", rfc3339_utc(held.clock().utc_now())},
                                  {"suggestions", std::move(ideas)}});
    return Ok();
}

} // namespace

void generate_site_ideas(App& app, Db& db, SiteId site_id) {
    Result<void> done = run_site_ideas(db, site_id);
    if (!done.ok()) {
        auto held = db.lock();
        update_site_settings_key(held, site_id, k_ideas_key,
                                 Json{{"status", "failed"}, {"error", done.error()}});
    }
    emit_data_changed(app);
}

Result<SiteIdeasStart> site_ideas_task(App& app, std::shared_ptr<Db> db) {
    App* app_ptr = &app;
    return SiteIdeasStart([app_ptr, db = std::move(db)](SiteId site_id) {
        app_ptr->spawn([app_ptr, db, site_id] {
            guarded("generating site ideas", [&] { generate_site_ideas(*app_ptr, *db, site_id); });
        });
    });
}

} // namespace qv
