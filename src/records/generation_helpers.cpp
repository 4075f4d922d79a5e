/*
 * Small helpers that pull text out of pattern matches, decide whether an article counts as live,
 * and format lines from stored JSON. Optional results mean there is nothing to use, which differs
 * from an empty text. The time checks take the clock as a parameter, so their answer depends on
 * the clock passed in.
 */
#include "records/generation_helpers.h"

#include "platform/text.h"
#include "records/html_text.h"
#include "records/json_text.h"
#include "records/statuses.h"

namespace qv {

std::optional<std::string> strip_with_pattern(const std::optional<Match>& match) {
    if (!match) return std::nullopt;
    const auto& group = match->group(1);
    // A match whose group 1 took no part still gives a text, stripped from empty input; nullopt is
    // kept for no match at all.
    return strip_tags(group ? std::string_view(group->text) : std::string_view());
}

std::vector<std::string> collect_heading_texts(const Regex& pattern, std::string_view text) {
    std::vector<std::string> headings;
    for (const Match& match : pattern.find_all(text)) {
        const auto& group = match.group(1);
        if (!group) continue;
        std::string heading = strip_tags(group->text);
        // Headings with nothing left after stripping are dropped, so the list can be shorter than
        // the number of matches.
        if (!heading.empty()) headings.push_back(std::move(heading));
    }
    return headings;
}

std::optional<bool> is_after_now(const std::optional<TimePoint>& at, const Clock& clock) {
    if (!at) return std::nullopt;
    // Strictly later: a time equal to now gives false, which agrees with is_published_or_due
    // counting that moment as due.
    return *at > clock.utc_now();
}

bool is_published_or_due(const Json& article, const Clock& clock) {
    const Json* stored = json_find(article, "status");
    if (!stored || !stored->is_string()) return false;
    const std::optional<ArticleStatus> status =
        article_status_from_text(stored->get_ref<const std::string&>());
    // A published article passes whatever its publish_at holds; the time matters for scheduled
    // ones, where a missing or unreadable time counts as not due.
    if (status == ArticleStatus::Published) return true;
    if (status != ArticleStatus::Scheduled) return false;
    const Json* publish_at = json_find(article, "publish_at");
    if (!publish_at || !publish_at->is_string()) return false;
    auto at = parse_rfc3339(publish_at->get_ref<const std::string&>());
    return at && *at <= clock.utc_now();
}

std::optional<std::string> template_data_line(const Json& field, const Json& data) {
    const Json* key = json_find(field, "key");
    if (!key || !key->is_string()) return std::nullopt;
    const std::string& name = key->get_ref<const std::string&>();
    const Json* value = json_find(data, name);
    if (!value || !value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    // Trimming serves just this blank test; the line below shows the text with its outer spaces.
    if (trim(text).empty()) return std::nullopt;
    const Json* label = json_find(field, "label");
    std::string shown = label && label->is_string() ? label->get<std::string>() : name;
    return "- " + shown + ": " + text;
}

std::string quality_check_line(const Json& row) {
    const Json* score = json_find(row, "score");
    // Same line form as collect_failed_checks, except that details are cut to 600 code points.
    return "- " + json_str_member(row, "check_type") + " (score " +
           (score ? json_value_text(*score) : std::string("null")) +
           "): " + cut_code_points(json_str_member(row, "details"), 600);
}

} // namespace qv
