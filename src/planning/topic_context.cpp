/*
 * Gathers what a planning prompt needs about one topic into a single TopicContext. The topic row
 * is read first because it names the site, and the site's settings then help to size the cluster
 * and pick the search key. Stored lists that cannot be read become empty ones, while a missing
 * row, a failed query or a missing provider ends the load with an error. The exclusion text is put
 * together last, from the keywords in use and, unless the site turns overlap off, its articles.
 */
#include "planning/topic_context.h"

#include <algorithm>
#include <cstddef>

#include "links/overlap.h"
#include "links/overlap_candidates.h"
#include "planning/keyword_registry.h"
#include "planning/keyword_text.h"
#include "store/store.h"

namespace qv {

namespace {

// Planning prompts list at most this many of the site's articles and planned briefs.
constexpr size_t k_listed_candidates = 150;

// The string members of a JSON array, in order; members of other kinds are skipped.
std::vector<std::string> string_members(const Json& list) {
    std::vector<std::string> out;
    // Null, as the callers pass for unreadable JSON text, ends here as an empty list instead of an
    // error.
    if (!list.is_array()) return out;
    for (const Json& item : list)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// A settings member that counts as an article count: a whole number above 0.
std::optional<int64_t> positive_count(const Json& value) {
    auto n = json_int64(value);
    // Zero and negative sizes count as not set, so article_range moves on to its next source.
    if (n && *n > 0) return n;
    return std::nullopt;
}

// Counts cluster articles only; the suggestion prompts add the pillar article themselves.
struct ArticleRange {
    int64_t min = 0;
    int64_t max = 0;
};

// The wished number of cluster articles: the topic's own bounds, else the site's cluster size,
// else a range by the number of seed keywords; raised to fit every cluster idea.
ArticleRange article_range(const Topic& topic, const Json& settings, size_t keywords,
                           size_t ideas) {
    ArticleRange range;
    const auto topic_min = topic.cluster_min;
    const auto topic_max = topic.cluster_max;
    const Json& size = json_member(settings, "cluster_size");
    const auto site_min = positive_count(json_member(size, "min_articles"));
    const auto site_max = positive_count(json_member(size, "max_articles"));
    // One topic bound is enough to shut out the site's sizes, and the open bound takes 5 or 8. A
    // topic with only cluster_min 6 gets 6 to 8, even where the site says 10 to 20.
    if (topic_min || topic_max) {
        range = {topic_min.value_or(5), topic_max.value_or(8)};
    } else if (site_min) {
        range = {*site_min, site_max.value_or(8)};
    } else if (site_max) {
        range = {5, *site_max};
    } else if (keywords >= 20) {
        range = {12, 18};
    } else if (keywords >= 12) {
        range = {8, 14};
    } else if (keywords >= 7) {
        range = {6, 10};
    } else {
        range = {4, 7};
    }
    if (ideas > 0) {
        // Leaves room for every idea and three more: 6 keywords give 4 to 7, and 6 ideas raise
        // that to 6 to 9. A range that is wide enough stays, as 8 to 14 does with 5 ideas.
        const auto n = int64_t(ideas);
        range.min = std::max(range.min, n);
        range.max = std::max(range.max, n + 3);
    }
    return range;
}

std::string existing_articles_block(const std::vector<OverlapCandidate>& candidates) {
    if (candidates.empty()) return "";
    std::string out =
        "\n\nEXISTING ARTICLES ON THIS WEBSITE (published or planned). Every new idea needs its "
        "own search goal: do not suggest anything that answers the same question as one of "
        "these, even with other words. Per idea, make the angle clearly different from every "
        "title below:\n";
    // Candidates past the limit are dropped from the end, so the order in which they arrive
    // decides which ones the model sees.
    const size_t n = std::min(candidates.size(), k_listed_candidates);
    for (size_t i = 0; i < n; ++i) {
        if (i) out += "\n";
        out += "- " + candidates[i].title + " (keyword: " + candidates[i].focus_keyword + ")";
    }
    return out;
}

} // namespace

Result<TopicContext> load_topic_context(Db& db, int64_t topic_id) {
    auto held = db.lock();
    TopicContext context;
    context.topic_id = topic_id;

    QV_ASSIGN_OR_RETURN(auto topic, find_topic(held, topic_id));
    if (!topic) return Error("topic not found");
    context.topic = std::move(*topic);
    context.site_id = context.topic.site_id;

    QV_ASSIGN_OR_RETURN(auto site, find_site(held, context.site_id));
    if (!site) return Error("site not found");
    context.site = std::move(*site);
    // Refers into context.site, so that member must not be replaced while the settings are still
    // being read below.
    const Json& settings = context.site.settings;

    context.keywords = string_members(parse_json(context.topic.keywords).value_or(Json()));
    context.cluster_ideas =
        string_members(parse_json(context.topic.cluster_ideas).value_or(Json()));
    // Needs both lists loaded: the keyword count can choose the range and the idea count can raise
    // it.
    const ArticleRange range = article_range(context.topic, settings, context.keywords.size(),
                                             context.cluster_ideas.size());
    context.min_articles = range.min;
    context.max_articles = range.max;

    const SiteKeywords in_use = site_keyword_registry(held, context.site_id);

    context.language = context.site.language;
    context.country = context.site.country;
    // The site's own key wins over the general setting, which is looked up only when the site has
    // none.
    if (!context.site.serper_api_key.empty()) context.serper_key = context.site.serper_api_key;
    if (!context.serper_key) context.serper_key = get_setting(held, "serper_api_key");
    QV_ASSIGN_OR_RETURN(context.model_provider, text_provider_config(held));
    context.name = context.topic.name;
    context.description = context.topic.description;
    context.writing_instructions = context.topic.writing_instructions;
    context.search_intents = string_members(json_member(settings, "search_intents"));
    context.strategic_intent = context.topic.strategic_intent;

    context.exclusion_block = keywords_in_use_block(in_use.focus, in_use.secondary);
    // With the mode "off" the block still lists the keywords in use; only the article titles are
    // left out.
    if (context.site.overlap_mode() != "off")
        context.exclusion_block +=
            existing_articles_block(overlap_candidates(held, context.site_id, std::nullopt));
    return context;
}

} // namespace qv
