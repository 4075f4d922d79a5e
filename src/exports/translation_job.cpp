#include "exports/translation_job.h"

#include <initializer_list>
#include <utility>

#include "ai/answers.h"
#include "ai/prompts.h"
#include "platform/ascii.h"
#include "platform/http.h"
#include "platform/request_signature.h"
#include "platform/text.h"
#include "records/plugin_answer.h"

namespace qv {

namespace {

// The translation model of an OpenAI owner: the cheap model is plenty for a translation.
constexpr std::string_view k_openai_translation_model = "gpt-4o-mini";
constexpr double k_translation_temperature = 0.3;
constexpr size_t k_receiver_error_chars = 200;

// What the owner is told when a language version's address answers 2xx with something that is
// not the plugin (WordPress with Plain permalinks answers every /wp-json/ address with its home
// page): nothing reached the plugin, so nothing may be recorded as delivered.
constexpr std::string_view k_language_site_not_the_plugin =
    "The language site answered with a page of its own instead of the Quorvane plugin, so the "
    "translation did not reach the plugin. If WordPress on that site uses Plain permalinks, "
    "enter the address that its plugin's settings page shows (it ends in "
    "index.php?rest_route=/quorvane/v1/article) as the Plugin webhook URL of this language "
    "version (site settings, Translations), then translate again.";

std::string faq_block(const Json& items) {
    if (!items.is_array() || items.empty()) return "";
    std::string block = "\n\nFAQ ITEMS TO TRANSLATE:\n";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) block += '\n';
        block += std::to_string(i + 1) + ". Q: " + json_str_member(items[i], "question") + "\n";
        block += "   A: " + json_str_member(items[i], "answer");
    }
    return block;
}

std::string joined_lines(std::initializer_list<std::string> lines) {
    return join(std::span<const std::string>(lines.begin(), lines.size()), "\n");
}

// The first candidate that is a non-empty text.
std::optional<std::string> first_text(std::initializer_list<const Json*> candidates) {
    for (const Json* value : candidates) {
        if (value->is_string() && !value->get_ref<const std::string&>().empty())
            return value->get<std::string>();
    }
    return std::nullopt;
}

// The first candidate that is a number (as its decimal text) or a non-empty text.
std::optional<std::string> first_id(std::initializer_list<const Json*> candidates) {
    for (const Json* value : candidates) {
        if (value->is_number()) return value->dump();
        if (value->is_string() && !value->get_ref<const std::string&>().empty())
            return value->get<std::string>();
    }
    return std::nullopt;
}

} // namespace

TranslationJob translation_job_from_article(const Article& article, std::string source_language,
                                            std::string target_language, std::string url,
                                            std::string token, Json product_data) {
    TranslationJob job;
    job.source_language = std::move(source_language);
    job.target_language = std::move(target_language);
    job.url = std::move(url);
    job.token = std::move(token);
    job.title = article.title;
    job.content = article.content;
    job.excerpt = article.excerpt;
    job.meta_title = article.meta_title;
    job.meta_description = article.meta_description;
    job.focus_keyword = article.focus_keyword;
    job.slug = article.slug;
    job.article_type = article.article_type;
    if (article.featured_image && article.featured_image->starts_with("http"))
        job.featured_image = *article.featured_image;
    auto faq = parse_json(article.faq_items);
    job.faq_items = faq.ok() ? std::move(faq).value() : Json(nullptr);
    job.product_data = std::move(product_data);
    return job;
}

TranslationPrompts build_translation_prompts(const TranslationJob& job) {
    const std::string source = language_name(job.source_language);
    const std::string target = language_name(job.target_language);
    TranslationPrompts prompts;
    prompts.system = joined_lines({
        "You are a professional SEO content translator. Translate content from " + source + " to " +
            target + ".",
        "",
        "RULES:",
        "1. Preserve ALL HTML tags exactly - only translate text content inside tags",
        "2. Never modify tag attributes, class names, IDs, or URLs",
        "3. Keep [INTERNAL_LINK: ...] placeholders EXACTLY as they are",
        "4. Keep [PRODUCT_BLOCK: ...] shortcodes EXACTLY as they are",
        "5. Maintain the same tone, style and SEO optimization",
        "6. Translate naturally - not word-for-word",
        "7. Return ONLY valid JSON, no markdown code blocks",
    });
    prompts.user = joined_lines({
        "Translate this article from " + source + " to " + target + ".",
        "",
        "TITLE: " + job.title,
        "SLUG: " + job.slug,
        "FOCUS KEYWORD: " + job.focus_keyword,
        "META TITLE: " + (job.meta_title.empty() ? job.title : job.meta_title),
        "META DESCRIPTION: " + job.meta_description,
        "EXCERPT: " + job.excerpt,
        "",
        "HTML CONTENT:",
        job.content + faq_block(job.faq_items),
        "",
        "Return ONLY this JSON (no markdown, no code blocks):",
        "{",
        R"x(  "title": "translated title",)x",
        R"x(  "content": "translated HTML content",)x",
        R"x(  "excerpt": "translated excerpt",)x",
        R"x(  "meta_title": "translated meta title (max 60 chars)",)x",
        R"x(  "meta_description": "translated meta description (max 155 chars)",)x",
        R"x(  "slug": "url-friendly-translated-slug",)x",
        R"x(  "focus_keyword": "translated focus keyword",)x",
        R"(  "faq_items": [{"question": "...", "answer": "..."}])",
        "}",
    });
    return prompts;
}

Json build_translation_body(const TranslationJob& job, const Json& answer) {
    const Json& faq = json_member(answer, "faq_items");
    const auto title = json_non_empty_str(answer, "title");
    Json body = Json::object();
    body["article_type"] = job.article_type.empty() ? "standard" : job.article_type;
    body["content"] = json_non_empty_str(answer, "content").value_or("");
    body["excerpt"] = json_non_empty_str(answer, "excerpt").value_or("");
    body["faq_items"] = faq.is_array() ? faq : Json::array();
    body["featured_image"] = job.featured_image;
    body["focus_keyword"] = json_non_empty_str(answer, "focus_keyword").value_or("");
    body["meta_description"] = json_non_empty_str(answer, "meta_description").value_or("");
    body["meta_title"] = json_non_empty_str(answer, "meta_title").value_or(title.value_or(""));
    body["slug"] = json_non_empty_str(answer, "slug").value_or("");
    body["status"] = "publish";
    body["title"] = title.value_or(job.title);
    // The product names and specifications stay as the brief holds them: the markers they are
    // matched with stay untranslated too.
    if (job.product_data.is_object())
        for (std::string_view member :
             {"product_names", "product_features", "affiliate_links", "masterfeed_provider"})
            body[std::string(member)] = json_member(job.product_data, member);
    return body;
}

TranslationDelivery read_translation_reply(const Json& reply) {
    if (!reply.is_object()) return {};
    const Json& data = json_member(reply, "data");
    TranslationDelivery delivery;
    delivery.url = first_text({&json_member(data, "link"), &json_member(reply, "url"),
                               &json_member(reply, "wordpress_url"), &json_member(reply, "link")});
    delivery.post_id =
        first_id({&json_member(reply, "wordpress_post_id"), &json_member(reply, "post_id"),
                  &json_member(data, "id"), &json_member(reply, "id")});
    return delivery;
}

Result<TranslationDelivery> translate_and_deliver(const TranslationJob& job,
                                                  const ProviderConfig& provider,
                                                  const ChatClient& client) {
    // Checked before the model call: a version without an address would pay for a translation
    // that can go nowhere.
    if (job.url.empty()) return Error("Target site URL is missing");

    const TranslationPrompts prompts = build_translation_prompts(job);
    ProviderConfig model = provider;
    if (model.provider == "openai") model.model = std::string(k_openai_translation_model);
    QV_ASSIGN_OR_RETURN(Json answer, chat_json(model, client, prompts.system, prompts.user,
                                               k_translation_temperature));

    HttpRequest request = site_request("POST", job.url, k_translation_delivery_timeout);
    request.body = json_dump(build_translation_body(job, answer));
    request.headers.emplace_back("Content-Type", "application/json");
    // Signed only: the blog plugin takes no bearer token, and the secret itself never travels.
    if (!job.token.empty()) add_signature_headers(request.headers, job.token, request.body);
    // site_request follows no redirect: the signature goes to the configured address only, and
    // a redirect is answered as the receiver's own failure.
    QV_ASSIGN_OR_RETURN(HttpResponse response, http_send(request));
    const std::string text = body_text(response);
    // The plugin's JSON refusal is said by its message; any other body as it came.
    if (response.status < 200 || response.status > 299)
        return Error(
            "Target site answered " + status_line(response.status) + ": " +
            cut_code_points(receiver_error_message(text).value_or(text), k_receiver_error_chars));
    auto reply = parse_json(text);
    if (!reply.ok() || !is_plugin_answer(*reply))
        return Error(std::string(k_language_site_not_the_plugin));
    // The plugin's own refusal, should it ever come with a 2xx status.
    if (json_member(*reply, "success") != Json(true)) {
        const std::string said = json_str_member(*reply, "error");
        return Error(said.empty() ? std::string(k_language_site_not_the_plugin) : said);
    }
    return read_translation_reply(*reply);
}

} // namespace qv
