#pragma once
// The body pictures an article gets when its own image plan brings too few: three prompts
// around its subject and three captions in the site's language.

#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace qv {

// {body_prompts: [3 texts], body_captions: [3 texts]}; the preferred subject wins when it is
// not empty. Captions are Dutch for every code but en, de, fr, es, pt and it.
Json generic_image_plan(const std::string& fallback_subject, const std::string& preferred_subject,
                        std::string_view language);

// Each template with its "%s" replaced by the subject; the subject is not scanned again.
std::vector<std::string> fill_caption_templates(const std::vector<std::string>& templates,
                                                const std::string& subject);

} // namespace qv
