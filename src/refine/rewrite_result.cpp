/*
 * Merges a rewriting model's answer into a copy of the article. Each title or meta field comes
 * from the answer when usable and from the article otherwise, and the body is first cut back if it
 * seems to stop mid-sentence. Both reviews and the model's own summary are stored beside the
 * result, so later steps can read why the text changed.
 */
#include "refine/rewrite_result.h"

#include <string>
#include <string_view>

#include "platform/regex.h"
#include "platform/text.h"
#include "refine/prompt_fields.h"
#include "refine/prompt_helpers.h"

namespace qv {

namespace {

// An offered value that is empty or not a string does not erase the article's own; if neither has
// a string the result is "".
std::string chosen_field(const Json& answer, const Json& article, const char* name) {
    const Json* offered = json_find(answer, name);
    if (offered && offered->is_string() && !offered->get_ref<const std::string&>().empty())
        return offered->get<std::string>();
    const Json* kept = json_find(article, name);
    if (kept && kept->is_string()) return kept->get<std::string>();
    return {};
}

// Counts matches that do not overlap. The searched text must not be empty, or the position would
// never advance.
size_t count_of(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// A model that runs out of tokens stops mid-sentence; cutting back to the last sentence end is
// only worth it when that keeps more than half of the text.
std::string repaired_text(const std::string& content) {
    static const Regex finished = Regex::built_in(R"([.?!>]\s*$)");
    if (finished.is_match(content)) return content;
    static constexpr std::string_view k_endings[] = {". ",  ".</", ".\n", "? ", "?</",
                                                     "?\n", "! ",  "!</", "!\n"};
    size_t last = std::string::npos;
    for (std::string_view ending : k_endings) {
        size_t at = content.rfind(ending);
        // Keeps the rightmost ending of any kind; the position is that of the punctuation mark
        // itself.
        if (at != std::string::npos && (last == std::string::npos || at > last)) last = at;
    }
    // With 100 bytes, a last mark at position 50 leaves the text alone (100 <= 100), while one at
    // 51 cuts it to 52 bytes.
    if (last == std::string::npos || 2 * last <= content.size()) return content;
    std::string kept = content.substr(0, last + 1);
    // The cut can fall inside a paragraph or just before its closing tag: "<p>One.</p><p>Two. Th"
    // becomes "<p>One.</p><p>Two." and needs the "</p>" added.
    if (count_of(kept, "<p>") > count_of(kept, "</p>")) kept += "</p>";
    return kept;
}

// Gives an explicit null for a missing member, so the stored rewrite record has the same keys
// every time.
Json copied_or_null(const Json& answer, const char* name) {
    const Json* value = json_find(answer, name);
    return value ? *value : Json(nullptr);
}

} // namespace

Json apply_rewrite_result(const Json& article, const Json& answer, const Json& seo_review,
                          const Json& eeat_review) {
    Json merged = article;
    std::string title = chosen_field(answer, article, "title");
    std::string meta_title = chosen_field(answer, article, "meta_title");
    std::string meta_description = chosen_field(answer, article, "meta_description");

    const Json* offered = json_find(answer, "content");
    std::string content = trim(offered && offered->is_string() ? offered->get<std::string>() : "");
    std::string text = content.empty() ? article_text(article) : repaired_text(content);

    if (merged.is_object()) {
        merged["title"] = title;
        merged["meta_title"] = meta_title;
        merged["meta_description"] = meta_description;
        Json rewrite = Json::object();
        rewrite["changes_summary"] = copied_or_null(answer, "changes_summary");
        rewrite["word_count"] = copied_or_null(answer, "word_count");
        rewrite["expected_scores"] = copied_or_null(answer, "expected_scores");
        Json review = Json::object();
        review["seo"] = seo_review;
        review["eeat"] = eeat_review;
        review["rewrite"] = std::move(rewrite);
        // Replaces an earlier quality_review as a whole, so findings of a previous round do not
        // mix with these.
        merged["quality_review"] = std::move(review);
    }
    set_article_content(merged, text);
    return merged;
}

} // namespace qv
