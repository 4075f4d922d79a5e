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
    if (!list.is_array()) return out;
    for (const Json& item : list)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// A settings member that counts as an article count: a whole number above 0.
std::optional<int64_t> positive_count(const Json& value) {
    auto n = json_int64(value);
    if (n && *n > 0) return n;
    return std::nullopt;
}

struct ArticleRange {
    int64_t min = 0;
    int64_t max = 0;
};

// The wished number of cluster articles: the topic's own bounds, else the site's cluster size,
// else a range by the number of seed keywords; raised to fit every cluster idea.
ArticleRange article_range(const Json& topic, const Json& settings, size_t keywords, size_t ideas) {
    ArticleRange range;
    const auto topic_min = json_int64(json_member(topic, "cluster_min"));
    const auto topic_max = json_int64(json_member(topic, "cluster_max"));
    const Json& size = json_member(settings, "cluster_size");
    const auto site_min = positive_count(json_member(size, "min_articles"));
    const auto site_max = positive_count(json_member(size, "max_articles"));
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

    QV_ASSIGN_OR_RETURN(auto topics,
                        query_json_rows(held, "SELECT * FROM topics WHERE id=?1", {topic_id}));
    if (topics.empty()) return Error("topic not found");
    context.topic = std::move(topics.front());
    context.site_id = SiteId(json_int64(json_member(context.topic, "site_id")).value_or(0));

    QV_ASSIGN_OR_RETURN(
        auto sites, query_json_rows(held, "SELECT * FROM sites WHERE id=?1", {context.site_id}));
    if (sites.empty()) return Error("site not found");
    context.site = std::move(sites.front());
    const Json settings = parse_json_member(context.site, "settings");

    context.keywords = string_members(parse_json_member(context.topic, "keywords"));
    context.cluster_ideas = string_members(parse_json_member(context.topic, "cluster_ideas"));
    const ArticleRange range = article_range(context.topic, settings, context.keywords.size(),
                                             context.cluster_ideas.size());
    context.min_articles = range.min;
    context.max_articles = range.max;

    const SiteKeywords in_use = site_keyword_registry(held, context.site_id);

    context.language = json_optional_str(context.site, "language").value_or("nl");
    context.country = json_optional_str(context.site, "country").value_or("nl");
    // The site's own key is sealed in the file.
    if (auto own = json_optional_str(context.site, "serper_api_key")) {
        if (auto plain = held.secrets().open(*own); plain && !plain->empty())
            context.serper_key = std::move(*plain);
    }
    if (!context.serper_key) context.serper_key = get_setting(held, "serper_api_key");
    QV_ASSIGN_OR_RETURN(context.model_provider, text_provider_config(held));
    context.name = json_str_member(context.topic, "name");
    context.description = json_str_member(context.topic, "description");
    context.writing_instructions = json_str_member(context.topic, "writing_instructions");
    context.search_intents = string_members(json_member(settings, "search_intents"));
    context.strategic_intent =
        json_optional_str(context.topic, "strategic_intent").value_or("traffic");

    context.exclusion_block = keywords_in_use_block(in_use.focus, in_use.secondary);
    if (read_overlap_mode(context.site) != "off")
        context.exclusion_block +=
            existing_articles_block(overlap_candidates(held, context.site_id, std::nullopt));
    return context;
}

} // namespace qv
