#pragma once
// List operations on the topic ideas and content suggestions that the model proposes and the
// owner reviews: stamping new entries with an id and a status, linking site ideas to the site's
// categories, removing a committed idea and walking the approved suggestions. Each keeps the
// input order and none fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/time.h"
#include "records/codecs.h"

namespace qv {

// The id of a new entry: the nanoseconds since 1970 of `now` (0 when they do not fit a signed
// 64-bit number) directly followed by the entry's position in its list.
std::string topic_date_helper(TimePoint now, size_t position);

// Site ideas as the site-ideas task stores them: each gets "blog_category_id" (the id of the
// first category whose slug equals its "category_slug", else null), a fresh "id" and the status
// "approved". `categories` are {id, slug} rows. An entry that is no object becomes one holding
// only these members.
std::vector<Json> approve_site_ideas(std::vector<Json> ideas, const std::vector<Json>& categories,
                                     const Clock& clock);

// Topic suggestions as the suggestion task stores them: each gets a fresh "id", the source "ai"
// and the status "pending". An entry that is no object becomes one holding only these members.
std::vector<Json> mark_ideas_pending(std::vector<Json> ideas, const Clock& clock);

// The list without every entry whose "id" is a string equal to `id`.
std::vector<Json> remove_idea_by_id(std::vector<Json> ideas, std::string_view id);

// From `position` on, the next entry whose "status" is exactly "approved" and that reads as a
// Suggestion, with `position` moved past it; none at the end of the list. Entries that do not
// read are passed over.
std::optional<Suggestion> next_approved_suggestion(const std::vector<Json>& entries,
                                                   size_t& position);

} // namespace qv
