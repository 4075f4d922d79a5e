#pragma once
// The SEO and E-E-A-T reviewers' findings, written as instructions for the tailored rewrite.

#include <string>
#include <string_view>

#include "platform/json.h"

namespace qv {

// Every finding of both reviews as one numbered list under fixed headings; "" when none.
std::string review_feedback_text(const Json& seo_review, const Json& eeat_review);

// The SEO review's proposed title (when it differs from `current_title`), meta title and meta
// description, each as "\n- ..." change line; "" when there is none.
std::string suggested_meta(const Json& seo_review, std::string_view current_title);

// A copy of the member when it is an array, else an empty array.
Json json_array_member(const Json& value, std::string_view name);

} // namespace qv
