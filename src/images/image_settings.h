#pragma once
// The image settings with every fallback and default applied, so that no picture feature reads
// an image setting by itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "store/db.h"

namespace qv {

struct ImageProviderSettings {
    std::string image_model;
    std::string image_quality;
    std::string image_size;
    std::optional<std::string> image_api_key;
    std::optional<std::string> pixabay_api_key;
    std::optional<ProviderConfig> image_text; // the writer of picture texts; none without a key
};

// What every picture generation of an image run sends.
struct ImageRequestSettings {
    std::string model;
    std::string quality;
    std::string size;
    std::string output_format;
    std::optional<std::string> image_api_key;
    std::optional<std::string> pixabay_api_key;
    uint8_t output_compression = 80;
};

// The two keys the image commands need before they reach a picture service.
struct ImageServiceKeys {
    std::optional<std::string> image_api_key;
    std::optional<std::string> pixabay_api_key;
};

// Reads all image settings under one hold of the lock, which the caller must not hold. Never
// fails: unreadable rows count as unset.
ImageProviderSettings image_provider_settings(Db& db);

// The stored value of `key` when it is exactly one of the three texts, else `fallback`.
std::string allowed_setting(Db::Locked& db, std::string_view key, std::string_view first,
                            std::string_view second, std::string_view third,
                            std::string_view fallback);

ImageRequestSettings default_image_settings();
ImageRequestSettings image_request_settings(const ImageProviderSettings& settings);

// The ids that contain "gpt-image", in the order given.
std::vector<std::string> filter_image_models(const std::vector<std::string>& ids);

// Just the image key and the stock-photo key of image_provider_settings.
ImageServiceKeys image_generation_settings(Db& db);

} // namespace qv
