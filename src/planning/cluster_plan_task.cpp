#include "planning/cluster_plan_task.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "planning/agenda.h"
#include "planning/cluster_briefs.h"
#include "planning/cluster_helpers.h"
#include "planning/cluster_prompts.h"
#include "planning/idea_lists.h"
#include "planning/keyword_text.h"
#include "planning/keyword_topup.h"
#include "planning/topic_context.h"
#include "planning/topic_llm.h"
#include "platform/text.h"
#include "records/keyword_patterns.h"
#include "records/pickers.h"
#include "store/guarded.h"
#include "store/store.h"

namespace qv {

namespace {

// One request asks for at most this many articles besides the pillar.
constexpr int64_t k_articles_per_request = 20;
// A first batch of 19 cluster articles leaves room for the pillar in the same answer.
constexpr int64_t k_first_batch = 19;
// Extra batches after the first; short answers stop coming after this many.
constexpr int k_max_extra_batches = 6;

// What the model answered for a plan: the pillar (null when none came) and the cluster
// articles in answer order, kept whole for the stored plan.
struct GatheredPlan {
    Json pillar;
    std::vector<Json> cluster_articles;
};

Json pillar_of(const Json& answer) {
    const Json& pillar = json_member(answer, "pillar");
    return pillar.is_object() ? pillar : Json();
}

// The elements of the answer's `cluster_articles`; none unless it is an array.
std::vector<Json> articles_of(const Json& answer) {
    const Json& list = json_member(answer, "cluster_articles");
    if (!list.is_array()) return {};
    return list.get<std::vector<Json>>();
}

void append(std::vector<Json>& to, std::vector<Json> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Result<GatheredPlan> plan_in_one_request(const TopicContext& context, const Clock& clock) {
    QV_ASSIGN_OR_RETURN(
        Json answer, topic_llm_json(context.model_provider, {cluster_system_prompt(context, clock),
                                                             cluster_plan_prompt(context)}));
    return GatheredPlan{pillar_of(answer), articles_of(answer)};
}

// The pillar and 19 cluster articles first, then up to 20 more per request while the plan is
// short of the topic's minimum; an extra batch that brings nothing ends the asking.
Result<GatheredPlan> plan_in_batches(const TopicContext& context, const Clock& clock) {
    QV_ASSIGN_OR_RETURN(
        Json first, topic_llm_json(context.model_provider,
                                   cluster_batch_prompts(context, 1, k_first_batch, {}, clock)));
    GatheredPlan plan{pillar_of(first), articles_of(first)};
    for (int extra = 1; extra <= k_max_extra_batches; ++extra) {
        const auto total = int64_t(plan.cluster_articles.size()) + 1;
        if (total >= context.min_articles) break;
        const int64_t count = context.max_articles > total
                                  ? std::min(context.max_articles - total, k_articles_per_request)
                                  : 1;
        const std::vector<std::string> planned = pluck_focus_keywords(plan.cluster_articles);
        QV_ASSIGN_OR_RETURN(
            Json answer,
            topic_llm_json(context.model_provider,
                           cluster_batch_prompts(context, extra + 1, count, planned, clock)));
        std::vector<Json> more = articles_of(answer);
        if (more.empty()) break;
        append(plan.cluster_articles, std::move(more));
    }
    return plan;
}

// The approved entries of the topic's stored suggestions, in stored order, with the first one
// of article type "pillar" moved to the front.
std::vector<Suggestion> approved_suggestions(const Topic& topic) {
    Json entries;
    if (auto parsed = parse_json(topic.content_suggestions); parsed.ok())
        entries = std::move(*parsed);
    std::vector<Suggestion> approved;
    if (!entries.is_array()) return approved;
    const std::vector<Json> list = entries.get<std::vector<Json>>();
    size_t position = 0;
    while (auto next = next_approved_suggestion(list, position)) approved.push_back(*next);
    auto pillar = std::find_if(approved.begin(), approved.end(),
                               [](const Suggestion& s) { return s.article_type == "pillar"; });
    if (pillar != approved.end()) std::rotate(approved.begin(), pillar, pillar + 1);
    return approved;
}

// The approved suggestions in chunks of 20; the pillar comes only from the first chunk's answer.
Result<GatheredPlan> plan_from_suggestions(const TopicContext& context, const Clock& clock) {
    const std::vector<Suggestion> approved = approved_suggestions(context.topic);
    if (approved.empty()) return Error("No approved suggestions");
    GatheredPlan plan;
    const std::span<const Suggestion> all(approved);
    for (size_t start = 0; start < all.size(); start += size_t(k_articles_per_request)) {
        const size_t n = std::min(all.size() - start, size_t(k_articles_per_request));
        const PlanChunk chunk = start == 0 ? PlanChunk::First : PlanChunk::Later;
        QV_ASSIGN_OR_RETURN(
            Json answer,
            topic_llm_json(context.model_provider,
                           approved_plan_prompts(context, all.subspan(start, n), chunk, clock)));
        if (chunk == PlanChunk::First) plan.pillar = pillar_of(answer);
        append(plan.cluster_articles, articles_of(answer));
    }
    return plan;
}

Result<GatheredPlan> gather_plan(const TopicContext& context, PlanSource source,
                                 const Clock& clock) {
    switch (source) {
    case PlanSource::ApprovedSuggestions:
        return plan_from_suggestions(context, clock);
    case PlanSource::Model:
        if (context.max_articles <= k_articles_per_request)
            return plan_in_one_request(context, clock);
        return plan_in_batches(context, clock);
    }
    return Error("unknown plan source");
}

// The pillar's title without its years, first letter up; the topic's name when the pillar has
// no title with visible text.
std::string cluster_name(const TopicContext& context, const Json& pillar, int32_t year) {
    const Json& title = json_member(pillar, "title");
    const std::string name = title.is_string() && !trim(title.get_ref<const std::string&>()).empty()
                                 ? title.get<std::string>()
                                 : context.name;
    std::string intent = json_str_member(pillar, "content_intent");
    if (intent.empty()) intent = "informational";
    return capitalize_first_letter(strip_keyword_years(name, intent, year));
}

// The cluster, its briefs (the pillar's first) and the plan on the topic, all or nothing; the
// ids of the briefs made, in creation order.
Result<std::vector<BriefId>> store_plan(Db::Locked& held, const TopicContext& context,
                                        const GatheredPlan& plan) {
    std::vector<BriefId> ids;
    QV_TRY(in_transaction(held, [&](Db::Locked& db) -> Result<void> {
        ids.clear();
        const std::string name = cluster_name(context, plan.pillar, utc_year(db.clock().utc_now()));
        QV_ASSIGN_OR_RETURN(int64_t cluster_id, create_cluster(db, context, name));
        if (auto id = create_brief_from_suggestion(db, context, cluster_id, plan.pillar, "pillar",
                                                   FocusRegistryCheck::Off))
            ids.push_back(*id);
        for (const Json& article : plan.cluster_articles)
            if (auto id = create_brief_from_suggestion(db, context, cluster_id, article, "cluster",
                                                       FocusRegistryCheck::Off))
                ids.push_back(*id);
        const Json stored{{"cluster_articles", plan.cluster_articles}, {"pillar", plan.pillar}};
        QV_TRY(execute(db,
                       "UPDATE topics SET cluster_plan=?1, status='generated', error=NULL WHERE "
                       "id=?2",
                       {json_dump(stored), context.topic_id}));
        return Ok();
    }));
    return ids;
}

Result<void> plan_cluster(Db& db, int64_t topic_id, PlanSource source) {
    QV_ASSIGN_OR_RETURN(TopicContext context, load_topic_context(db, topic_id));
    QV_ASSIGN_OR_RETURN(GatheredPlan plan, gather_plan(context, source, db.clock()));
    if (!plan.pillar.is_object()) return Error("The model returned no pillar article");
    std::vector<BriefId> ids;
    {
        auto held = db.lock();
        QV_ASSIGN_OR_RETURN(ids, store_plan(held, context, plan));
    }
    // The plan is stored and the topic shows it; the keyword services may take minutes.
    top_up_brief_keywords(db, context, ids);
    replan_site_schedule(db, context.site_id);
    return Ok();
}

} // namespace

Result<void> generate_cluster_plan(Db& db, int64_t topic_id, PlanSource source) {
    set_topic_status(db, topic_id, "generating", std::nullopt);
    Result<void> planned = plan_cluster(db, topic_id, source);
    if (!planned.ok()) {
        const char* back =
            source == PlanSource::ApprovedSuggestions ? "suggestions_ready" : "pending";
        set_topic_status(db, topic_id, back, planned.error());
    }
    return planned;
}

Result<ClusterPlanStart> cluster_plan_task(App& app, std::shared_ptr<Db> db) {
    App* app_ptr = &app;
    return ClusterPlanStart([app_ptr, db](TopicClaim claim, PlanSource source) {
        spawn_topic_job(*app_ptr, std::move(claim), "planning a cluster",
                        [db, source](int64_t id) { (void)generate_cluster_plan(*db, id, source); });
    });
}

} // namespace qv
