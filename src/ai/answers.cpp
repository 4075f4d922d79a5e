/*
 * Gets one JSON object out of a model's reply, asking a second time with a sharper system prompt
 * when the first reply holds none. chat_json_attempts makes the calls and keeps the three outcomes
 * apart, and chat_json folds them into a plain result whose error can quote the model's words.
 * chat_text skips all of this and passes the reply on. Nothing is remembered from one call to the
 * next.
 */
#include "ai/answers.h"

#include "platform/text.h"

#include <algorithm>
#include <optional>

namespace qv {
namespace {

constexpr std::string_view k_second_attempt_sentence =
    "\n\nIMPORTANT: your previous reply was not a JSON object. Reply with ONLY one valid JSON "
    "object, starting with { and ending with }.";

// From the first "{" to the last "}": models wrap their object in fences, prose or an array.
std::optional<Json> cut_json_object(std::string_view answer) {
    // A reply such as "Here: [{"a":1}]" is cut to {"a":1}. Two separate objects are cut as one
    // slice that spans both, text between them included.
    size_t open = answer.find('{');
    size_t close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    auto parsed = parse_json(answer.substr(open, close - open + 1));
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}

} // namespace

JsonAttempts chat_json_attempts(const ProviderConfig& config, const ChatClient& client,
                                std::string_view system_prompt, std::string_view user_prompt,
                                double temperature) {
    std::string last_answer;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::string system(system_prompt);
        // The prompt is copied afresh on each pass, so the caller's text is never changed. For
        // Anthropic the chat call puts its own JSON sentence after this one.
        if (attempt == 2) system += k_second_attempt_sentence;
        auto answer =
            chat_completion(config, client, system, user_prompt, temperature, ChatMode::JsonObject);
        if (!answer.ok()) return std::move(answer).take_error();
        if (auto object = cut_json_object(*answer)) return std::move(*object);
        last_answer = std::move(answer).value();
    }
    return NoJson{std::move(last_answer)};
}

Result<Json> chat_json(const ProviderConfig& config, const ChatClient& client,
                       std::string_view system_prompt, std::string_view user_prompt,
                       double temperature) {
    JsonAttempts outcome =
        chat_json_attempts(config, client, system_prompt, user_prompt, temperature);
    if (auto* object = std::get_if<Json>(&outcome)) return std::move(*object);
    if (auto* error = std::get_if<Error>(&outcome)) return std::move(*error);
    // Only NoJson is left here, so std::get cannot throw; a new alternative in JsonAttempts needs
    // its own branch above this line.
    std::string answer = trim(std::get<NoJson>(outcome).last_answer);
    if (answer.empty())
        return Error("The model returned an empty answer (no JSON). Try again or pick another "
                     "model in Settings.");
    // Counted in code points, so the cut never splits a multi-byte character; the trim above keeps
    // leading blanks from using up the 200.
    std::string excerpt = cut_code_points(answer, 200);
    std::replace(excerpt.begin(), excerpt.end(), '\n', ' ');
    return Error("The model returned no JSON. It answered: \"" + excerpt + "\"");
}

Result<Json> chat_json_copy(const ProviderConfig& config, const ChatClient& client,
                            std::string_view system_prompt, std::string_view user_prompt,
                            double temperature) {
    return chat_json(config, client, system_prompt, user_prompt, temperature);
}

Result<std::string> chat_text(const ProviderConfig& config, const ChatClient& client,
                              std::string_view system_prompt, std::string_view user_prompt,
                              double temperature) {
    return chat_completion(config, client, system_prompt, user_prompt, temperature, ChatMode::Text);
}

} // namespace qv
