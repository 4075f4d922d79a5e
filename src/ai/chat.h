#pragma once
// The one place where the program speaks to a language model: one system and one user prompt to
// Anthropic or OpenAI, in that provider's wire format, answered with the model's text or one
// error text. Refusals of a temperature or of a "thinking" setting are worked around by resending
// and remembered per model (ai/quirks.h). Features call chat_json or chat_text (ai/answers.h).

#include <chrono>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "platform/result.h"

namespace qv {

// The caller's client for model calls, made for one call or one whole run. It has no limit of
// its own: every request the chat call sends carries `request_timeout`, which covers connecting,
// sending and reading the whole answer.
struct ChatClient {
    std::chrono::milliseconds request_timeout = std::chrono::seconds(600);
};

enum class ChatMode {
    Text,
    JsonObject, // asks the model for one JSON object
};

// No call sends more requests than this, whatever its refusals keep asking for; past it the call
// fails with the last error.
inline constexpr int k_max_chat_sends = 8;

// The model's answer text, or one error text: the HTTP client's own (an answer past 32 MiB, also
// once decompressed, is "The answer of {host} is larger than 32 MiB."), "error decoding response
// body: ...", "Claude <status>: <message>", "OpenAI <status>: <message>", the Anthropic
// empty-answer text, or the refusal of a key holding a line break. Blocks the calling thread
// while a request is in flight and holds no lock meanwhile. No error text holds the key or the
// request URL.
Result<std::string> chat_completion(const ProviderConfig& config, const ChatClient& client,
                                    std::string_view system_prompt, std::string_view user_prompt,
                                    double temperature, ChatMode mode);

} // namespace qv
