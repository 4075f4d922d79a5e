// The bundle of services: its own publisher sends through the ports installed after it was
// made, and the ports' defaults never report work they did not do.

#include "store/store_fixture.h"
#include "workflows/core_services.h"

namespace qv::testing {
namespace {

struct RecordingLinksPass : LinksPass {
    std::vector<ArticleId> passed;
    Result<void> internal_links_pass(Db&, ArticleId article_id) override {
        passed.push_back(article_id);
        return Ok();
    }
};

TEST_F(StoreTest, TheBundlesPublisherSendsThroughThePortsInstalledAfterIt) {
    CoreServices bundle;
    auto links = std::make_shared<RecordingLinksPass>();
    bundle.links_pass = links; // as start-up installs it, after the bundle was made
    SiteId site = add_site("S", "{\"platform\":\"laravel\"}");
    ArticleId article = add_article(site, "scheduled");
    // The site has no address, so the send itself fails after the pass.
    EXPECT_FALSE(bundle.publishing->publish_scheduled_article_task(*db, article).ok());
    EXPECT_EQ(links->passed, std::vector<ArticleId>{article});
}

TEST_F(StoreTest, ThePortsDefaultsAnswerAnErrorAndChangeNothing) {
    SiteId site = add_site();
    ArticleId article = add_article(site, "published");
    sql("UPDATE articles SET content='<p>[INTERNAL_LINK: a | b]</p>' WHERE id=?1", {article});

    EXPECT_FALSE(LinksPass{}.internal_links_pass(*db, article).ok());
    EXPECT_EQ(one("SELECT content FROM articles WHERE id=?1", {article})["content"],
              "<p>[INTERNAL_LINK: a | b]</p>");

    auto translated = TranslationService{}.send_translations(*db, article, std::nullopt);
    ASSERT_FALSE(translated.ok());
    EXPECT_EQ(translated.error(), "Translations are not available in this version yet.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM translations"), 0);
}

} // namespace
} // namespace qv::testing
