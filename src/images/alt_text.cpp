/*
 * Asks a language model for a picture's alt text and reduces the answer to one short plain text.
 * Both routes share the start of the prompt: the configured text writer is used when there is one,
 * else OpenAI is called directly with the image key. The first route never falls back to the
 * second. Either answer goes through clean_answer before it is cut to length, and each failure
 * ends as an empty optional, so the caller learns that there is no text but not why.
 */
#include "images/alt_text.h"

#include <chrono>

#include "ai/answers.h"
#include "ai/chat.h"
#include "ai/prompts.h"
#include "ai/provider.h"
#include "platform/http.h"
#include "platform/text.h"

namespace qv {

namespace {

// Counted in code points, not bytes. The prompt names the same limit, but a model may overshoot
// it, so the answer is cut as well.
constexpr size_t k_max_alt_chars = 125;

// Trimmed, without double quotes at either end, trimmed again; none when nothing is left.
std::optional<std::string> clean_answer(std::string_view answer) {
    std::string_view text = answer;
    // The view is pointed at this string next, so the string has to live until the final trim has
    // made its copy.
    std::string trimmed = trim(text);
    text = trimmed;
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    // Blanks may have stood inside the quotes: "\" Red bike \"" still has them at this point. An
    // answer of two quotes alone ends up empty and counts as none.
    std::string cleaned = trim(text);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

std::optional<std::string> ask_openai_directly(const std::string& key, const std::string& prompt) {
    const Json body = {{"model", "gpt-4o-mini"},
                       {"messages", {{{"role", "user"}, {"content", prompt}}}},
                       {"max_tokens", 60}};
    HttpRequest request;
    request.method = "POST";
    request.url = default_base_url("openai") + "/v1/chat/completions";
    request.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
    request.body = body.dump();
    request.timeout = std::chrono::seconds(60);
    request.max_body_bytes = k_max_service_answer_bytes;
    auto response = http_send(request);
    if (!response.ok() || response->status < 200 || response->status > 299) return std::nullopt;
    const Json answer = Json::parse(body_text(*response), nullptr, false);
    const Json::json_pointer at("/choices/0/message/content");
    // Testing the path first keeps at() from throwing when the list of choices is empty or
    // missing.
    if (answer.is_discarded() || !answer.is_object() || !answer.contains(at) ||
        !answer.at(at).is_string())
        return std::nullopt;
    auto cleaned = clean_answer(answer.at(at).get<std::string>());
    if (!cleaned) return std::nullopt;
    // Cut after cleaning, so quotes don't use up the limit: 130 characters including two quotes
    // become 128, then 125.
    return cut_code_points(*cleaned, k_max_alt_chars);
}

} // namespace

std::optional<std::string> generate_alt_text(const ImageProviderSettings& settings,
                                             const std::string& title, const std::string& topic,
                                             const std::string& summary,
                                             const std::string& language) {
    const std::string start =
        "Write a concise SEO-friendly alt text (max 125 characters) for the featured image of "
        "this article. Title: " +
        title + ". Topic: " + topic + ". Summary: " + summary + ".";
    if (settings.image_text) {
        const std::string prompt = start + " Write the alt text in " + language_name(language) +
                                   ". Return only the alt text, nothing else.";
        auto answer = chat_text(*settings.image_text, ChatClient{},
                                "You write short, descriptive image alt texts.", prompt, 0.4);
        // A failed call ends here, even when an image key is set.
        if (!answer.ok()) return std::nullopt;
        auto cleaned = clean_answer(*answer);
        if (!cleaned) return std::nullopt;
        // Trimmed once more because the cut can fall right behind a blank.
        return trim(cut_code_points(*cleaned, k_max_alt_chars));
    }
    if (!settings.image_api_key) return std::nullopt;
    std::string prompt = start + " Return only the alt text, nothing else.";
    // This route passes the language on as the code it was given, not as a name; a blank one adds
    // no sentence.
    if (const std::string code = trim(language); !code.empty())
        prompt += " Write the alt text in " + code + ".";
    return ask_openai_directly(*settings.image_api_key, prompt);
}

} // namespace qv
