/*
 * Runs the final polish of an article: a rewrite, a proofread of its result, then a last pass that
 * puts back source links. The rewrite goes to Anthropic with web search when a key is at hand,
 * else to the configured provider as a plain JSON chat. Failure of a model call does not fail the
 * polish: the text from the step before is kept and a note says why. The sources submitted by the
 * rewrite travel on to the later steps, and the notes are joined into the returned summary.
 */
#include "refine/polish.h"

#include <chrono>
#include <optional>
#include <vector>

#include "ai/answers.h"
#include "ai/quirks.h"
#include "platform/http.h"
#include "platform/text.h"
#include "refine/answer_cleanup.h"
#include "refine/polish_prompts.h"
#include "refine/prompt_fields.h"
#include "refine/submitted_sources.h"

namespace qv {

namespace {

constexpr std::string_view k_fallback_anthropic_model = "claude-haiku-4-5-20251001";
constexpr std::string_view k_proofread_model = "gpt-4o-mini";

// `content` is empty when the original is to be kept. `submitted` holds all sources the model
// named and `unlinked` those that could not be anchored in the text; both stay empty for a rewrite
// without web search.
struct RewriteOutcome {
    std::optional<std::string> content;
    std::vector<Json> submitted;
    std::vector<Json> unlinked;
    std::string note;
};

// A key made of blanks counts as not set.
bool has_text(const std::optional<std::string>& value) {
    return value && !trim(*value).empty();
}

bool is_anthropic_with_key(const ProviderConfig& provider) {
    return provider.provider == "anthropic" && !trim(provider.api_key).empty();
}

// Looks for error.message in the answer and checks the kind at each level, so an error body of
// another shape gives the fixed text instead of an exception.
std::string error_message(const Json& answer) {
    if (answer.is_object()) {
        auto error = answer.find("error");
        if (error != answer.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string()) return message->get<std::string>();
        }
    }
    return "unknown error";
}

// The answer body read as JSON whatever the status: an HTML error page fails with the JSON
// reader's own text, as the providers' gateways sometimes answer.
Result<std::pair<int, Json>> post_json(const std::string& url, HttpHeaders headers,
                                       const Json& body, std::chrono::seconds timeout) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = std::move(headers);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json_dump(body);
    request.timeout = timeout;
    request.max_body_bytes = k_max_service_answer_bytes;
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    // The status is handed back unjudged, so each caller has to test it before using the JSON.
    // Only a failed send or an unreadable body becomes an error here.
    QV_ASSIGN_OR_RETURN(Json answer, parse_json(body_text(response)));
    return std::pair{response.status, std::move(answer)};
}

// A model set beside the keys wins over the provider's own model, which counts only if that
// provider is Anthropic and has a key. Otherwise the model could belong to another service.
std::string rewrite_model(const RefineContext& context) {
    std::string configured = trim(context.keys.anthropic_model);
    if (!configured.empty()) return configured;
    if (is_anthropic_with_key(context.provider) && !context.provider.model.empty())
        return context.provider.model;
    return std::string(k_fallback_anthropic_model);
}

// The messages call of the rewrite. A refusal that names another "thinking" type is answered by
// resending with that type, a bounded number of times.
Result<Json> send_rewrite(const std::string& key, const std::string& model,
                          const std::string& system_prompt, const std::string& user_prompt) {
    // The system prompt is sent as a block, not as a plain string, because cache_control can be
    // attached only to a block.
    Json system_block = {
        {"type", "text"}, {"text", system_prompt}, {"cache_control", {{"type", "ephemeral"}}}};
    Json web_search = {{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 8}};
    Json body = Json::object();
    body["model"] = model;
    body["max_tokens"] = 16000;
    body["thinking"] = thinking_for_model(model);
    body["system"] = Json::array({system_block});
    body["tools"] = Json::array({submit_rewrite_tool(), web_search});
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", user_prompt}}});

    std::string url = default_base_url("anthropic") + "/v1/messages";
    HttpHeaders headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
    // The loop has no condition because each round ends in a return or a resend. At most
    // k_max_thinking_resends + 1 requests go out, and a failed send or an unreadable answer ends
    // it at once.
    for (int resends = 0;; ++resends) {
        QV_ASSIGN_OR_RETURN(auto answer, post_json(url, headers, body, std::chrono::seconds(240)));
        auto& [status, json] = answer;
        if (status >= 200 && status <= 299) return std::move(json);
        std::string message = error_message(json);
        // The order of the tests matters: the range check comes before the cast to 16 bits, and
        // nothing is learned from a refusal once the resends are used up.
        if (resends < k_max_thinking_resends && status >= 0 && status <= 0xFFFF &&
            learn_thinking_from_error(model, static_cast<uint16_t>(status), message)) {
            // Only this field changes between attempts; the rest of the body is sent again as it
            // was.
            body["thinking"] = thinking_for_model(model);
            continue;
        }
        return Error("Claude " + status_line(status) + ": " + message);
    }
}

// Takes the rewrite from the submit_rewrite tool call, or failing that from JSON in the text
// blocks, then anchors the submitted sources in it. Failures come back as an outcome without
// content, so the caller needs no error path.
RewriteOutcome anthropic_rewrite(const std::string& key, const RefineContext& context,
                                 const std::string& system_prompt, const std::string& user_prompt,
                                 std::string_view style_name) {
    auto answer = send_rewrite(key, rewrite_model(context), system_prompt, user_prompt);
    if (!answer.ok())
        return {std::nullopt, {}, {}, "claude rewrite failed, kept original: " + answer.error()};

    // Stays an array even when the answer has no usable "content", which the array reference taken
    // further down relies on.
    Json blocks = Json::array();
    if (answer->is_object() && answer->contains("content") && (*answer)["content"].is_array())
        blocks = (*answer)["content"];
    std::optional<Json> input;
    size_t searches = 0;
    for (const Json& block : blocks) {
        if (!block.is_object()) continue;
        std::string type = json_str_member(block, "type");
        std::string name = json_str_member(block, "name");
        // The first submit_rewrite call wins. One without "input" is stored as null, which still
        // counts as found, so the text fallback is skipped and the outcome is "no submit_rewrite
        // result".
        if (!input && type == "tool_use" && name == "submit_rewrite")
            input = block.contains("input") ? block["input"] : Json(nullptr);
        // Counted for the note alone.
        if (type == "server_tool_use" && name == "web_search") ++searches;
    }
    if (!input) {
        std::string text;
        join_text_blocks(blocks.get_ref<const Json::array_t&>(), text);
        auto found = extract_json_object(text);
        // JSON without "rewritten_content" is not accepted, as the text may hold some other
        // object.
        if (found.ok() && found->contains("rewritten_content")) input = std::move(found).value();
    }

    const Json* rewritten = nullptr;
    if (input && input->is_object() && input->contains("rewritten_content"))
        rewritten = &(*input)["rewritten_content"];
    std::string cleaned = rewritten && rewritten->is_string()
                              ? strip_xml_wrappers(rewritten->get<std::string>())
                              : std::string();
    // Covers a missing member, one that is not a string, and text that is empty once its wrappers
    // are stripped. Past this point `input` is known to hold an object.
    if (cleaned.empty())
        return {std::nullopt, {}, {}, "claude rewrite: no submit_rewrite result, kept original"};

    RewriteOutcome outcome;
    if (input->contains("sources") && (*input)["sources"].is_array())
        for (const Json& source : (*input)["sources"]) outcome.submitted.push_back(source);
    // Works on the cleaned text, so links are not placed in wrapping that is about to vanish.
    // Sources that find no place go to the proofreader through `unlinked`.
    AnchoredSources anchored = anchor_submitted_sources(cleaned, outcome.submitted);
    outcome.content = std::move(anchored.content);
    outcome.unlinked = std::move(anchored.unlinked);
    outcome.note = "claude rewrite (" + std::string(style_name) + "): " + std::to_string(searches) +
                   " searches, " + std::to_string(outcome.submitted.size()) + " sources, " +
                   std::to_string(anchored.inserted) + " auto-injected, " +
                   std::to_string(outcome.unlinked.size()) + " passed to proofread";
    return outcome;
}

// The rewrite for providers used without web search. It asks for no sources, so the proofreader
// gets an empty list of missing ones and the final sweep does not run.
RewriteOutcome json_rewrite(const RefineContext& context, const std::string& system_prompt,
                            const std::string& user_prompt, std::string_view style_name) {
    std::string system = system_prompt + std::string(k_polish_no_web_search_block);
    auto answer = chat_json(context.provider, context.client, system, user_prompt, 0.3);
    if (!answer.ok())
        return {std::nullopt, {}, {}, "llm rewrite failed, kept original: " + answer.error()};
    std::string cleaned;
    if (answer->is_object() && answer->contains("rewritten_content") &&
        (*answer)["rewritten_content"].is_string())
        cleaned = strip_xml_wrappers((*answer)["rewritten_content"].get<std::string>());
    if (cleaned.empty())
        return {std::nullopt, {}, {}, "llm rewrite (no web search): empty result, kept original"};
    return {
        std::move(cleaned), {}, {}, "llm rewrite (" + std::string(style_name) + ", no web search)"};
}

// dump throws on strings that are not valid UTF-8. The proofread then goes ahead with an empty
// list, as the missing sources are an extra and not a requirement.
std::string missing_sources_text(const std::vector<Json>& unlinked) {
    try {
        return Json(unlinked).dump(2);
    } catch (const Json::exception&) {
        return "[]";
    }
}

// Strict mode demands that each property is listed as required and that additional ones are ruled
// out, so a new property must also be added to "required".
Result<Json> openai_proofread(const std::string& key, const std::string& system_prompt,
                              const std::string& user_prompt) {
    Json schema = {{"type", "object"},
                   {"properties",
                    {{"corrected_content", {{"type", "string"}}},
                     {"corrections_count", {{"type", "integer"}}}}},
                   {"required", Json::array({"corrected_content", "corrections_count"})},
                   {"additionalProperties", false}};
    Json format = {
        {"type", "json_schema"},
        {"json_schema", {{"name", "proofread_result"}, {"strict", true}, {"schema", schema}}}};
    Json body = Json::object();
    body["model"] = k_proofread_model;
    body["messages"] = Json::array({Json{{"role", "system"}, {"content", system_prompt}},
                                    Json{{"role", "user"}, {"content", user_prompt}}});
    body["response_format"] = std::move(format);

    QV_ASSIGN_OR_RETURN(auto answer, post_json(default_base_url("openai") + "/v1/chat/completions",
                                               {{"Authorization", "Bearer " + key}}, body,
                                               std::chrono::seconds(180)));
    auto& [status, json] = answer;
    if (status < 200 || status > 299)
        return Error("OpenAI " + status_line(status) + ": " + error_message(json));
    // An answer without usable content is read as an empty object, which the caller notes as an
    // empty result and not as a failed proofread.
    std::string content = "{}";
    if (json.is_object() && json.contains("choices") && json["choices"].is_array() &&
        !json["choices"].empty()) {
        const Json& first = json["choices"][0];
        if (first.is_object() && first.contains("message") && first["message"].is_object()) {
            const Json& message = first["message"];
            if (message.contains("content") && message["content"].is_string())
                content = message["content"].get<std::string>();
        }
    }
    return parse_json(content);
}

} // namespace

// Returns the article, polished as far as the steps succeeded, with a summary of what happened.
// `current` carries the text from step to step and is replaced only by a result that is not empty.
std::pair<Json, std::string> refine_article(std::string_view extra_instructions,
                                            const RefineContext& context, const BriefFacts& vars,
                                            const Json& article) {
    std::string current = article_text(article);
    if (current.empty()) return {article, "final polish: no content, skipped"};

    auto [style, code] = language_style_for(context.language);
    std::string title = article_title(article, vars.title);
    std::string secondary;
    for (size_t i = 0; i < vars.secondary_keywords.size(); ++i)
        secondary += (i ? ", " : "") + vars.secondary_keywords[i];

    std::optional<std::string> anthropic_key;
    // The key set for Anthropic itself comes first, then the provider's. Without either, the
    // rewrite takes the path without web search.
    if (has_text(context.keys.anthropic_key))
        anthropic_key = trim(*context.keys.anthropic_key);
    else if (is_anthropic_with_key(context.provider))
        anthropic_key = context.provider.api_key;

    std::vector<std::string> notes;
    PlaceholderTable table = fill_refine_placeholders(style, code, title, vars, secondary, current);
    std::string system_prompt = fill_at_placeholders(k_polish_system_prompt, table);
    std::string instructions = trim(extra_instructions);
    // Added after the placeholders were filled, so text in the user's instructions that looks like
    // a placeholder stays as written.
    if (!instructions.empty())
        system_prompt += "\n\nADDITIONAL INSTRUCTIONS FROM THE USER (apply these in addition to "
                         "everything above):\n" +
                         instructions;
    std::string user_prompt = fill_at_placeholders(k_polish_user_prompt, table);
    RewriteOutcome rewrite =
        anthropic_key
            ? anthropic_rewrite(*anthropic_key, context, system_prompt, user_prompt, style.name)
            : json_rewrite(context, system_prompt, user_prompt, style.name);
    notes.push_back(rewrite.note);
    if (rewrite.content) current = *rewrite.content;

    // Filled anew because the rewrite may have replaced `current`; the first table still holds the
    // original text.
    PlaceholderTable proof_table =
        fill_refine_placeholders(style, code, title, vars, secondary, current);
    proof_table.emplace_back("MISSING", missing_sources_text(rewrite.unlinked));
    std::string proof_system = fill_at_placeholders(k_proofread_system_prompt, proof_table);
    std::string proof_user = fill_at_placeholders(k_proofread_user_prompt, proof_table);
    // With an OpenAI key the answer's shape is enforced by a schema. The other path passes none,
    // so the prompt itself has to name the two keys.
    Result<Json> proofread =
        has_text(context.keys.openai_key)
            ? openai_proofread(trim(*context.keys.openai_key), proof_system, proof_user)
            : chat_json(config_with_openai_model(context.provider, k_proofread_model),
                        context.client,
                        proof_system + "\n\nReturn a JSON object with keys corrected_content "
                                       "(string) and corrections_count (integer).",
                        proof_user, 0.0);
    if (!proofread.ok()) {
        notes.push_back("proofread failed, kept current content: " + proofread.error());
    } else {
        const Json& output = *proofread;
        const Json* corrected = output.is_object() && output.contains("corrected_content")
                                    ? &output["corrected_content"]
                                    : nullptr;
        // A blank correction must not wipe out the article, so it is treated as no result.
        if (corrected && corrected->is_string() && !trim(corrected->get<std::string>()).empty()) {
            current = corrected->get<std::string>();
            // Serves the note only; a count that cannot be read as an integer shows as 0 and the
            // corrected text is still used.
            int64_t corrections = 0;
            if (output.contains("corrections_count"))
                corrections = json_int64(output["corrections_count"]).value_or(0);
            notes.push_back("proofread (" + std::string(style.name) +
                            "): " + std::to_string(corrections) + " corrections, " +
                            std::to_string(rewrite.unlinked.size()) + " missing sources offered");
        } else {
            notes.push_back("proofread: empty result, kept current content");
        }
    }

    // Has to come after the proofread, which returns a whole new text and may have lost links. It
    // offers all submitted sources again, not just those left unlinked the first time.
    if (!rewrite.submitted.empty()) {
        AnchoredSources sweep = anchor_submitted_sources(current, rewrite.submitted);
        current = std::move(sweep.content);
        notes.push_back("final sweep: " + std::to_string(sweep.inserted) +
                        " re-injected after proofread, " + std::to_string(sweep.unlinked.size()) +
                        " still unlinked");
    }

    // Changes a copy, so the caller's article stays as it was.
    Json result = article;
    set_article_content(result, current);
    std::string summary = "final polish: ";
    // Two notes "a" and "b" give "final polish: a; b".
    for (size_t i = 0; i < notes.size(); ++i) summary += (i ? "; " : "") + notes[i];
    return {std::move(result), std::move(summary)};
}

} // namespace qv
