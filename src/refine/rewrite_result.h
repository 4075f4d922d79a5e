#pragma once
// The merge of a tailored rewrite's answer into the article object.

#include "platform/json.h"

namespace qv {

// A copy of the article with the answer's title, meta title, meta description and text (a
// text cut off mid-sentence is cut back to its last full sentence), and with "quality_review"
// recording both reviews and the answer's own notes. The inputs are not changed.
Json apply_rewrite_result(const Json& article, const Json& answer, const Json& seo_review,
                          const Json& eeat_review);

} // namespace qv
