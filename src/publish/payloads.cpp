#include "publish/payloads.h"

#include <cstdint>

#include "platform/ascii.h"
#include "platform/request_signature.h"
#include "platform/slug.h"
#include "platform/text.h"
#include "publish/product_data.h"
#include "publish/site_rules.h"

namespace qv {

namespace {

constexpr std::string_view k_author = "Quorvane";

// A list column kept as JSON text: its parsed value whatever its type; text that does not
// parse gives an empty array.
Json parsed_list_column(const std::string& text) {
    auto parsed = parse_json(text);
    return parsed.ok() ? std::move(parsed).value() : Json::array();
}

// A column that may be NULL: its text, or null.
Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The blog plugin finds a post again by this number, so it must be the same on every sending:
// the brief's id moved past 10^9, or for an article without a brief its own id past 1.001 * 10^9.
// A non-negative id is added in unsigned arithmetic, where even the largest row id fits.
Json brief_number(const Article& article) {
    auto offset = [](int64_t id, uint64_t base) -> Json {
        if (id >= 0) return base + static_cast<uint64_t>(id);
        return static_cast<int64_t>(base) + id;
    };
    if (article.brief_id) return offset(article.brief_id->value, 1000000000);
    return offset(article.id.value, 1001000000);
}

// The two list columns parsed, and the one featured-image column as either of two members
// (both always present, at most one non-empty).
void put_lists_and_picture(Json& out, const Article& article) {
    const std::string featured = article.featured_image.value_or("");
    out["secondary_keywords"] = parsed_list_column(article.secondary_keywords);
    out["faq_items"] = parsed_list_column(article.faq_items);
    out["featured_image_url"] = featured.starts_with("http") ? featured : "";
    out["featured_image_base64"] = featured.starts_with("data:") ? featured : "";
}

} // namespace

Json build_wordpress_payload(const Site& site, const SentArticle& sent,
                             std::string_view status_word, bool scheduled,
                             const std::optional<std::string>& publish_date) {
    const Article& article = sent.article;
    std::string status = "publish";
    if (scheduled)
        status = "future";
    else if (status_word == "pending" || status_word == "draft")
        status = std::string(status_word);

    Json payload = Json::object();
    payload["brief_id"] = brief_number(article);
    payload["post_id"] = std::to_string(article.id.value);
    payload["site_id"] = std::to_string(site.id.value);
    payload["title"] = article.title;
    payload["slug"] = article.slug;
    payload["content"] = article.content;
    payload["excerpt"] = article.excerpt;
    payload["meta_title"] = article.meta_title;
    payload["meta_description"] = article.meta_description;
    payload["focus_keyword"] = article.focus_keyword;
    payload["article_type"] = article.article_type;
    payload["featured_image_alt"] = article.featured_image_alt;
    payload["wordpress_post_id"] = text_or_null(article.wordpress_post_id);
    put_lists_and_picture(payload, article);
    payload["domain"] = site.domain;
    payload["status"] = status;
    payload["publish_date"] = scheduled && publish_date ? Json(*publish_date) : Json(nullptr);

    // The plugin files the post under its category and cluster, and renders a product article's
    // cards from the product members. Members only added here keep the byte order of all keys.
    const std::string category = sent.category_name.value_or("");
    if (!category.empty()) payload["category"] = category;
    const std::string cluster = sent.cluster_name.value_or("");
    if (!cluster.empty()) {
        payload["cluster_name"] = cluster;
        if (!sent.cluster_slug.empty()) payload["cluster_slug"] = sent.cluster_slug;
    }
    if (!sent.trashed_post.empty()) payload["trashed_post"] = sent.trashed_post;
    const Json& products = sent.product_data;
    if (products.is_object())
        for (std::string_view member :
             {"product_names", "product_features", "affiliate_links", "masterfeed_provider"})
            payload[std::string(member)] = json_member(products, member);
    return payload;
}

namespace {

// The article HTML for a receiver that makes no product cards: each product marker becomes a
// plain section of that product, or goes when nothing is known of it.
std::string content_without_markers(const SentArticle& sent) {
    return plain_product_sections(sent.article.content, sent.product_data, sent.locale);
}

} // namespace

std::string payload_article_type(const Article& article) {
    const std::string& type = article.article_type;
    if (type == "pillar" || type == "cluster" || type == "product") return type;
    const std::string& intent = article.content_intent;
    if (intent == "commercial_hard") return "transactional";
    if (intent == "commercial" || intent == "comparison") return intent;
    return "informational";
}

Json build_ingest_payload(const SentArticle& sent, bool published) {
    const Article& article = sent.article;
    Json payload = Json::object();
    // The receiver records which article each post holds, so that a send meant for one article
    // never replaces another one's post.
    payload["article_id"] = article.id.value;
    payload["title"] = article.title;
    payload["body"] = content_without_markers(sent);
    payload["handle"] = article.slug;
    payload["author"] = k_author;
    payload["published"] = published;
    payload["article_type"] = payload_article_type(article);
    payload["meta_title"] = article.meta_title;
    payload["meta_description"] = article.meta_description;
    payload["focus_keyword"] = article.focus_keyword;
    payload["secondary_keywords"] = parsed_list_column(article.secondary_keywords);
    payload["faq_items"] = parsed_list_column(article.faq_items);

    // A web address is never sent as a picture, even when it also looked like one.
    const std::string featured = article.featured_image.value_or("");
    if (featured.size() >= 4 && featured.starts_with("http"))
        payload["featured_image_url"] = featured;
    else if (featured.size() >= 11 && featured.starts_with("data:image/"))
        payload["featured_image_base64"] = featured;

    // The site keeps the cluster by its slug, by which the cluster's own table knows it.
    if (!sent.cluster_slug.empty()) payload["cluster"] = sent.cluster_slug;
    const std::string category = sent.category_name.value_or("");
    if (!category.empty()) {
        payload["blog_title"] = category;
        payload["blog_handle"] = slugify(category);
    }
    return payload;
}

Json custom_settings(const Site& site) {
    const Json& custom = site.setting("custom");
    return custom.is_object() ? custom : Json::object();
}

namespace {

// The flat variable set of a custom endpoint: its "standard" body and what templates fill in.
Json custom_variables(const SentArticle& sent, const Site& site, bool published,
                      std::string_view status_word) {
    const Article& article = sent.article;
    Json vars = Json::object();
    vars["id"] = article.id.value;
    vars["title"] = article.title;
    vars["content"] = content_without_markers(sent);
    vars["slug"] = article.slug;
    vars["excerpt"] = article.excerpt;
    vars["meta_title"] = article.meta_title;
    vars["meta_description"] = article.meta_description;
    vars["focus_keyword"] = article.focus_keyword;
    vars["featured_image_alt"] = article.featured_image_alt;
    vars["content_intent"] = article.content_intent;
    put_lists_and_picture(vars, article);
    vars["status"] = std::string(status_word);
    vars["published"] = published;
    vars["publish_date"] = text_or_null(article.publish_at);
    vars["category"] = text_or_null(sent.category_name);
    vars["cluster"] = text_or_null(sent.cluster_name);
    vars["article_type"] = payload_article_type(article);
    // A site that was never saved (the connection test of the form's values) has neither yet.
    const bool saved = site.id.value != 0;
    vars["language"] = saved ? Json(site.language) : Json(nullptr);
    vars["domain"] = saved ? Json(site.domain) : Json(nullptr);
    vars["author"] = k_author;
    vars["remote_id"] = text_or_null(article.wordpress_post_id);
    return vars;
}

bool is_variable_name(std::string_view name) {
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The name of a string that is one variable as a whole, "{{ name }}" with any white space
// around; none for any other text.
std::optional<std::string> whole_value_name(const std::string& text) {
    const std::string trimmed = trim(text);
    if (trimmed.size() < 4 || !trimmed.starts_with("{{") || !trimmed.ends_with("}}"))
        return std::nullopt;
    std::string name = trim(std::string_view(trimmed).substr(2, trimmed.size() - 4));
    if (!is_variable_name(name)) return std::nullopt;
    return name;
}

} // namespace

Json render_body_template(const Json& body_template, const Json& variables) {
    if (body_template.is_array()) {
        Json out = Json::array();
        for (const Json& item : body_template) out.push_back(render_body_template(item, variables));
        return out;
    }
    if (body_template.is_object()) {
        Json out = Json::object();
        for (auto it = body_template.begin(); it != body_template.end(); ++it)
            out[it.key()] = render_body_template(it.value(), variables);
        return out;
    }
    if (!body_template.is_string()) return body_template;

    const std::string& text = body_template.get_ref<const std::string&>();
    if (auto name = whole_value_name(text)) {
        if (name->empty()) return nullptr;
        const Json& value = json_member(variables, *name);
        return value;
    }
    std::string filled = text;
    if (variables.is_object())
        for (auto it = variables.begin(); it != variables.end(); ++it)
            filled =
                replace_all(std::move(filled), "{{" + it.key() + "}}", value_to_text(it.value()));
    return filled;
}

Result<Json> build_custom_payload(const SentArticle& article, const Site& site, bool published,
                                  std::string_view status_word) {
    const Json custom = custom_settings(site);
    const std::string format = json_str_member(custom, "format");
    if (format == "ingest") return build_ingest_payload(article, published);

    Json vars = custom_variables(article, site, published, status_word);
    if (format == "wordpress") {
        Json body = Json::object();
        for (std::string_view name :
             {"title", "content", "slug", "excerpt", "meta_title", "meta_description",
              "focus_keyword", "secondary_keywords", "faq_items", "featured_image_url"})
            body[std::string(name)] = vars[std::string(name)];
        body["status"] = std::string(status_word);
        return body;
    }
    if (format == "template") {
        const std::string text = trim(json_str_member(custom, "payload_template"));
        if (text.empty()) return Error("The request body template is empty");
        auto parsed = parse_json(text);
        if (!parsed.ok())
            return Error("The request body template is not valid JSON: " + parsed.error());
        return render_body_template(*parsed, vars);
    }
    return vars;
}

void apply_ingest_auth(HttpRequest& request, std::string_view key, std::string_view body) {
    if (key.empty()) return;
    request.headers.emplace_back("Authorization", "Bearer " + std::string(key));
    request.headers.emplace_back("X-Quorvane-Secret", std::string(key));
    add_signature_headers(request.headers, key, body);
}

void apply_custom_auth(HttpRequest& request, const Json& custom, std::string_view key,
                       std::string_view body) {
    if (key.empty()) return;
    const std::string auth_type = json_str_member(custom, "auth_type");
    if (auth_type == "none") return;
    if (auth_type == "hmac") {
        add_signature_headers(request.headers, key, body);
        return;
    }
    if (auth_type == "header") {
        std::string name = trim(json_str_member(custom, "header_name"));
        if (name.empty()) name = "X-API-Key";
        request.headers.emplace_back(std::move(name), std::string(key));
        return;
    }
    request.headers.emplace_back("Authorization", "Bearer " + std::string(key));
}

} // namespace qv
