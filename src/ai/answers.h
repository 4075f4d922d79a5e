#pragma once
// What features ask of a model: one JSON object cut out of whatever the model wrapped around it
// (with one sharper second attempt), or free text as it came.

#include <string>
#include <string_view>
#include <variant>

#include "ai/chat.h"
#include "platform/json.h"
#include "platform/result.h"

namespace qv {

// Neither attempt held a JSON object; the text of the last answer.
struct NoJson {
    std::string last_answer;
};

// A JSON object, the chat call's error, or NoJson.
using JsonAttempts = std::variant<Json, Error, NoJson>;

// At most two JSON-mode chat calls; a failing chat call ends the attempts at once.
JsonAttempts chat_json_attempts(const ProviderConfig& config, const ChatClient& client,
                                std::string_view system_prompt, std::string_view user_prompt,
                                double temperature);

// chat_json_attempts with NoJson turned into a sentence the owner can act on.
Result<Json> chat_json(const ProviderConfig& config, const ChatClient& client,
                       std::string_view system_prompt, std::string_view user_prompt,
                       double temperature);

// The same operation under the name some callers use.
Result<Json> chat_json_copy(const ProviderConfig& config, const ChatClient& client,
                            std::string_view system_prompt, std::string_view user_prompt,
                            double temperature);

// The answer exactly as the chat call gives it (untrimmed; for OpenAI possibly empty).
Result<std::string> chat_text(const ProviderConfig& config, const ChatClient& client,
                              std::string_view system_prompt, std::string_view user_prompt,
                              double temperature);

} // namespace qv
