// Settings as the front end reads and writes them, and the log read-out.

#include "store/settings.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

TEST_F(StoreTest, GetSettings_AnswersStoredKeysOnly) {
    auto empty = get_settings(*db);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, Json::object());
    ASSERT_TRUE(save_settings(*db, {{"onboarding_done", "1"}, {"some_unknown_key", "x"}}).ok());
    auto all = get_settings(*db);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(json_dump(*all), "{\"onboarding_done\":\"1\",\"some_unknown_key\":\"x\"}");
}

// The settings form and the wizard show each saved key as the marker and send it back as they
// were shown: the marker keeps the saved key, a new key replaces it, the empty text clears it.
TEST_F(StoreTest, SettingsCredentials_AreShownAsTheMarkerAndKeptWhenItComesBack) {
    const std::string marker(k_saved_secret);
    ASSERT_TRUE(save_settings(*db, {{"anthropic_api_key", "ant-1"},
                                    {"openai_api_key", "oai-1"},
                                    {"queue_api_key", "queue-1"},
                                    {"serper_api_key", ""},
                                    {"anthropic_model", "claude-x"}})
                    .ok());
    auto shown = get_settings(*db);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(*shown, Json({{"anthropic_api_key", marker},
                            {"anthropic_model", "claude-x"},
                            {"openai_api_key", marker},
                            {"queue_api_key", marker},
                            {"serper_api_key", ""}}));

    ASSERT_TRUE(save_settings(*db, {{"anthropic_api_key", marker},
                                    {"openai_api_key", "oai-2"},
                                    {"queue_api_key", ""},
                                    {"pixabay_api_key", marker},
                                    {"anthropic_model", marker}})
                    .ok());
    // A marker with no saved key behind it stores nothing; a setting that is no credential is
    // stored as it is given, marker or not.
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key='pixabay_api_key'"), 0);
    auto held = db->lock();
    EXPECT_EQ(get_setting(held, "anthropic_api_key"), "ant-1");
    EXPECT_EQ(get_setting(held, "openai_api_key"), "oai-2");
    EXPECT_EQ(get_setting(held, "queue_api_key"), std::nullopt);
    EXPECT_EQ(get_setting(held, "anthropic_model"), marker);
}

TEST_F(StoreTest, SaveSettings_OverwritesGivenKeysAndKeepsTheOthers) {
    ASSERT_TRUE(save_settings(*db, {{"lead_days", "14"}, {"auto_generate", "1"}}).ok());
    ASSERT_TRUE(save_settings(*db, {{"lead_days", ""}}).ok());
    ASSERT_TRUE(save_settings(*db, {}).ok());
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='lead_days'")["value"], "");
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='auto_generate'")["value"], "1");
    auto held = db->lock();
    EXPECT_EQ(get_setting(held, "lead_days"), std::nullopt);
}

TEST_F(StoreTest, SaveSettings_AFailingKeyStoresNothing) {
    sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON settings WHEN NEW.key='b_refused' BEGIN "
        "SELECT RAISE(ABORT, 'refused by trigger'); END");
    sql("INSERT INTO settings (key, value) VALUES ('c_kept', 'old')");
    // Written in key order: a_new before the failing key, c_kept after it.
    auto saved = save_settings(*db, {{"a_new", "1"}, {"b_refused", "2"}, {"c_kept", "new"}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "refused by trigger");
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key='a_new'"), 0);
    EXPECT_EQ(one("SELECT value FROM settings WHERE key='c_kept'")["value"], "old");
    // The connection is usable afterwards: no transaction was left open.
    EXPECT_TRUE(save_settings(*db, {{"a_new", "1"}}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key='a_new'"), 1);
}

TEST_F(StoreTest, ListLogs_AnswersTheHundredNewestLinesNewestFirst) {
    {
        auto held = db->lock();
        for (int i = 1; i <= 250; ++i)
            write_log(held, i % 2 ? std::optional<BriefId>(i) : std::nullopt,
                      "line " + std::to_string(i));
    }
    auto lines = list_logs(*db);
    ASSERT_TRUE(lines.ok());
    ASSERT_EQ(lines->size(), 100u);
    EXPECT_EQ(lines->front()["id"], 250);
    EXPECT_EQ(lines->front()["message"], "line 250");
    EXPECT_EQ(lines->back()["id"], 151);
    EXPECT_EQ(lines->front().size(), 4u); // id, brief_id, message, created_at
}

} // namespace
} // namespace qv::testing
