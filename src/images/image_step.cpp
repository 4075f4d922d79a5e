#include "images/image_step.h"

#include "images/alt_text.h"
#include "images/article_images.h"
#include "images/generic_image_plan.h"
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

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : "") + parts[i];
    return out;
}

std::vector<std::string> text_list(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(item.get<std::string>());
    return out;
}

} // namespace

Result<ImageStepResult> ArticleImageService::run_images_step(Db& db,
                                                             const ImageStepRequest& request) {
    ImageStepResult out;
    out.content = request.content;
    const ImageProviderSettings settings = image_provider_settings(db);
    if (!settings.image_api_key && !settings.pixabay_api_key) {
        out.result_text = "skipped (no OpenAI/Pixabay key)";
        return out;
    }
    const ImageRequestSettings request_settings = image_request_settings(settings);
    ImagePlan plan = read_image_plan(json_member(request.brief_content, "image_search_terms"));
    if (plan.body_prompts.size() < 2) {
        const std::string reason = plan.body_prompts.empty() ? "the plan has no body prompts"
                                                             : "the plan has only one body prompt";
        {
            auto held = db.lock();
            write_log(held, request.brief_id,
                      "body images: using generic prompts (" + reason + ")");
        }
        const Json generic =
            generic_image_plan(request.title, request.focus_keyword, request.site_language);
        plan.body_prompts = text_list(generic["body_prompts"]);
        plan.body_captions = text_list(generic["body_captions"]);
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
