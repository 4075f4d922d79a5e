/*
 * Builds the prompt text that asks a writer to link to other articles of the same cluster. The
 * database function reads the published siblings, turns them into candidates and hands them to the
 * text function, which sorts them if needed, formats them and wraps them in instructions. Whatever
 * leaves nothing to list, including a failed query, ends in an empty string, so a caller can
 * append the result without a check.
 */
#include "links/link_prompt.h"

#include <algorithm>

#include "store/store.h"

namespace qv {

std::string internal_linking_block(std::vector<LinkCandidate> candidates,
                                   std::string_view content_intent) {
    // Without this the instructions would ask for "0-0" articles from an empty list.
    if (candidates.empty()) return "";
    const bool informational = content_intent == "informational";
    // The vector is this function's own copy, so sorting leaves the caller's order alone. For
    // other intents the given order stays.
    if (informational) sort_cluster_articles_by_intent(candidates);

    std::string lines;
    for (const std::string& line : format_about_lines(candidates)) {
        if (!lines.empty()) lines += "\n";
        lines += line;
    }
    // The funnel paragraph speaks of marked articles, so it is added only when at least one entry
    // will carry such a mark.
    const bool has_funnel_target =
        std::any_of(candidates.begin(), candidates.end(), [](const LinkCandidate& c) {
            return c.content_intent == "commercial" || c.content_intent == "comparison";
        });
    const std::string funnel =
        informational && has_funnel_target
            ? "\n\nFUNNEL STRATEGY: Articles marked [commercial] or [comparison] are "
              "high-conversion articles. PRIORITIZE linking to these in your article body \u2014 "
              "they help readers take the next step after learning from your informational "
              "article."
            : "";
    // The range never asks for more articles than are listed: one candidate gives "1-1", three
    // give "3-3", ten give "3-4".
    const std::string lo = std::to_string(std::min<size_t>(candidates.size(), 3));
    const std::string hi = std::to_string(std::min<size_t>(candidates.size(), 4));

    // The placeholder form in rule 4 has to stay the one marker_pattern in link_markers.cpp reads,
    // or markers written by these rules would no longer be found. Rule 8 asks for what
    // insert_link_marker enforces itself: text after the marker.
    return "INTERNAL LINKING \u2014 CLUSTER ARTICLES TO LINK TO:\nPick " + lo + "-" + hi +
           " DIFFERENT articles from the list below. Place [INTERNAL_LINK] placeholders in the "
           "ARTICLE BODY (NOT in FAQ answers)." +
           funnel + "\n\nAVAILABLE CLUSTER ARTICLES:\n" + lines + "\n\nMANDATORY RULES:\n1. Pick " +
           lo + "-" + hi +
           " articles from the list above (each article used ONCE \u2014 no repeats)\n"
           "2. For each picked article, find a paragraph in the article body where the linked "
           "topic naturally comes up\n"
           "3. Write a natural flowing sentence where 2-5 words refer to the linked topic \u2014 "
           "use KEYWORD-RICH anchor text\n"
           "4. Place the [INTERNAL_LINK: keyword anchor | focus keyword] placeholder around "
           "those 2-5 words\n"
           "5. Use the article's FOCUS KEYWORD (shown after \u2192) as the \"related topic\" in "
           "the placeholder\n"
           "6. MAXIMUM 1 [INTERNAL_LINK] per paragraph \u2014 NEVER put multiple links in one "
           "paragraph\n"
           "7. The anchor text must contain a RELEVANT KEYWORD (2-5 words) \u2014 NEVER use "
           "generic text like \"dit artikel\" or \"lees hier meer\"\n"
           "8. CRITICAL: The [INTERNAL_LINK] MUST appear MID-SENTENCE \u2014 text must continue "
           "AFTER the placeholder\n"
           "   GOOD: \"...goede [INTERNAL_LINK: backup plugins voor WordPress | backup plugins "
           "wordpress] te gebruiken voordat je...\"\n"
           "   BAD:  \"...meer informatie. [INTERNAL_LINK: backup plugins | backup plugins "
           "wordpress]\"  \u2190 WRONG: nothing after it\n"
           "9. DO NOT place [INTERNAL_LINK] in FAQ answers \u2014 links belong in the article "
           "body where context is natural";
}

std::string internal_link_block_for_brief(Db::Locked& db, std::optional<int64_t> cluster_id,
                                          BriefId brief_id, const std::string& content_intent) {
    if (!cluster_id) return "";
    // IS NOT also keeps articles whose brief_id is NULL, which != would drop. No slug is selected,
    // and the block does not print one.
    auto rows = query_json_rows(db,
                                "SELECT title, focus_keyword, secondary_keywords, excerpt, "
                                "content_intent FROM articles WHERE cluster_id=?1 AND "
                                "status='published' AND focus_keyword != '' AND brief_id IS NOT ?2",
                                {*cluster_id, brief_id});
    // A failed read is treated like a cluster without siblings: the prompt goes without the block
    // and the error is not passed on.
    if (!rows.ok()) return "";
    return internal_linking_block(collect_link_candidates(*rows), content_intent);
}

} // namespace qv
