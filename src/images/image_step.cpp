#include "images/image_step.h"

#include "ai/prompts.h"
#include "images/alt_text.h"
#include "images/article_images.h"
#include "images/generic_image_plan.h"
#include "platform/ascii.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "records/html_text.h"
#include "store/store.h"

namespace qv {

namespace {

// The web addresses of the site's latest featured pictures, so that a new article does not get
// the photo of the one before; a failed read gives none.
std::vector<std::string> recent_featured_addresses(Db& db, SiteId site_id) {
    std::vector<std::string> out;
    auto held = db.lock();
    auto rows = query_json_rows(held,
                                "SELECT featured_image FROM articles WHERE site_id=?1 AND "
                                "featured_image LIKE 'http%' ORDER BY id DESC LIMIT 20",
                                {site_id});
    if (!rows.ok()) return out;
    for (const Json& row : *rows)
        if (auto url = json_optional_str(row, "featured_image")) out.push_back(std::move(*url));
    return out;
}

// The text items of the list member `name`; other items are skipped, and anything but a list
// (or a missing member) gives none.
std::vector<std::string> text_items(const Json& object, std::string_view name) {
    std::vector<std::string> out;
    if (!object.is_object()) return out;
    auto it = object.find(name);
    if (it == object.end() || !it->is_array()) return out;
    for (const Json& item : *it)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

constexpr std::string_view k_body_prompt_system =
    "You write image prompts for an AI image generator. Answer with one JSON object only.";

// Four "{}" places: title, focus keyword, headings, language name.
constexpr std::string_view k_body_prompt_user =
    "Article title: {}\nFocus keyword: {}\nSection headings:\n- {}\n\nReturn {\"body_prompts\": "
    "[3 strings], \"body_captions\": [3 strings]}. Each body prompt (English, 2-3 sentences) "
    "describes a DIFFERENT photorealistic scene that illustrates one of the sections (lighting, "
    "setting, composition). The image must contain NO text, letters or numbers. Each caption is "
    "5-10 words in {}, describing what the reader sees.";

constexpr size_t k_most_headings = 12;
constexpr size_t k_reason_code_points = 80;

// The template with its "{}" places filled in order; the values are not scanned again.
std::string fill_places(std::string_view text, const std::vector<std::string>& values) {
    std::string out;
    size_t next = 0;
    for (size_t at = text.find("{}"); at != std::string_view::npos && next < values.size();
         at = text.find("{}")) {
        out.append(text.substr(0, at));
        out += values[next++];
        text.remove_prefix(at + 2);
    }
    out.append(text);
    return out;
}

// The texts of the article's H2 headings, tags taken out, empty ones dropped, at most 12.
std::vector<std::string> section_headings(const std::string& content) {
    static const Regex h2 = Regex::built_in("(?is)<h2[^>]*>(.*?)</h2>");
    std::vector<std::string> out;
    for (const Match& m : h2.find_all(content)) {
        const auto& inner = m.group(1);
        std::string heading = strip_tags(inner ? std::string_view(inner->text) : "");
        if (heading.empty()) continue;
        out.push_back(std::move(heading));
        if (out.size() == k_most_headings) break;
    }
    return out;
}

struct BodyPictures {
    std::vector<std::string> prompts;
    std::vector<std::string> captions;
};

// The generic prompts around the subject, with the reason in the brief's log.
BodyPictures generic_body_image_prompts(Db& db, const ImageStepRequest& request,
                                        const std::string& reason) {
    {
        auto held = db.lock();
        write_log(held, request.brief_id, "body images: using generic prompts (" + reason + ")");
    }
    const Json generic =
        generic_image_plan(request.run_title, request.run_focus_keyword, request.site_language);
    return {text_items(generic, "body_prompts"), text_items(generic, "body_captions")};
}

// Body-picture prompts written by the run's model from the article's sections; the generic
// ones when the model fails or brings fewer than two.
BodyPictures body_pictures_from_model(Db& db, const ImageStepRequest& request) {
    std::string headings;
    for (const std::string& heading : section_headings(request.content))
        headings += (headings.empty() ? "" : "\n- ") + heading;
    const std::string user =
        fill_places(k_body_prompt_user, {request.run_title, request.run_focus_keyword, headings,
                                         language_name(request.site_language)});
    Result<Json> answer = request.ask_model
                              ? request.ask_model(std::string(k_body_prompt_system), user, 0.6)
                              : Result<Json>(Error("no text model"));
    if (!answer.ok())
        return generic_body_image_prompts(db, request,
                                          cut_code_points(answer.error(), k_reason_code_points));
    BodyPictures chosen{text_items(*answer, "body_prompts"), text_items(*answer, "body_captions")};
    if (chosen.prompts.size() < 2)
        return generic_body_image_prompts(db, request, "model returned too few");
    return chosen;
}

} // namespace

Result<ImageStepResult> run_images_step(Db& db, const ImageStepRequest& request) {
    ImageStepResult out;
    out.content = request.content;
    const ImageProviderSettings settings = image_provider_settings(db);
    if (!settings.image_api_key && !settings.pixabay_api_key) {
        out.result_text = "skipped (no OpenAI/Pixabay key)";
        return out;
    }
    const ImageRequestSettings request_settings = image_request_settings(settings);
    ImagePlan plan = read_image_plan(json_member(request.brief_content, "image_search_terms"));
    if (plan.body_prompts.empty()) {
        BodyPictures chosen = body_pictures_from_model(db, request);
        plan.body_prompts = std::move(chosen.prompts);
        plan.body_captions = std::move(chosen.captions);
    }
    const std::vector<std::string> skip = recent_featured_addresses(db, request.site_id);
    ImageRunResult run = create_article_images(request.title, request.focus_keyword,
                                               request.content, skip, request_settings, plan);
    out.content = std::move(run.content);
    if (run.featured) {
        out.featured_image = run.featured->source();
        auto alt = generate_alt_text(settings, request.title, request.focus_keyword,
                                     request.excerpt, request.site_language);
        out.featured_image_alt = alt ? std::move(*alt) : run.featured->alt;
    }
    out.result_text = join(run.notes, "; ");
    return out;
}

} // namespace qv
