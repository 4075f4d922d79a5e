#pragma once
// The blog plugin's answer, as every road that posts to the plugin reads it: the main site's
// publication and a language version's translation.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace qv {

// Whether a body is the blog plugin's JSON answer: an object with its boolean `success` member.
// A web page, an empty body or any other JSON is not, whatever the status said (WordPress with
// Plain permalinks answers every /wp-json/ address with its home page and 200).
bool is_plugin_answer(const Json& answer);

// The owner-readable message of a receiver's JSON refusal: the `message` member (WordPress's REST
// errors, the framework's), else the `error` member (the blog plugin's and the framework
// package's own answers), when it is non-empty text; none for any other body.
std::optional<std::string> receiver_error_message(std::string_view body);

} // namespace qv
