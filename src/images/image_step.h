#pragma once
// The pictures of a freshly written article: the images step of the generation run.

#include <functional>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"
#include "records/ids.h"
#include "store/db.h"

namespace qv {

// What the images step of a generation run hands the picture service, and what it gets back.
struct ImageStepRequest {
    BriefId brief_id; // for the step's log lines
    SiteId site_id;
    std::string site_language;
    Json brief_content; // the brief's parsed brief_content; null when absent or unreadable
    std::string title;  // the article's
    std::string focus_keyword;
    std::string content;
    std::string excerpt;
    // The brief's title and focus keyword as the run prepared them, for the body pictures.
    std::string run_title;
    std::string run_focus_keyword;
    // The run's own model (system prompt, user prompt, temperature → the JSON value of the
    // answer, or the call's error), asked for body-picture prompts when the plan has none.
    std::function<Result<Json>(const std::string&, const std::string&, double)> ask_model;
};

struct ImageStepResult {
    std::string content;
    std::optional<std::string> featured_image; // a data URI or a web address
    std::optional<std::string> featured_image_alt;
    std::string result_text; // the step's line in the run's log
};

// Gives the article of a generation run its pictures. Without an image key and a stock-photo
// key the step is skipped and nothing changes. Takes the lock as it needs it and never across a
// request.
Result<ImageStepResult> run_images_step(Db& db, const ImageStepRequest& request);

} // namespace qv
