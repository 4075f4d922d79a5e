// The image settings with their fallbacks, read from a real store.

#include "images/image_settings.h"

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "store/startup.h"
#include "store/store.h"

namespace qv {
namespace {

class ImageSettings : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so no test uses db before the
    // store is open.
    void SetUp() override {
        auto opened = open_store(folder.path(), system_clock(), OpenHooks{});
        ASSERT_TRUE(opened.ok()) << opened.error();
        db = *opened;
    }
    void set(const std::string& key, const std::string& value) {
        // The lock lasts until set returns, so later reads of the store do not meet it still held.
        auto held = db->lock();
        ASSERT_TRUE(set_setting(held, key, value).ok());
    }
    // Declared before db, so the store handle is released before the folder object is destroyed.
    testing::TempFolder folder;
    std::shared_ptr<Db> db;
};

TEST_F(ImageSettings, NothingStoredGivesTheDefaultsAndNoKeys) {
    const ImageProviderSettings s = image_provider_settings(*db);
    EXPECT_EQ(s.image_model, "gpt-image-1-mini");
    EXPECT_EQ(s.image_quality, "medium");
    EXPECT_EQ(s.image_size, "1536x1024");
    // Absent keys are unset optionals, not empty texts; callers test for their presence.
    EXPECT_FALSE(s.image_api_key);
    EXPECT_FALSE(s.pixabay_api_key);
    EXPECT_FALSE(s.image_text);
}

// Stored values do not have to be usable. An empty image key gives way to the OpenAI key, and a
// model without gpt-image in its id, a quality in the wrong case and an unsupported size each give
// way to the default, without an error.
TEST_F(ImageSettings, FallbacksAndRefusedValues) {
    set("image_api_key", "");
    set("openai_api_key", "sk-open");
    set("image_model", "dall-e-3");
    set("image_quality", "High");
    set("image_size", "1792x1024");
    set("image_text_provider", "ChatGPT");
    set("text_provider", "mistral");
    set("openai_model", "gpt-5");
    ImageProviderSettings s = image_provider_settings(*db);
    EXPECT_EQ(s.image_api_key, "sk-open");
    EXPECT_EQ(s.image_model, "gpt-image-1-mini");
    EXPECT_EQ(s.image_quality, "medium");
    EXPECT_EQ(s.image_size, "1536x1024");
    ASSERT_TRUE(s.image_text);
    EXPECT_EQ(s.image_text->provider, "openai");
    EXPECT_EQ(s.image_text->api_key, "sk-open");
    // The image text model is not taken from openai_model: "gpt-5" is stored and "gpt-4o-mini" is
    // used.
    EXPECT_EQ(s.image_text->model, "gpt-4o-mini");

    set("image_model", "my-gpt-image-2");
    set("image_text_provider", "anthropic");
    set("anthropic_model", "claude-x");
    // The accepted part may stand anywhere in the id, so a prefixed model passes.
    EXPECT_EQ(image_provider_settings(*db).image_model, "my-gpt-image-2");
    EXPECT_FALSE(image_provider_settings(*db).image_text) << "no Anthropic key, OpenAI's unused";
    set("anthropic_api_key", "sk-ant");
    // The settings are a snapshot; the new key is seen after reading them again.
    s = image_provider_settings(*db);
    ASSERT_TRUE(s.image_text);
    EXPECT_EQ(s.image_text->model, "claude-x");

    // Format and compression are added by this conversion, as no stored setting here gives them.
    const ImageRequestSettings r = image_request_settings(s);
    EXPECT_EQ(r.model, "my-gpt-image-2");
    EXPECT_EQ(r.output_format, "jpeg");
    EXPECT_EQ(r.output_compression, 80);
    EXPECT_EQ(r.image_api_key, "sk-open");
}

TEST(ImageModels, OnlyIdsContainingGptImage) {
    // The matching ids keep the order in which they came.
    EXPECT_EQ(filter_image_models({"gpt-image-1", "dall-e-3", "x-gpt-image-mini"}),
              (std::vector<std::string>{"gpt-image-1", "x-gpt-image-mini"}));
    EXPECT_TRUE(filter_image_models({}).empty());
}

} // namespace
} // namespace qv
