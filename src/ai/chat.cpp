/*
 * Turns one system and one user prompt into an HTTP request in the provider's format, sends it and
 * reduces the answer to the model's text or an error. chat_completion drives the loop: it builds a
 * request, exchange sends it and reads the answer, and on failure the error text decides whether
 * another send is worth making. What a model refuses is kept per model behind the quirk functions,
 * so a lesson from one send shapes the next request. The request builders and answer readers hold
 * no state of their own.
 */
#include "ai/chat.h"

#include "ai/key_safety.h"
#include "ai/quirks.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/text.h"

namespace qv {
namespace {

// Used for Anthropic only, whose request here has no field that asks for JSON; the OpenAI request
// sets response_format instead.
constexpr std::string_view k_json_mode_sentence =
    "\n\nRespond with a single valid JSON object only, no markdown fences, no commentary.";

// Holds views of chat_completion's arguments, so it must not outlive that call.
struct Prompt {
    std::string_view system;
    std::string_view user;
    double temperature;
    ChatMode mode;
};

// The system prompt is a field of its own here, not a message. The thinking setting is looked up
// on each build, which is how a type learned from a refusal reaches the resend.
HttpRequest anthropic_request(const ProviderConfig& config, const std::string& url,
                              const Prompt& prompt, bool send_temperature) {
    std::string system(prompt.system);
    if (prompt.mode == ChatMode::JsonObject) system += k_json_mode_sentence;
    Json body = {
        {"max_tokens", 16000},
        {"messages", Json::array({{{"content", prompt.user}, {"role", "user"}}})},
        {"model", config.model},
        {"system", std::move(system)},
        {"thinking", thinking_for_model(config.model)},
    };
    // A refused temperature is left out of the body altogether, because sending any value would
    // bring the same refusal again.
    if (send_temperature) body["temperature"] = prompt.temperature;
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"x-api-key", config.api_key},
                       {"anthropic-version", "2023-06-01"},
                       {"Content-Type", "application/json"}};
    request.body = json_dump(body);
    return request;
}

// The system prompt travels as the first message, ahead of the user's, and no thinking setting is
// sent.
HttpRequest openai_request(const ProviderConfig& config, const std::string& url,
                           const Prompt& prompt, bool send_temperature) {
    Json body = {
        {"messages", Json::array({{{"content", prompt.system}, {"role", "system"}},
                                  {{"content", prompt.user}, {"role", "user"}}})},
        {"model", config.model},
    };
    if (prompt.mode == ChatMode::JsonObject) body["response_format"] = {{"type", "json_object"}};
    if (send_temperature) body["temperature"] = prompt.temperature;
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + config.api_key},
                       {"Content-Type", "application/json"}};
    request.body = json_dump(body);
    return request;
}

// Reads error.message from a failed answer; a body without that text still yields a usable
// sentence through "unknown error".
std::string provider_message(const Json& body) {
    const Json* error = json_find(body, "error");
    const Json* message = error ? json_find_str(*error, "message") : nullptr;
    return message ? message->get<std::string>() : "unknown error";
}

// Packs the clues to an empty answer into one line. With stop_reason "max_tokens", a single
// "thinking" block and 16000 output tokens it reads "Claude returned an empty answer (stop_reason:
// max_tokens, blocks: [thinking], output tokens: 16000)". A missing stop reason shows as "?", a
// missing token count as "null".
std::string empty_answer_error(const Json& body) {
    const Json* stop_reason = json_find_str(body, "stop_reason");
    std::string blocks;
    if (const Json* content = json_find(body, "content"); content && content->is_array()) {
        for (const Json& block : *content) {
            const Json* type = json_find_str(block, "type");
            if (!type) continue;
            if (!blocks.empty()) blocks += ",";
            blocks += type->get<std::string>();
        }
    }
    const Json* usage = json_find(body, "usage");
    const Json* output_tokens = usage ? json_find(*usage, "output_tokens") : nullptr;
    std::string details;
    if (const Json* stop_details = json_find(body, "stop_details");
        stop_details && stop_details->is_object())
        details = ", details: " + json_dump(*stop_details);
    return "Claude returned an empty answer (stop_reason: " +
           (stop_reason ? stop_reason->get<std::string>() : std::string("?")) + ", blocks: [" +
           blocks + "], output tokens: " + (output_tokens ? json_dump(*output_tokens) : "null") +
           ")" + details;
}

// Joins the text of the content blocks in their order with nothing between them; blocks without a
// "text" string are passed over. The trim only decides whether the answer counts as empty: the
// text itself is returned with its blanks.
Result<std::string> anthropic_answer(const Json& body) {
    std::string text;
    if (const Json* content = json_find(body, "content"); content && content->is_array()) {
        for (const Json& block : *content)
            if (const Json* piece = json_find_str(block, "text")) text += piece->get<std::string>();
    }
    if (trim(text).empty()) return Error(empty_answer_error(body));
    return text;
}

// Reads the first choice only. A missing piece on the way gives an empty string rather than an
// error, and chat_json later reports that as an empty answer.
std::string openai_answer(const Json& body) {
    const Json* choices = json_find(body, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return {};
    const Json* message = json_find(choices->front(), "message");
    const Json* content = message ? json_find_str(*message, "content") : nullptr;
    return content ? content->get<std::string>() : std::string();
}

// One request and its answer. The body is made valid UTF-8 before it is parsed, so a stray byte
// in a model's answer becomes U+FFFD instead of failing the call or a JSON writer later on.
Result<std::string> exchange(const HttpRequest& request, bool anthropic) {
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    auto body = parse_json(body_text(response));
    if (!body.ok()) return Error("error decoding response body: " + body.error());
    // Checked after parsing, because the provider's message sits in the body. The status goes into
    // the error text, which is the only place where chat_completion can find it.
    if (response.status < 200 || response.status > 299)
        return Error((anthropic ? "Claude " : "OpenAI ") + status_line(response.status) + ": " +
                     provider_message(*body));
    if (anthropic) return anthropic_answer(*body);
    return openai_answer(*body);
}

} // namespace

Result<std::string> chat_completion(const ProviderConfig& config, const ChatClient& client,
                                    std::string_view system_prompt, std::string_view user_prompt,
                                    double temperature, ChatMode mode) {
    QV_TRY(check_header_key(config.api_key));
    // Any provider name other than exactly "anthropic" takes the OpenAI path.
    const bool anthropic = config.provider == "anthropic";
    const std::string url =
        base_url_of(config) + (anthropic ? "/v1/messages" : "/v1/chat/completions");
    const Prompt prompt{system_prompt, user_prompt, temperature, mode};

    bool send_temperature = !model_rejects_temperature(config.model);
    // Counts only the resends granted by retry_thinking_error; the other two reasons to resend
    // leave it alone.
    int thinking_retries = 0;
    // Counting starts at 1, so with a cap of 8 the eighth failing send returns its error: at most
    // seven resends.
    for (int sends = 1;; ++sends) {
        // Rebuilt for every send: a resend carries the thinking type as stored right now, also
        // one that another call learned meanwhile.
        HttpRequest request = anthropic ? anthropic_request(config, url, prompt, send_temperature)
                                        : openai_request(config, url, prompt, send_temperature);
        request.timeout = client.request_timeout;
        request.connect_timeout = client.request_timeout;
        request.max_body_bytes = k_max_service_answer_bytes;
        Result<std::string> answer = exchange(request, anthropic);
        if (answer.ok()) return answer;
        // Cleaned before it is matched as well as before it is returned, so a "400" inside the key
        // cannot pass for a status.
        std::string error = without_secrets(answer.error(), {url, config.api_key});

        // The thinking routines are told 400 whatever the real status was: the text decides.
        bool resend = false;
        // Clearing send_temperature lets this branch run once per call at most. It comes before
        // the thinking checks, so a refusal that names the temperature is settled here without
        // touching the thinking setting.
        if (send_temperature && to_lower(error).find("temperature") != std::string::npos &&
            error.find("400") != std::string::npos) {
            remember_no_temperature(config.model);
            send_temperature = false;
            resend = true;
        } else if (learn_thinking_from_error(config.model, 400, error)) {
            resend = true;
        } else if (thinking_retries < 2 && retry_thinking_error(config.model, 400, error)) {
            ++thinking_retries;
            resend = true;
        }
        // A model whose refusals name thinking types in turn would be resent for ever without the
        // cap.
        if (!resend || sends >= k_max_chat_sends) return Error(std::move(error));
    }
}

} // namespace qv
