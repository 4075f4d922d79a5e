/*
 * Turns a suggested article into a pending brief, or into nothing when it is incomplete or repeats
 * what the site has. The text is cleaned first, because the overlap check, the registry lookup and
 * the stored row all work with the cleaned title and keywords. The keywords are registered last,
 * since their entries carry the new brief's id. Suggestions are handled one after another against
 * the current data, so the order of a batch matters: an earlier article can push out a later,
 * similar one.
 */
#include "planning/cluster_briefs.h"

#include <string>

#include "ai/prompts.h"
#include "links/overlap.h"
#include "links/overlap_candidates.h"
#include "planning/keyword_registry.h"
#include "planning/keyword_text.h"
#include "platform/text.h"
#include "records/text_filters.h"
#include "store/store.h"

namespace qv {

namespace {

// What the overlap check decided for one suggestion.
struct OverlapDecision {
    // Both fields at their defaults mean that nothing matched: the suggestion is kept without a
    // mark.
    bool dropped = false;
    std::optional<std::string> stay_away_from; // the matched title of a kept suggestion
};

OverlapDecision overlap_decision(Db::Locked& db, const TopicContext& context,
                                 const std::string& title, const std::string& keyword,
                                 std::string_view article_type) {
    const std::string mode = context.site.overlap_mode();
    if (mode == "off") return {};
    // Read anew for every suggestion, so the briefs made earlier in a batch count as well.
    const std::vector<OverlapCandidate> candidates =
        overlap_candidates(db, context.site_id, std::nullopt);
    const OverlapSubject subject = overlap_subject(keyword, title);
    auto closest = pick_closest_article(candidates, [&](const OverlapCandidate& candidate) {
        return compare_overlap(subject, candidate.focus_keyword, candidate.title);
    });
    if (!closest) return {};
    // From here on there is a match, so any mode other than "normal" drops everything but a
    // pillar. A pillar kept despite a duplicate still carries the other title, so its brief gets
    // `overlaps_with` too.
    const bool keep = article_type == "pillar" ||
                      (closest->verdict.level == OverlapLevel::Close && mode == "normal");
    const std::string& other = closest->article->title;
    write_log(db, std::nullopt,
              "overlap: \"" + title + "\" " +
                  (keep ? "kept but must stay away from" : "dropped, too close to") + " \"" +
                  other + "\"");
    if (!keep) return {.dropped = true, .stay_away_from = std::nullopt};
    return {.stay_away_from = other};
}

// The keyword is trimmed and lowercased for the lookup, so " Solar Panels " is searched as "solar
// panels". Only focus entries count: a keyword held as secondary does not block a brief. A failed
// query reads as not registered and lets the suggestion through.
bool focus_keyword_registered(Db::Locked& db, SiteId site_id, const std::string& keyword) {
    auto count = query_int(db,
                           "SELECT COUNT(*) FROM keyword_registry WHERE site_id=?1 AND keyword=?2 "
                           "AND type='focus'",
                           {site_id, to_lower(trim(keyword))});
    return count.ok() && count->value_or(0) > 0;
}

} // namespace

std::optional<BriefId> create_brief_from_suggestion(Db::Locked& db, const TopicContext& context,
                                                    std::optional<int64_t> cluster_id,
                                                    const Json& suggestion,
                                                    std::string_view article_type,
                                                    FocusRegistryCheck check) {
    const int32_t year = utc_year(db.clock().utc_now());
    std::string intent = json_str_member(suggestion, "content_intent");
    // The default must be in place before the cleaning below, which takes the intent as an input.
    if (intent.empty()) intent = "informational";
    // The first letter is raised after the years are stripped, because removing a leading year can
    // put a lowercase word in front.
    const std::string title = capitalize_first_letter(
        strip_keyword_years(json_str_member(suggestion, "title"), intent, year));
    const std::string keyword =
        strip_keyword_years(json_str_member(suggestion, "focus_keyword"), intent, year);
    std::vector<std::string> secondary;
    if (const Json& list = json_member(suggestion, "secondary_keywords"); list.is_array())
        for (const Json& item : list)
            if (item.is_string())
                secondary.push_back(strip_keyword_years(item.get<std::string>(), intent, year));
    // Tested after the cleaning, which can leave a text empty, and before the overlap check, so an
    // unusable suggestion causes no candidate read and no log entry.
    if (title.empty() || keyword.empty()) return std::nullopt;

    const OverlapDecision overlap = overlap_decision(db, context, title, keyword, article_type);
    if (overlap.dropped) return std::nullopt;
    // This check does not depend on the overlap mode or the article type: when it is on, a
    // registered focus keyword refuses even a suggestion that the overlap check kept.
    if (check == FocusRegistryCheck::On && focus_keyword_registered(db, context.site_id, keyword))
        return std::nullopt;

    // The JSON repeats the title, keywords, type and intent that also fill columns of the row.
    // Both come from the same cleaned values, so a change to one has to reach the other.
    Json content = Json::object();
    content["angle_statement"] = json_str_member(suggestion, "angle_statement");
    content["angle_type"] = json_str_member(suggestion, "angle_type");
    content["article_type"] = article_type;
    if (auto category = context.topic.category_id)
        content["blog_category_id"] = *category;
    else
        content["blog_category_id"] = nullptr;
    content["content_intent"] = intent;
    content["focus_keyword"] = keyword;
    const Json& terms = json_member(suggestion, "image_search_terms");
    // Only missing or null terms become an empty list, any other value is stored as it came; the
    // outline below is stricter and replaces everything that is not an array.
    content["image_search_terms"] = terms.is_null() ? Json::array() : terms;
    const std::string instructions = json_str_member(suggestion, "instructions");
    content["instructions"] = trim(instructions).empty()
                                  ? "Write a comprehensive, SEO-optimized article in " +
                                        language_name(context.language) + "."
                                  : instructions;
    const Json& outline = json_member(suggestion, "outline");
    content["outline"] = outline.is_array() ? outline : Json::array();
    if (overlap.stay_away_from) content["overlaps_with"] = Json::array({*overlap.stay_away_from});
    content["secondary_keywords"] = secondary;
    content["target_audience"] = json_str_member(suggestion, "target_audience");
    content["title"] = title;
    content["word_count"] = article_type == "pillar" ? 2500 : 1800;
    if (!context.writing_instructions.empty())
        content["writing_instructions"] = context.writing_instructions;

    // The row gets no `scheduled_at`: replan_site_schedule looks for pending briefs without a date
    // and assigns one later. A failed insert costs only this suggestion, and a caller's loop goes
    // on with the next.
    auto inserted = execute(db,
                            "INSERT INTO briefs (site_id, topic_id, cluster_id, title, "
                            "focus_keyword, secondary_keywords, article_type, content_intent, "
                            "brief_content, status) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,'pending')",
                            {context.site_id, context.topic_id, cluster_id, title, keyword,
                             json_dump(Json(secondary)), article_type, intent, json_dump(content)});
    if (!inserted.ok()) return std::nullopt;
    // Read before the keywords are registered, since any insert made there would replace the
    // connection's last row id.
    auto id = query_int(db, "SELECT last_insert_rowid()");
    if (!id.ok() || !*id) return std::nullopt;
    const BriefId brief_id(**id);
    register_keyword(db, context.site_id, keyword, "focus", brief_id, context.topic_id);
    for (const std::string& k : secondary)
        register_keyword(db, context.site_id, k, "secondary", brief_id, context.topic_id);
    return brief_id;
}

std::vector<BriefId> fill_cluster_briefs(Db::Locked& db, const TopicContext& context,
                                         int64_t cluster_id, const std::vector<Json>& articles) {
    // A refused suggestion leaves no gap, so positions here do not match those in `articles`: if
    // the second of three is dropped, the result holds the ids for the first and third.
    std::vector<BriefId> out;
    for (const Json& article : articles)
        if (auto id = create_brief_from_suggestion(db, context, cluster_id, article, "cluster",
                                                   FocusRegistryCheck::On))
            out.push_back(*id);
    return out;
}

} // namespace qv
