#pragma once
// The alternative text of an article's featured picture, written by a language model.

#include <optional>
#include <string>

#include "images/image_settings.h"

namespace qv {

// At most 125 characters without surrounding quotes, or none for any failure. Asks the
// picture-text writer when one is set, else OpenAI directly with the image key. Takes no lock.
std::optional<std::string> generate_alt_text(const ImageProviderSettings& settings,
                                             const std::string& title, const std::string& topic,
                                             const std::string& summary,
                                             const std::string& language);

} // namespace qv
