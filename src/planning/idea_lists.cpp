/*
 * Stamps, links, filters and walks lists of JSON ideas without touching the store. The two
 * stamping functions take their list by value, change the entries in place and return it, reading
 * the clock once and telling entries apart by position. next_approved_suggestion keeps its place
 * in a position owned by the caller, so repeated calls walk the list once.
 */
#include "planning/idea_lists.h"

#include <chrono>

namespace qv {

namespace {

// Setting a member by name on a string or number would throw, so such an entry is replaced before
// it is stamped.
Json& as_object(Json& entry) {
    if (!entry.is_object()) entry = Json::object();
    return entry;
}

} // namespace

std::string topic_date_helper(TimePoint now, size_t position) {
    // The clock's nanoseconds already fit 64 bits; a moment before 1970 is what does not.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    const int64_t stamp = nanos.count() < 0 ? 0 : int64_t(nanos.count());
    // Stamp 1700000000000000000 at position 3 gives "17000000000000000003"; a moment before 1970
    // gives "03".
    return std::to_string(stamp) + std::to_string(position);
}

std::vector<Json> approve_site_ideas(std::vector<Json> ideas, const std::vector<Json>& categories,
                                     const Clock& clock) {
    // One reading of the clock for the whole list: the ids of one answer share their stamp.
    const TimePoint now = clock.utc_now();
    for (size_t i = 0; i < ideas.size(); ++i) {
        Json& idea = as_object(ideas[i]);
        const std::string slug = json_str_member(idea, "category_slug");
        // Stays null when no category has the slug, so the member is present either way.
        Json category_id = nullptr;
        for (const Json& category : categories) {
            const Json& category_slug = json_member(category, "slug");
            if (category_slug.is_string() && category_slug.get_ref<const std::string&>() == slug) {
                category_id = json_member(category, "id");
                break;
            }
        }
        idea["blog_category_id"] = std::move(category_id);
        idea["id"] = topic_date_helper(now, i);
        idea["status"] = "approved";
    }
    return ideas;
}

std::vector<Json> mark_ideas_pending(std::vector<Json> ideas, const Clock& clock) {
    const TimePoint now = clock.utc_now();
    for (size_t i = 0; i < ideas.size(); ++i) {
        Json& idea = as_object(ideas[i]);
        idea["id"] = topic_date_helper(now, i);
        idea["source"] = "ai";
        idea["status"] = "pending";
    }
    return ideas;
}

std::vector<Json> remove_idea_by_id(std::vector<Json> ideas, std::string_view id) {
    std::erase_if(ideas, [&](const Json& idea) {
        const Json& own = json_member(idea, "id");
        return own.is_string() && own.get_ref<const std::string&>() == id;
    });
    return ideas;
}

std::optional<Suggestion> next_approved_suggestion(const std::vector<Json>& entries,
                                                   size_t& position) {
    while (position < entries.size()) {
        // The position moves before the checks, so skipped entries are not read again. With
        // statuses pending, approved, approved and position 0, the second entry is returned if it
        // reads, and position is then 2.
        const Json& entry = entries[position++];
        const Json& status = json_member(entry, "status");
        if (!status.is_string() || status.get_ref<const std::string&>() != "approved") continue;
        auto suggestion = read_suggestion(entry);
        if (suggestion.ok()) return std::move(*suggestion);
    }
    return std::nullopt;
}

} // namespace qv
