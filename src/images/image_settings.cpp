/*
 * Resolves stored settings into complete values for the picture features. One function reads the
 * database and applies the fallbacks; the request settings are then built from its result without
 * touching the store again. The two-key variant runs the same full read and keeps only the keys,
 * so both follow the same fallback rules.
 */
#include "images/image_settings.h"

#include "store/store.h"

namespace qv {

ImageProviderSettings image_provider_settings(Db& db) {
    ImageProviderSettings out;
    // Held until the function returns, so all values come from one state of the store. Helpers
    // called below take this held lock instead of locking the database themselves.
    auto held = db.lock();
    auto setting = [&held](std::string_view key) { return get_setting(held, key); };

    out.image_api_key = setting("image_api_key");
    if (!out.image_api_key) out.image_api_key = setting("openai_api_key");

    std::string provider = setting("image_text_provider").value_or("");
    // An unset or unknown choice defers to the general text provider, and to "anthropic" when that
    // is unset too.
    if (provider != "openai" && provider != "anthropic")
        provider = setting("text_provider").value_or("anthropic");
    // The choice is final here: without an Anthropic key image_text stays empty, even when an
    // image key exists. Any other provider value takes the branch below, which reuses the image
    // key resolved above.
    if (provider == "anthropic") {
        auto key = setting("image_text_api_key");
        if (!key) key = setting("anthropic_api_key");
        if (key) {
            auto model = setting("image_text_anthropic_model");
            if (!model) model = setting("anthropic_model");
            out.image_text = ProviderConfig{"anthropic", *key, model.value_or("claude-sonnet-5-5"),
                                            setting("anthropic_base_url")};
        }
    } else if (out.image_api_key) {
        out.image_text = ProviderConfig{"openai", *out.image_api_key,
                                        setting("image_text_openai_model").value_or("gpt-4o-mini"),
                                        setting("openai_base_url")};
    }

    out.pixabay_api_key = setting("pixabay_api_key");
    const std::string model = setting("image_model").value_or("");
    // An unset model is read as an empty text, which fails the test and gives the default, as does
    // a name without "gpt-image".
    out.image_model = model.find("gpt-image") != std::string::npos ? model : "gpt-image-1-mini";
    out.image_quality = allowed_setting(held, "image_quality", "low", "medium", "high", "medium");
    out.image_size =
        allowed_setting(held, "image_size", "1536x1024", "1024x1024", "1024x1536", "1536x1024");
    return out;
}

std::string allowed_setting(Db::Locked& db, std::string_view key, std::string_view first,
                            std::string_view second, std::string_view third,
                            std::string_view fallback) {
    const auto value = get_setting(db, key);
    // The comparison is exact, so a stored "High" does not match "high" and gives the fallback.
    if (value && (*value == first || *value == second || *value == third)) return *value;
    return std::string(fallback);
}

ImageRequestSettings default_image_settings() {
    // Filled by position in the order of the struct's members. Neighbouring members share types,
    // so reordering them there would still compile but swap values here.
    return ImageRequestSettings{"gpt-image-1-mini", "medium",     "1536x1024", "jpeg",
                                std::nullopt,       std::nullopt, 80};
}

ImageRequestSettings image_request_settings(const ImageProviderSettings& settings) {
    // Starting from the defaults keeps "jpeg" and compression 80, which ImageProviderSettings does
    // not carry.
    ImageRequestSettings out = default_image_settings();
    out.model = settings.image_model;
    out.quality = settings.image_quality;
    out.size = settings.image_size;
    out.image_api_key = settings.image_api_key;
    out.pixabay_api_key = settings.pixabay_api_key;
    return out;
}

std::vector<std::string> filter_image_models(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids)
        if (id.find("gpt-image") != std::string::npos) out.push_back(id);
    return out;
}

ImageServiceKeys image_generation_settings(Db& db) {
    ImageProviderSettings settings = image_provider_settings(db);
    return {std::move(settings.image_api_key), std::move(settings.pixabay_api_key)};
}

} // namespace qv
