#pragma once
// One image run over one article: a featured picture (stock photo first, generated second) and
// generated pictures behind its H2 headings, with a safety net that leaves at least two pictures
// in the text. The run never fails; every problem becomes a note.

#include <string>
#include <vector>

#include "images/image_plan.h"
#include "images/image_settings.h"
#include "platform/result.h"

namespace qv {

struct ImageRunResult {
    std::string content;
    std::vector<std::string> notes;
    std::optional<ArticleImage> featured;
};

// Blocks while its requests run, one at a time; reads and writes no database.
ImageRunResult create_article_images(const std::string& title, const std::string& focus_keyword,
                                     const std::string& content,
                                     const std::vector<std::string>& skip,
                                     const ImageRequestSettings& settings, const ImagePlan& plan);

// Picture addresses of a stock-photo search, without those in `leave_out`; an error for a failed
// request or a body that is not JSON.
Result<std::vector<std::string>> search_pixabay(const std::string& key, const std::string& query,
                                                const std::string& category,
                                                const std::vector<std::string>& leave_out);

// A generated picture as a data URI (or the address the answer gives instead), none when the
// answer holds no picture, or "OpenAI image HTTP {status}: {message}".
Result<std::optional<std::string>> generate_openai_image(const std::string& key,
                                                         const std::string& prompt,
                                                         const ImageRequestSettings& settings);

} // namespace qv
