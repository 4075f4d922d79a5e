// Sites: saving with its fallbacks and clamps, the background members of the settings, sealed
// secrets, listing and deleting.

#include "platform/url.h"
#include "store/site_row.h"
#include "store/sites.h"
#include "store/store_fixture.h"

namespace qv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(StoreTest, SaveSite_ClampsPostsPerDay) {
    struct Case {
        Json min, max;
        int64_t stored_min, stored_max;
    };
    const std::vector<Case> cases = {
        {0, nullptr, 1, 1}, {9, nullptr, 5, 5}, {2.5, nullptr, 1, 1},
        {3, nullptr, 3, 3}, {4, 2, 4, 4},       {1, 12, 1, 5},
        {"2", "3", 1, 1},   {-4, -1, 1, 1},     {2, 3, 2, 3},
    };
    for (const auto& c : cases) {
        Json site = {{"name", "S"}};
        if (!c.min.is_null()) site["min_posts_per_day"] = c.min;
        if (!c.max.is_null()) site["max_posts_per_day"] = c.max;
        auto id = save_site(*db, site);
        ASSERT_TRUE(id.ok()) << id.error();
        Json row = one("SELECT min_posts_per_day, max_posts_per_day FROM sites WHERE id=?1", {*id});
        EXPECT_EQ(row["min_posts_per_day"], c.stored_min) << site.dump();
        EXPECT_EQ(row["max_posts_per_day"], c.stored_max) << site.dump();
    }
}

TEST_F(StoreTest, SaveSite_FallbacksOfTheOtherMembers) {
    auto id = save_site(*db, Json{{"name", "Bare"}, {"is_active", false}, {"country", ""}});
    ASSERT_TRUE(id.ok());
    Json row = one("SELECT * FROM sites WHERE id=?1", {*id});
    EXPECT_EQ(row["settings"], "{}");
    EXPECT_EQ(row["excluded_days"], "[]");
    EXPECT_EQ(row["country"], "nl");
    EXPECT_EQ(row["language"], ""); // absent: empty, not the column default
    EXPECT_EQ(row["is_active"], 1); // false is no integer
    EXPECT_TRUE(row["total_posts_target"].is_null());

    auto second = save_site(*db, Json{{"name", "Full"},
                                      {"settings", {{"platform", "laravel"}}},
                                      {"excluded_days", Json::array({0, 6})},
                                      {"is_active", 0},
                                      {"total_posts_target", 40},
                                      {"country", "be"},
                                      {"language", "nl"}});
    ASSERT_TRUE(second.ok());
    row = one("SELECT * FROM sites WHERE id=?1", {*second});
    EXPECT_EQ(row["settings"], "{\"platform\":\"laravel\"}");
    EXPECT_EQ(row["excluded_days"], "[0,6]");
    EXPECT_EQ(row["is_active"], 0);
    EXPECT_EQ(row["total_posts_target"], 40);
    EXPECT_EQ(row["country"], "be");

    auto third =
        save_site(*db, Json{{"name", "Texts"}, {"settings", "null"}, {"excluded_days", ""}});
    ASSERT_TRUE(third.ok());
    row = one("SELECT settings, excluded_days FROM sites WHERE id=?1", {*third});
    EXPECT_EQ(row["settings"], "{}");
    EXPECT_EQ(row["excluded_days"], "");
}

TEST_F(StoreTest, SaveSite_IdDecidesBetweenUpdateAndInsert) {
    auto missing = save_site(*db, Json{{"id", 7}, {"name", "Ghost"}});
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, SiteId(7));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 0);

    auto created = save_site(*db, Json{{"id", "7"}, {"name", "Text id"}});
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 1);

    auto updated = save_site(*db, Json{{"id", *created}, {"name", "Renamed"}});
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(*updated, *created);
    EXPECT_EQ(one("SELECT name FROM sites WHERE id=?1", {*created})["name"], "Renamed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 1);
}

TEST_F(StoreTest, SaveSite_KeepsWhatBackgroundWorkStoredMeanwhile) {
    auto id = save_site(*db, Json{{"name", "S"}, {"settings", {{"platform", "shopify"}}}});
    ASSERT_TRUE(id.ok());
    // The editor loaded the site here, before the analytics sync and the topic ideas ran.
    Json editor_copy = {{"platform", "shopify"},
                        {"tone_of_voice", {{"formality", "formal"}}},
                        {"ga4", {{"sync_status", "running"}}}};
    {
        auto held = db->lock();
        auto settings = read_site_settings(held, *id);
        ASSERT_TRUE(settings.ok());
        (*settings)["ga4"] = {{"sync_status", "ok"},
                              {"last_synced_at", "2026-03-05T10:00:00+00:00"},
                              {"credentials", {{"private_key", "PK"}}}};
        (*settings)["topic_suggestions"] = {{"status", "ready"}};
        (*settings)["masterfeed_provider"] = "bolcom";
        ASSERT_TRUE(write_site_settings(held, *id, *settings).ok());
    }
    ASSERT_TRUE(save_site(*db, Json{{"id", *id}, {"name", "S"}, {"settings", editor_copy}}).ok());
    auto held = db->lock();
    auto settings = read_site_settings(held, *id);
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ((*settings)["tone_of_voice"]["formality"], "formal"); // the editor's own member
    EXPECT_EQ((*settings)["ga4"]["sync_status"], "ok");
    EXPECT_EQ((*settings)["ga4"]["credentials"]["private_key"], "PK");
    EXPECT_EQ((*settings)["topic_suggestions"]["status"], "ready");
    EXPECT_EQ((*settings)["masterfeed_provider"], "bolcom");
    EXPECT_FALSE(settings->contains("affiliate_apis"));
}

TEST_F(StoreTest, SaveSite_DisconnectedMeanwhileStaysDisconnected) {
    auto id = save_site(*db, Json{{"name", "S"}});
    ASSERT_TRUE(id.ok());
    Json stale = {{"ga4", {{"property_id", "123"}}}, {"affiliate_apis", {{"bol", {{"k", "v"}}}}}};
    ASSERT_TRUE(save_site(*db, Json{{"id", *id}, {"name", "S"}, {"settings", stale}}).ok());
    auto held = db->lock();
    auto settings = read_site_settings(held, *id);
    EXPECT_EQ(*settings, Json::object());
}

TEST_F(StoreTest, SiteSecrets_AreSealedInTheFilePlainForTheCallsAndMarkersInTheList) {
    Json site = {
        {"name", "S"},
        {"api_key", "receiver-secret"},
        {"serper_api_key", "serper-secret"},
        {"settings",
         {{"language_versions",
           Json::array({{{"language", "de"}, {"url", "https://de"}, {"token", "tok-de"}}})},
          {"platform", "custom"}}}};
    auto id = save_site(*db, site);
    ASSERT_TRUE(id.ok());
    {
        auto held = db->lock();
        Json settings = *read_site_settings(held, *id);
        settings["affiliate_apis"] = {{"bolcom", {{"client_secret", "aff-secret"}}}};
        settings["ga4"] = {
            {"credentials",
             "{\"client_email\":\"qv@p.iam.example\",\"private_key\":\"ga-secret\"}"},
            {"property_id", "123"}};
        ASSERT_TRUE(write_site_settings(held, *id, settings).ok());
    }
    Json raw = one("SELECT api_key, serper_api_key, settings FROM sites WHERE id=?1", {*id});
    std::string stored = json_dump(raw);
    for (const char* secret :
         {"receiver-secret", "serper-secret", "tok-de", "aff-secret", "ga-secret"})
        EXPECT_THAT(stored, Not(HasSubstr(secret))) << secret;
    EXPECT_THAT(stored, HasSubstr("https://de")); // only the secrets are sealed

    auto listed = list_sites(*db);
    ASSERT_TRUE(listed.ok());
    const Json loaded = site_row(*db, *id);
    ASSERT_TRUE(loaded.is_object());
    for (const Json& row : {listed->front(), loaded}) {
        Json settings = parse_json_member(row, "settings");
        EXPECT_EQ(settings["ga4"]["property_id"], "123");
        EXPECT_EQ(settings["language_versions"][0]["url"], "https://de");
        EXPECT_EQ(Site::from_row(row).platform(), "custom");
    }
    // The calls that use the secrets read them plain ...
    EXPECT_EQ(loaded["api_key"], "receiver-secret");
    EXPECT_EQ(loaded["serper_api_key"], "serper-secret");
    EXPECT_EQ(site_secret(*db, *id).value_or(""), "receiver-secret");
    Json internal = parse_json_member(loaded, "settings");
    EXPECT_EQ(internal["language_versions"][0]["token"], "tok-de");
    EXPECT_EQ(internal["affiliate_apis"]["bolcom"]["client_secret"], "aff-secret");
    EXPECT_EQ(internal["ga4"]["credentials"],
              "{\"client_email\":\"qv@p.iam.example\",\"private_key\":\"ga-secret\"}");
    // ... while the list every view loads only tells that they are there.
    const std::string answer = json_dump(*listed);
    for (const char* secret : {"receiver-secret", "serper-secret", "tok-de", "aff-secret",
                               "ga-secret", "private_key", "client_secret"})
        EXPECT_THAT(answer, Not(HasSubstr(secret))) << secret;
    EXPECT_EQ(listed->front()["api_key"], k_saved_secret);
    EXPECT_EQ(listed->front()["serper_api_key"], k_saved_secret);
    Json listed_settings = parse_json_member(listed->front(), "settings");
    EXPECT_EQ(listed_settings["language_versions"][0]["token"], k_saved_secret);
    EXPECT_EQ(listed_settings["ga4"]["credentials"],
              Json({{"client_email", "qv@p.iam.example"}, {"status", "connected"}}));
    EXPECT_EQ(listed_settings["affiliate_apis"], Json({{"bolcom", "connected"}}));

    // The editor saves what it was shown; every stored secret stays.
    Json edited = listed->front();
    edited["name"] = "S2";
    ASSERT_TRUE(save_site(*db, edited).ok());
    Json reloaded = site_row(*db, *id);
    EXPECT_EQ(reloaded["name"], "S2");
    EXPECT_EQ(reloaded["api_key"], "receiver-secret");
    EXPECT_EQ(reloaded["serper_api_key"], "serper-secret");
    Json after = parse_json_member(reloaded, "settings");
    EXPECT_EQ(after["language_versions"], internal["language_versions"]);
    EXPECT_EQ(after["affiliate_apis"], internal["affiliate_apis"]);
    EXPECT_EQ(after["ga4"], internal["ga4"]);
    EXPECT_THAT(
        json_dump(one("SELECT api_key, serper_api_key, settings FROM sites WHERE id=?1", {*id})),
        Not(HasSubstr("receiver-secret")));
}

// What the site editor sends back for each secret: the marker keeps the saved one, a new value
// replaces it, the empty text clears it; a marker with nothing saved behind it is no secret.
TEST_F(StoreTest, SaveSite_TheMarkerKeepsASavedSecretANewOneReplacesItAndEmptyClearsIt) {
    const std::string marker(k_saved_secret);
    auto versions = [](Json list) {
        return json_dump(Json{{"language_versions", std::move(list)}});
    };
    const Json saved_versions = Json::array({
        {{"language", "de"}, {"url", "https://de.example/in"}, {"token", "tok-de"}},
        {{"language", "fr"}, {"url", "https://fr.example/in"}, {"token", "tok-fr"}},
    });
    struct Case {
        const char* what;
        Json api_key, serper_api_key;
        Json given_versions;
        std::string want_api_key, want_serper;
        std::vector<std::string> want_tokens;
    };
    const std::vector<Case> cases = {
        {"both markers, versions as shown",
         marker,
         marker,
         Json::array({{{"language", "de"}, {"url", "https://de.example/in"}, {"token", marker}},
                      {{"language", "fr"}, {"url", "https://fr.example/in"}, {"token", marker}}}),
         "old-receiver",
         "old-serper",
         {"tok-de", "tok-fr"}},
        {"new values replace",
         "new-receiver",
         "new-serper",
         Json::array({{{"language", "de"}, {"url", "https://de.example/in"}, {"token", "tok-new"}},
                      {{"language", "fr"}, {"url", "https://fr.example/in"}, {"token", marker}}}),
         "new-receiver",
         "new-serper",
         {"tok-new", "tok-fr"}},
        {"empty clears",
         "",
         "",
         Json::array({{{"language", "de"}, {"url", "https://de.example/in"}, {"token", ""}}}),
         "",
         "",
         {""}},
        {"the first version removed, the second keeps its own token",
         marker,
         marker,
         Json::array({{{"language", "fr"}, {"url", "https://fr.example/in"}, {"token", marker}}}),
         "old-receiver",
         "old-serper",
         {"tok-fr"}},
        {"reordered, and an address corrected in place",
         marker,
         marker,
         Json::array(
             {{{"language", "fr"}, {"url", "https://fr.example/in"}, {"token", marker}},
              {{"language", "de"}, {"url", "https://de.example/fixed"}, {"token", marker}}}),
         "old-receiver",
         "old-serper",
         {"tok-fr", "tok-de"}},
        {"a new version with a copied marker gets no token",
         marker,
         marker,
         Json::array({{{"language", "es"}, {"url", "https://es.example/in"}, {"token", marker}}}),
         "old-receiver",
         "old-serper",
         {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto id = save_site(*db, {{"name", "S"},
                                  {"api_key", "old-receiver"},
                                  {"serper_api_key", "old-serper"},
                                  {"settings", versions(saved_versions)}});
        ASSERT_TRUE(id.ok()) << id.error();
        ASSERT_TRUE(save_site(*db, {{"id", id->value},
                                    {"name", "S"},
                                    {"api_key", c.api_key},
                                    {"serper_api_key", c.serper_api_key},
                                    {"settings", versions(c.given_versions)}})
                        .ok());
        Json row = site_row(*db, *id);
        EXPECT_EQ(row["api_key"], c.want_api_key);
        EXPECT_EQ(row["serper_api_key"], c.want_serper);
        std::vector<std::string> tokens;
        const Json settings = parse_json_member(row, "settings");
        for (const Json& v : settings["language_versions"])
            tokens.push_back(v.value("token", "(none)"));
        EXPECT_EQ(tokens, c.want_tokens);
    }
    // A new site has nothing saved: the marker stores no secret.
    auto fresh = save_site(
        *db,
        {{"name", "New"},
         {"api_key", marker},
         {"serper_api_key", marker},
         {"settings", versions(Json::array(
                          {{{"language", "de"}, {"url", "https://de"}, {"token", marker}}}))}});
    ASSERT_TRUE(fresh.ok());
    Json row = site_row(*db, *fresh);
    EXPECT_EQ(row["api_key"], "");
    EXPECT_EQ(row["serper_api_key"], "");
    EXPECT_EQ(parse_json_member(row, "settings")["language_versions"][0]["token"], "");
    EXPECT_EQ(site_secret(*db, SiteId(9999)).error(), "Site not found");
}

TEST_F(StoreTest, ReceiverAddressPasswordsAreMaskedInTheListAndKeptWhenSavedBack) {
    const std::string marker(k_saved_secret);
    const Json settings = {
        {"language_versions", Json::array({{{"language", "de"},
                                            {"url", "https://u:vpass@de.example/in"},
                                            {"token", "tok-de"}}})},
        {"custom", {{"update_url", "https://c:cpass@x.example/up"}, {"method", "PUT"}}}};
    auto id = save_site(*db, {{"name", "S"},
                              {"webhook_url", "https://user:pa55@host.example/in"},
                              {"wordpress_url", "https://wp:secret@blog.example/"},
                              {"settings", json_dump(settings)}});
    ASSERT_TRUE(id.ok()) << id.error();
    auto other = save_site(*db, {{"name", "T"},
                                 {"webhook_url", "https://host.example/p?u=a:b@c"},
                                 {"wordpress_url", "https://wp@blog.example/"}});
    ASSERT_TRUE(other.ok());

    auto listed = list_sites(*db);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 2u);
    const Json& row = (*listed)[0];
    const std::string text = json_dump(*listed);
    for (const char* secret : {"pa55", "secret", "vpass", "cpass"})
        EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
    EXPECT_EQ(row["webhook_url"], "https://user:" + marker + "@host.example/in");
    EXPECT_EQ(row["wordpress_url"], "https://wp:" + marker + "@blog.example/");
    const Json shown = parse_json_member(row, "settings");
    EXPECT_EQ(shown["language_versions"][0]["url"], "https://u:" + marker + "@de.example/in");
    EXPECT_EQ(shown["custom"]["update_url"], "https://c:" + marker + "@x.example/up");
    // No password, or an "@" past the host, is no password: shown as stored.
    EXPECT_EQ((*listed)[1]["webhook_url"], "https://host.example/p?u=a:b@c");
    EXPECT_EQ((*listed)[1]["wordpress_url"], "https://wp@blog.example/");

    // The editor saves the row as it got it: every stored password stays.
    ASSERT_TRUE(save_site(*db, row).ok());
    Json stored = site_row(*db, *id);
    EXPECT_EQ(stored["webhook_url"], "https://user:pa55@host.example/in");
    EXPECT_EQ(stored["wordpress_url"], "https://wp:secret@blog.example/");
    Json stored_settings = parse_json_member(stored, "settings");
    EXPECT_EQ(stored_settings["language_versions"][0]["url"], "https://u:vpass@de.example/in");
    EXPECT_EQ(stored_settings["language_versions"][0]["token"], "tok-de");
    EXPECT_EQ(stored_settings["custom"]["update_url"], "https://c:cpass@x.example/up");

    // A password typed in replaces the saved one; a marker on a new site stands for none.
    Json changed = row;
    changed["webhook_url"] = "https://user:n3w@host.example/in";
    ASSERT_TRUE(save_site(*db, changed).ok());
    EXPECT_EQ(site_row(*db, *id)["webhook_url"], "https://user:n3w@host.example/in");
    auto fresh = save_site(
        *db, {{"name", "New"}, {"webhook_url", "https://user:" + marker + "@host.example/in"}});
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(site_row(*db, *fresh)["webhook_url"], "https://user@host.example/in");
}

// The file holds a receiver address's password only sealed, the rest of the address as it was;
// the site reader opens it, and rows saved in plain text by an earlier version are sealed at
// the next start.
TEST_F(StoreTest, ReceiverAddressPasswordsAreSealedInTheFileAndOpenedForUse) {
    const Json settings = {
        {"language_versions", Json::array({{{"language", "de"},
                                            {"url", "https://u:vp%40ss@de.example/in"},
                                            {"token", "tok-de"}}})},
        {"custom", {{"update_url", "https://c:cpass@x.example/up"}, {"method", "PUT"}}}};
    auto saved = save_site(*db, {{"name", "S"},
                                 {"webhook_url", "https://user:pa55@host.example/in"},
                                 {"wordpress_url", "https://wp:secret@blog.example/"},
                                 {"settings", json_dump(settings)}});
    ASSERT_TRUE(saved.ok()) << saved.error();
    // An earlier version's row, written in plain text.
    sql("INSERT INTO sites (name, webhook_url, wordpress_url, settings) VALUES ('Old', "
        "'https://old:o1d@old.example/in', 'https://wp:w0rd@old.example/', ?1)",
        {json_dump(settings)});
    const SiteId old(last_id());
    auto reopened = open_store(dir.path(), clock);
    ASSERT_TRUE(reopened.ok()) << reopened.error();

    for (SiteId id : {*saved, old}) {
        SCOPED_TRACE(id.value);
        const Json raw =
            one("SELECT webhook_url, wordpress_url, settings FROM sites WHERE id=?1", {id});
        const std::string text = json_dump(raw);
        for (const char* secret : {"pa55", "secret", "vp%40ss", "cpass", "o1d", "w0rd"})
            EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
        // Still addresses: the host and the path read as before.
        for (const char* column : {"webhook_url", "wordpress_url"}) {
            auto url = parse_url(raw[column].get<std::string>());
            ASSERT_TRUE(url) << raw[column];
            EXPECT_THAT(url->hostname(), ::testing::EndsWith(".example"));
        }
    }
    const Site site = *load_site(**reopened, *saved);
    EXPECT_EQ(site.webhook_url, "https://user:pa55@host.example/in");
    EXPECT_EQ(site.wordpress_url, "https://wp:secret@blog.example/");
    EXPECT_EQ(site.language_versions()[0]["url"], "https://u:vp%40ss@de.example/in");
    EXPECT_EQ(site.setting("custom")["update_url"], "https://c:cpass@x.example/up");
    const Site earlier = *load_site(**reopened, old);
    EXPECT_EQ(earlier.webhook_url, "https://old:o1d@old.example/in");
    EXPECT_EQ(earlier.wordpress_url, "https://wp:w0rd@old.example/");
    EXPECT_EQ(earlier.language_versions()[0]["url"], "https://u:vp%40ss@de.example/in");

    // Without the key file the sealed passwords would be lost: the start is refused.
    std::filesystem::remove(dir.path() / "quorvane.key");
    sql("UPDATE sites SET api_key='', settings='{}' WHERE id=?1", {*saved});
    sql("DELETE FROM key_check");
    sql("DELETE FROM sites WHERE id=?1", {old});
    auto keyless = open_store(dir.path(), clock);
    ASSERT_FALSE(keyless.ok());
    EXPECT_THAT(keyless.error(), HasSubstr(" is missing, but the database holds sealed API keys"));
}

TEST(SitePlatform, NamesThePlatformOrFallsBackToTheBlogPlugin) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {"{\"platform\":\"laravel\"}", "laravel"},
        {"{\"platform\":\"shopify\"}", "shopify"},
        {"{\"platform\":\"custom\"}", "custom"},
        {"{\"platform\":\"wordpress\"}", "wordpress"},
        {"{\"platform\":\"Laravel\"}", "wordpress"},
        {"{}", "wordpress"},
        {"not json", "wordpress"},
        {nullptr, "wordpress"},
    };
    for (const auto& [settings, platform] : cases)
        EXPECT_EQ(Site::from_row(Json{{"settings", settings}}).platform(), platform)
            << settings.dump();
}

TEST_F(StoreTest, ListSites_ByNameInByteOrderWithCounts) {
    SiteId b = add_site("beta");
    SiteId a = add_site("Alpha", "{}", 0);
    add_site("alpha");
    add_article(b);
    add_article(b);
    add_brief(b, "pending");
    add_brief(b, "failed");
    auto sites = list_sites(*db);
    ASSERT_TRUE(sites.ok());
    ASSERT_EQ(sites->size(), 3u);
    EXPECT_EQ((*sites)[0]["name"], "Alpha");
    EXPECT_EQ((*sites)[0]["id"], a);
    EXPECT_EQ((*sites)[1]["name"], "alpha");
    EXPECT_EQ((*sites)[2]["name"], "beta");
    EXPECT_EQ((*sites)[2]["article_count"], 2);
    EXPECT_EQ((*sites)[2]["pending_count"], 1);
    EXPECT_EQ((*sites)[0]["article_count"], 0);
    EXPECT_EQ((*sites)[0]["pending_count"], 0);
}

TEST_F(StoreTest, DeleteSite_RefusedWithAPublishedBrief) {
    SiteId site = add_site();
    add_brief(site, "published");
    auto r = delete_site(*db, site);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "This site has published articles and cannot be removed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sites"), 1);
}

TEST_F(StoreTest, DeleteSite_TakesItsRowsAlongAndLeavesTheUnreferencedOnes) {
    SiteId site = add_site();
    SiteId other = add_site("Other");
    BriefId brief = add_brief(site, "approved");
    ArticleId article = add_article(site, "scheduled");
    add_article(other);
    sql("INSERT INTO quality_checks (article_id, check_type, score, passed) VALUES (?1,'seo',80,1)",
        {article});
    sql("INSERT INTO translations (article_id, language) VALUES (?1, 'de')", {article});
    sql("INSERT INTO topics (site_id, name) VALUES (?1, 't')", {site});
    sql("INSERT INTO keyword_registry (site_id, keyword, type) VALUES (?1, 'k', 'focus')", {site});
    sql("INSERT INTO logs (brief_id, message) VALUES (?1, 'kept')", {brief});
    sql("INSERT INTO pipelines (kind, site_id, steps) VALUES ('article', ?1, '[]')", {site});
    sql("INSERT INTO queue_items (article_id, site_id, article_ref, status) VALUES (?1, ?2, 'r', "
        "'queued')",
        {article, site});
    ASSERT_TRUE(delete_site(*db, site).ok());
    for (const char* table :
         {"briefs", "quality_checks", "translations", "topics", "keyword_registry"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM articles"), 1); // the other site's
    for (const char* table : {"logs", "pipelines", "queue_items"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
    EXPECT_TRUE(delete_site(*db, SiteId(999)).ok());
}

} // namespace
} // namespace qv::testing
