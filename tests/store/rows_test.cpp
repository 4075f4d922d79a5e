// The typed rows of sites, briefs, articles and topics: every column read with its type, NULL
// columns as none, a missing id, and site settings that are not a JSON object.

#include "store/article_row.h"
#include "store/brief_row.h"
#include "store/site_row.h"
#include "store/sites.h"
#include "store/store_fixture.h"
#include "store/topic_row.h"

namespace qv::testing {
namespace {

// These tests write rows through the store or plain SQL, load them back as typed structs and
// compare the fields. They fix how stored values turn into types: a NULL in an optional column
// becomes an empty optional, while JSON columns stay text until an accessor parses them. The
// `find_` functions answer a missing id with an empty optional inside a good result, and the
// `load_` functions turn the same case into an error. Calls that take `*db` come before the test
// takes the lock itself, as the lock is not re-entrant.
TEST_F(StoreTest, LoadSite_ReadsTheColumnsTypedWithSecretsOpen) {
    const Json settings = {
        {"platform", "laravel"},
        {"overlap_mode", "normal"},
        {"language_versions", {{{"language", "en"}, {"url", "https://en"}, {"token", "tok"}}}},
    };
    // `settings` and `excluded_days` are handed over as JSON text, the form in which the columns
    // hold them, while the counts and the active flag are numbers.
    auto id = save_site(*db, Json{{"name", "Shop"},
                                  {"domain", "shop.example"},
                                  {"language", "de"},
                                  {"country", "at"},
                                  {"webhook_url", "https://hook"},
                                  {"wordpress_url", "https://wp"},
                                  {"api_key", "secret-1"},
                                  {"serper_api_key", "serp-2"},
                                  {"min_posts_per_day", 2},
                                  {"max_posts_per_day", 4},
                                  {"is_active", 0},
                                  {"total_posts_target", 120},
                                  {"excluded_days", "[0,6]"},
                                  {"settings", json_dump(settings)}});
    ASSERT_TRUE(id.ok()) << id.error();
    // The file holds the secrets sealed; the row hands them out plain.
    EXPECT_THAT(one("SELECT api_key, settings FROM sites WHERE id=?1", {*id}).dump(),
                ::testing::Not(::testing::HasSubstr("secret-1")));

    auto site = load_site(*db, *id);
    ASSERT_TRUE(site.ok()) << site.error();
    EXPECT_EQ(site->id, *id);
    EXPECT_EQ(site->name, "Shop");
    EXPECT_EQ(site->domain, "shop.example");
    EXPECT_EQ(site->language, "de");
    EXPECT_EQ(site->country, "at");
    EXPECT_EQ(site->webhook_url, "https://hook");
    EXPECT_EQ(site->wordpress_url, "https://wp");
    EXPECT_EQ(site->api_key, "secret-1");
    EXPECT_EQ(site->serper_api_key, "serp-2");
    EXPECT_EQ(site->min_posts_per_day, 2);
    EXPECT_EQ(site->max_posts_per_day, 4);
    EXPECT_FALSE(site->is_active);
    EXPECT_EQ(site->total_posts_target, 120);
    // The column holds the text `[0,6]`; the accessor parses it when asked and gives the numbers 0
    // and 6.
    EXPECT_EQ(site->excluded_weekdays(), (std::vector<int64_t>{0, 6}));
    EXPECT_FALSE(site->created_at.empty());
    EXPECT_EQ(site->platform(), "laravel");
    EXPECT_EQ(site->overlap_mode(), "normal");
    // This secret lies inside the settings JSON, not in a column of its own, and must come out
    // plain as well.
    EXPECT_EQ(site->language_versions()[0]["token"], "tok");
    EXPECT_FALSE(site->settings_error);

    // The whole-row answer reads the same row.
    const Json row = site_row(*db, *id);
    EXPECT_EQ(row["api_key"], "secret-1");
    // `from_row` parses the settings text of the row, so a site built from the whole-row answer
    // must have the same settings object as the one from `load_site`.
    EXPECT_EQ(Site::from_row(row).settings, site->settings);
}

TEST_F(StoreTest, LoadSite_NullTargetAndAMissingId) {
    const SiteId id = add_site("Bare");
    auto site = load_site(*db, id);
    ASSERT_TRUE(site.ok()) << site.error();
    // No target is kept apart from a target of 0, so the field is optional; the unset key below is
    // a plain empty text instead.
    EXPECT_FALSE(site->total_posts_target);
    EXPECT_EQ(site->api_key, "");
    EXPECT_EQ(site->settings, Json::object());

    // The table holds a single site here, so an id 100 higher cannot exist.
    const SiteId missing(id.value + 100);
    auto held = db->lock();
    auto found = find_site(held, missing);
    // A missing row is no failure: the result is good and the optional in it is empty, which
    // leaves the error for a query that went wrong.
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(*found);
    auto loaded = load_site(held, missing);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Site not found");
    auto row = find_site_row(held, missing);
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_FALSE(*row);
}

TEST_F(StoreTest, SiteSettings_TextThatIsNoObjectReadsAsEmpty) {
    struct Case {
        std::string stored;
        // True where the stored text is not JSON at all. Valid JSON of the wrong kind, such as
        // `[1,2]`, also reads as an empty object but reports no error.
        bool parse_error;
        std::string platform, overlap_mode;
        size_t versions;
    };
    // The cases go from unreadable text through JSON that is no object to objects with odd values.
    // In the `joomla` case the settings are kept as stored, but each accessor falls back on its
    // own: the platform to `wordpress`, the mode to `strict`, and the versions to none because
    // `{}` is not an array.
    const std::vector<Case> cases = {
        {"{oops", true, "wordpress", "strict", 0},
        {"", true, "wordpress", "strict", 0},
        {"[1,2]", false, "wordpress", "strict", 0},
        {"\"text\"", false, "wordpress", "strict", 0},
        {R"({"platform":"joomla","overlap_mode":"loose","language_versions":{}})", false,
         "wordpress", "strict", 0},
        {R"({"platform":"shopify","overlap_mode":"off","language_versions":[{}]})", false,
         "shopify", "off", 1},
        {R"({"platform":"custom"})", false, "custom", "strict", 0},
    };
    for (const Case& c : cases) {
        const SiteId id = add_site("S", c.stored);
        // Loaded before the lock is taken further down; the lock then ends with each pass, which
        // frees it for the next `add_site`.
        auto site = load_site(*db, id);
        ASSERT_TRUE(site.ok()) << site.error();
        EXPECT_EQ(site->settings.is_object(), true) << c.stored;
        EXPECT_EQ(site->settings_error.has_value(), c.parse_error) << c.stored;
        EXPECT_EQ(site->platform(), c.platform) << c.stored;
        EXPECT_EQ(site->overlap_mode(), c.overlap_mode) << c.stored;
        // Entries are counted as they stand: `[{}]` gives one version although the entry is empty.
        EXPECT_EQ(site->language_versions().size(), c.versions) << c.stored;
        // The settings reader of the store agrees: {} for anything but an object.
        auto held = db->lock();
        auto settings = read_site_settings(held, id);
        ASSERT_TRUE(settings.ok()) << settings.error();
        EXPECT_EQ(*settings, site->settings) << c.stored;
    }
}

TEST_F(StoreTest, ActiveSites_InTableOrderWithTheirDailyLimit) {
    const SiteId first = add_site("First");
    // Stored as inactive with a limit of 3, between the two active sites, so a missing filter
    // would show up both in the count and in the second entry.
    add_site("Paused", "{}", 0, 3);
    const SiteId second = add_site("Second", "{}", 1, 4);

    auto held = db->lock();
    auto sites = list_active_sites(held);
    ASSERT_TRUE(sites.ok()) << sites.error();
    // Must stop the test on failure, as the lines below index both entries.
    ASSERT_EQ(sites->size(), 2u);
    EXPECT_EQ((*sites)[0].id, first);
    // `First` was added without a limit, so 1 is what a site made by the fixture starts with.
    EXPECT_EQ((*sites)[0].max_posts_per_day, 1);
    EXPECT_EQ((*sites)[1].id, second);
    EXPECT_EQ((*sites)[1].max_posts_per_day, 4);
}

// No store is needed, since the accessor works on the text field alone. In the mixed case -1 is
// negative, `"2"` is a text and 4.5 is not whole, which leaves 3 and 5 in their order; text that
// is no JSON, or no array, gives an empty list and no error.
TEST(SiteRow, ExcludedWeekdays_KeepsOnlyNonNegativeWholeNumbers) {
    const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
        {"[0,6]", {0, 6}}, {"[3,-1,\"2\",4.5,5]", {3, 5}}, {"[]", {}}, {"oops", {}},
        {"{\"0\":1}", {}},
    };
    for (const auto& [stored, weekdays] : cases) {
        Site site;
        site.excluded_days = stored;
        EXPECT_EQ(site.excluded_weekdays(), weekdays) << stored;
    }
}

TEST_F(StoreTest, LoadBrief_TypedColumnsNullsAndMissing) {
    const SiteId site = add_site();
    const BriefId bare = add_brief(site, "pending", "Bare", "kw");
    const ArticleId article = add_article(site);
    // Fills the optional columns with values that differ from each other, so that two swapped
    // columns would be noticed. The article is a real row, while 7, 8 and 9 are bare numbers with
    // no topic, cluster or template made for them here. The times `s`, `a` and `p` show that these
    // columns are passed on as text without being parsed.
    sql("INSERT INTO briefs (site_id, title, focus_keyword, secondary_keywords, article_type, "
        "notes, status, error, scheduled_at, article_id, topic_id, cluster_id, template_id, "
        "experience_used, retry_count, max_retries, started_at, approved_at, published_at, "
        "brief_content, content_intent) VALUES (?1,'Full','fk','[\"a\"]','pillar','n',"
        "'pending_approval','boom','2026-01-02T09:00:00+00:00',?2,7,8,9,'[1]',2,5,'s','a','p',"
        "'{\"x\":1}','commercial')",
        {site, article});
    // Has to be read before the next insert, which would change the last id.
    const BriefId full(last_id());
    // The table accepts a status word the program does not know, so the loader has to cope with
    // one.
    const BriefId odd = add_brief(site, "halted");

    auto held = db->lock();
    auto b = load_brief(held, bare);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(b->id, bare);
    EXPECT_EQ(b->site_id, site);
    EXPECT_EQ(b->title, "Bare");
    EXPECT_EQ(b->focus_keyword, "kw");
    EXPECT_EQ(b->status, BriefStatus::Pending);
    // The JSON columns of a bare brief come back as empty JSON text, not as none, so callers can
    // parse them without a check for absence.
    EXPECT_EQ(b->secondary_keywords, "[]");
    EXPECT_EQ(b->brief_content, "{}");
    EXPECT_EQ(b->article_type, "informational");
    EXPECT_EQ(b->max_retries, 3);
    // The loop goes over pointers to the optional text fields; `*none` is the optional itself, so
    // the check is that it holds no value, not that the pointer is null.
    for (const auto* none : {&b->error, &b->scheduled_at, &b->experience_used, &b->started_at,
                             &b->approved_at, &b->published_at})
        EXPECT_FALSE(*none);
    EXPECT_FALSE(b->article_id);
    EXPECT_FALSE(b->topic_id);
    EXPECT_FALSE(b->cluster_id);
    EXPECT_FALSE(b->template_id);

    auto f = load_brief(held, full);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->status, BriefStatus::PendingApproval);
    EXPECT_EQ(f->secondary_keywords, "[\"a\"]");
    EXPECT_EQ(f->article_type, "pillar");
    EXPECT_EQ(f->content_intent, "commercial");
    EXPECT_EQ(f->notes, "n");
    EXPECT_EQ(f->error, "boom");
    EXPECT_EQ(f->scheduled_at, "2026-01-02T09:00:00+00:00");
    // Comparing an optional with a plain value fails when the optional is empty, so these lines
    // check presence and value together.
    EXPECT_EQ(f->article_id, article);
    EXPECT_EQ(f->topic_id, 7);
    EXPECT_EQ(f->cluster_id, 8);
    EXPECT_EQ(f->template_id, 9);
    EXPECT_EQ(f->experience_used, "[1]");
    EXPECT_EQ(f->retry_count, 2);
    EXPECT_EQ(f->max_retries, 5);
    EXPECT_EQ(f->started_at, "s");
    EXPECT_EQ(f->approved_at, "a");
    EXPECT_EQ(f->published_at, "p");
    EXPECT_EQ(f->brief_content, "{\"x\":1}");

    // A stored word that names no status is no status, not some default; the word itself is
    // kept for the answers that show it.
    auto o = load_brief(held, odd);
    ASSERT_TRUE(o.ok()) << o.error();
    // The load as a whole succeeds: an unknown word costs the typed status, not the brief.
    EXPECT_FALSE(o->status);
    EXPECT_EQ(o->stored_status, "halted");
    EXPECT_EQ(f->stored_status, "pending_approval");

    // The brief content as a value: the object, or null for a text that is not JSON.
    EXPECT_EQ(f->content(), (Json{{"x", 1}}));
    // An empty object and null are different answers: `{}` is valid content with nothing in it,
    // while null marks text that could not be parsed.
    EXPECT_EQ(b->content(), Json::object());
    Brief broken;
    // Cut off after the colon, so the parser fails; `content()` must give null and not throw.
    broken.brief_content = "{\"x\":";
    EXPECT_TRUE(broken.content().is_null());

    // The offset also clears the brief stored after `full`, whose id is higher.
    const BriefId missing(full.value + 100);
    auto found = find_brief(held, missing);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(*found);
    EXPECT_EQ(load_brief(held, missing).error(), "Brief not found");
}

TEST_F(StoreTest, LoadArticle_TypedColumnsNullsAndMissing) {
    const SiteId site = add_site();
    const ArticleId bare = add_article(site, "draft", "Bare");
    // Gives the article below a real brief to point to, while the bare article above has none.
    const BriefId brief = add_brief(site);
    // The values are again distinct, and some are chosen for their form: the post id `41` is a
    // text, and the two publishing times are written in different ways.
    sql("INSERT INTO articles (site_id, brief_id, title, slug, content, excerpt, meta_title, "
        "meta_description, focus_keyword, secondary_keywords, article_type, faq_items, "
        "featured_image, featured_image_alt, status, publish_at, wordpress_post_id, "
        "wordpress_url, published_at, cluster_id, category_id, quality_score, content_intent) "
        "VALUES (?1,?2,'Full','full','<p>c</p>','e','mt','md','fk','[\"a\"]','review','[{}]',"
        "'https://img','alt','wp_draft','2026-03-01T08:00:00Z','41','https://wp/p',"
        "'2026-03-01',3,4,87.5,'transactional')",
        {site, brief});
    const ArticleId full(last_id());

    auto held = db->lock();
    auto a = load_article(held, bare);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->id, bare);
    EXPECT_EQ(a->site_id, site);
    EXPECT_EQ(a->title, "Bare");
    EXPECT_EQ(a->status, ArticleStatus::Draft);
    // An article without questions holds an empty JSON list as text, and its missing content is an
    // empty text; neither is an optional.
    EXPECT_EQ(a->faq_items, "[]");
    EXPECT_EQ(a->content, "");
    EXPECT_FALSE(a->brief_id);
    EXPECT_FALSE(a->featured_image);
    EXPECT_FALSE(a->publish_at);
    EXPECT_FALSE(a->wordpress_post_id);
    EXPECT_FALSE(a->published_at);
    EXPECT_FALSE(a->cluster_id);
    EXPECT_FALSE(a->category_id);
    // An article that was never scored has no score, which must stay apart from a score of 0.
    EXPECT_FALSE(a->quality_score);

    auto f = load_article(held, full);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->brief_id, brief);
    EXPECT_EQ(f->slug, "full");
    EXPECT_EQ(f->content, "<p>c</p>");
    EXPECT_EQ(f->excerpt, "e");
    EXPECT_EQ(f->meta_title, "mt");
    EXPECT_EQ(f->meta_description, "md");
    EXPECT_EQ(f->focus_keyword, "fk");
    EXPECT_EQ(f->secondary_keywords, "[\"a\"]");
    EXPECT_EQ(f->article_type, "review");
    EXPECT_EQ(f->faq_items, "[{}]");
    EXPECT_EQ(f->featured_image, "https://img");
    EXPECT_EQ(f->featured_image_alt, "alt");
    // The stored word `wp_draft` becomes the enum value here, not a text.
    EXPECT_EQ(f->status, ArticleStatus::WpDraft);
    // Times come back exactly as stored: the `Z` is not rewritten as an offset, and the bare date
    // in `published_at` gains no time of day.
    EXPECT_EQ(f->publish_at, "2026-03-01T08:00:00Z");
    EXPECT_EQ(f->wordpress_post_id, "41");
    EXPECT_EQ(f->wordpress_url, "https://wp/p");
    EXPECT_EQ(f->published_at, "2026-03-01");
    EXPECT_EQ(f->cluster_id, 3);
    EXPECT_EQ(f->category_id, 4);
    // 87.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(f->quality_score, 87.5);
    EXPECT_EQ(f->content_intent, "transactional");

    const ArticleId missing(full.value + 100);
    auto found = find_article(held, missing);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(*found);
    EXPECT_EQ(load_article(held, missing).error(), "Article not found");
}

TEST_F(StoreTest, LoadTopic_TypedColumnsNullsAndMissing) {
    const SiteId site = add_site();
    // Names just the site and the topic, so the other values checked for this row are those a new
    // topic starts with.
    sql("INSERT INTO topics (site_id, name) VALUES (?1, 'Bare')", {site});
    // Topic ids are plain integers, without a type of their own as sites, briefs and articles
    // have.
    const int64_t bare = last_id();
    sql("INSERT INTO topics (site_id, name, description, writing_instructions, keywords, "
        "cluster_ideas, cluster_min, cluster_max, strategic_intent, category_id, status, "
        "content_suggestions, cluster_plan, expansion_count, error, template_id) VALUES "
        "(?1,'Full','d','w','[\"k\"]','[\"i\"]',3,9,'money',5,'ready','[{}]','{\"p\":1}',2,"
        "'bad',6)",
        {site});
    const int64_t full = last_id();

    auto held = db->lock();
    auto t = load_topic(held, bare);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->id, bare);
    EXPECT_EQ(t->site_id, site);
    EXPECT_EQ(t->name, "Bare");
    EXPECT_EQ(t->keywords, "[]");
    EXPECT_EQ(t->cluster_plan, "{}");
    EXPECT_EQ(t->strategic_intent, "traffic");
    // Unlike the status of a brief or an article, this one stays a text and is not turned into an
    // enum.
    EXPECT_EQ(t->status, "pending");
    EXPECT_EQ(t->expansion_count, 0);
    // An unset bound is none and not 0, whereas `expansion_count` above is a plain number that
    // starts at 0.
    EXPECT_FALSE(t->cluster_min);
    EXPECT_FALSE(t->cluster_max);
    EXPECT_FALSE(t->category_id);
    EXPECT_FALSE(t->template_id);
    EXPECT_FALSE(t->error);

    auto f = load_topic(held, full);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->description, "d");
    EXPECT_EQ(f->writing_instructions, "w");
    EXPECT_EQ(f->keywords, "[\"k\"]");
    EXPECT_EQ(f->cluster_ideas, "[\"i\"]");
    EXPECT_EQ(f->cluster_min, 3);
    EXPECT_EQ(f->cluster_max, 9);
    EXPECT_EQ(f->strategic_intent, "money");
    EXPECT_EQ(f->category_id, 5);
    EXPECT_EQ(f->status, "ready");
    EXPECT_EQ(f->content_suggestions, "[{}]");
    EXPECT_EQ(f->cluster_plan, "{\"p\":1}");
    EXPECT_EQ(f->expansion_count, 2);
    EXPECT_EQ(f->error, "bad");
    EXPECT_EQ(f->template_id, 6);

    // A topic follows the same rule as the other rows: `find_topic` answers with an empty
    // optional, `load_topic` with an error.
    auto found = find_topic(held, full + 100);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(*found);
    EXPECT_EQ(load_topic(held, full + 100).error(), "Topic not found");
}

TEST(OverlapMode, OnlyExactlyOffOrNormalLeaveStrict) {
    // The match is exact: other case, a leading space, a number or a list all give `strict`, so a
    // malformed setting never loosens the control. The same holds when the settings are missing,
    // NULL or unreadable, and when the row itself is null, which `from_row` must accept.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"settings", R"({"overlap_mode":"off"})"}}, "off"},
        {Json{{"settings", R"({"overlap_mode":"normal","x":1})"}}, "normal"},
        {Json{{"settings", R"({"overlap_mode":"strict"})"}}, "strict"},
        {Json{{"settings", R"({"overlap_mode":"STRICT"})"}}, "strict"},
        {Json{{"settings", R"({"overlap_mode":"Off"})"}}, "strict"},
        {Json{{"settings", R"({"overlap_mode":" off"})"}}, "strict"},
        {Json{{"settings", R"({"overlap_mode":""})"}}, "strict"},
        {Json{{"settings", R"({"overlap_mode":0})"}}, "strict"},
        {Json{{"settings", R"({"overlap_mode":["off"]})"}}, "strict"},
        {Json{{"settings", "{}"}}, "strict"},
        {Json{{"settings", R"("off")"}}, "strict"},
        {Json{{"settings", "{oops"}}, "strict"},
        {Json{{"settings", ""}}, "strict"},
        {Json{{"settings", nullptr}}, "strict"},
        {Json{{"settings", {{"overlap_mode", "off"}}}}, "strict"}, // an object, not a text
        {Json{{"name", "no settings"}}, "strict"},
        {Json(nullptr), "strict"},
    };
    for (const auto& [row, mode] : cases)
        EXPECT_EQ(Site::from_row(row).overlap_mode(), mode) << row.dump();
}

} // namespace
} // namespace qv::testing
